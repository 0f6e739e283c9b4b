# The download manager's control around a USB disk (lib/usb_disks.sh): its refusals (not enabled, the
# WAN not up, no disk), its start on the disk's mount event, a left-over trcli killed and every lock
# file removed (as the Part keeps it, and a second manager started: start does not look for one),
# `event umount_done` stopping, then starting it, and the unplug stopping it. download_manage and
# trcli are closed daemons: stand-ins that stay. The WAN's up-time file is written as WAN 1's up
# writes it; the WAN link is eth3's carrier.
source "$(dirname "$LAB")/lib/usb_disks.sh"

managers() { processes_named download_manage; }
console_since() { console_log | tail -n +$(($1 + 1)); }
console_lines() { console_log | wc -l; }
manager_pids() { router pidof download_manage; }

step "refused: not enabled, the WAN not up, no USB disk"
stop_monitors
expect_status "init" 0 router rc usb_service init
router nvram set kx_enable=0 >/dev/null
at=$(console_lines)
router rc down_manage start
wait_until 10 "the console says not enabled" eval 'console_since "$at" | grep -q "start_download_manage.*not enabled"'
router nvram set kx_enable=1 >/dev/null
router ip link set eth3 down
at=$(console_lines)
router rc down_manage start
wait_until 10 "the console says wan not up" eval 'console_since "$at" | grep -q "start_download_manage.*wan not up"'
router ip link set eth3 up
router sh -c 'echo 1 >/tmp/wan_uptime'
wait_until_eq 10 "eth3 has its carrier" 1 router cat /sys/class/net/eth3/carrier
at=$(console_lines)
router rc down_manage start
wait_until 10 "the console says no usb" eval 'console_since "$at" | grep -q "start_download_manage.*no usb"'
expect_eq "no manager runs" 0 "$(managers)"

step "the disk's mount event starts the manager"
plug_disk sda LABM001 DATA
expect_status "kmount" 0 router_faster 10 rc usb_service kmount sda "Lab Flash" 0:0:0:0 1
wait_until_eq 10 "one manager runs" 1 managers

step "a left-over trcli: killed, every lock file removed, a second manager started"
# shellcheck disable=SC2016 # expanded in the router
router sh -c 'mkdir -p /var/run/lock; : >/var/run/lock/trcli.lck; : >/var/run/lock/other.lck
    /usr/sbin/trcli >/dev/null 2>&1 &'
wait_until_eq 10 "trcli runs" 1 processes_named trcli
expect_status "start" 0 router_faster 10 rc down_manage start
wait_until_eq 10 "trcli is killed" 0 processes_named trcli
wait_until_eq 10 "every lock file is removed" "" router sh -c 'ls /var/run/lock'
wait_until_eq 10 "two managers run" 2 managers

step "event umount_done stops the managers, then starts one"
before=$(manager_pids)
expect_status "event umount_done" 0 router_faster 10 rc down_manage event umount_done
wait_until_eq 10 "one manager runs" 1 managers
expect_no_match "a new one" "^($(tr ' ' '|' <<<"$before"))\$" "$(manager_pids)"

step "unplugged: the manager stops and is not started again"
unplug_disk sda
expect_status "kumount" 0 router_faster 10 rc usb_service kumount sda
wait_until_eq 10 "no manager runs" 0 managers
