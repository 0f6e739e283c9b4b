# The WAN link monitor (/bin/wanlinkd) end to end. The ordinary boot's first poll records Ethernet and
# restarts the WAN. Under "auto" with nothing recorded the WAN port's link decides: the ISP end of
# eth3's veth down, nothing happens; up, Ethernet is recorded and WAN 1 leases. Under "eth" a cable
# pull makes the real udhcpc_1 release and a plug makes it renew; under PPPoE the plug sends signal 50
# to pppd_1, which keeps its link. The DSL stand-in's line edges run "rc wan linkup 1" and "linkdown
# 1". A LAN port without link keeps its up-time file rewritten, one with link freezes it.
# The WAN port's record follows eth3's carrier. The router cannot see the switch's LAN ports: this
# scenario writes their link into the files /etc/vendor_files names for them. The monitors the
# scenario starts poll every second (10 s under the time factor 10).

not_built_yet rc_wan && skip "rc_wan is not built into the service controller yet"
router test -x /bin/wanlinkd || skip "wanlinkd is not built"

# What the monitor ran, and what it ran since a mark (a count of its lines).
monitor_log() { command_log wanlinkd; }
mark() { monitor_log | wc -l; }
since() { monitor_log | tail -n +$(($1 + 1)); }
# Its commands since the mark without the up-time copies and the DSL line reads (the WAN applet's
# start initialised the DSL layer).
actions_since() { since "$1" | grep -v -e '^/bin/cp -f /proc/uptime ' -e '^/usr/sbin/adslctl info '; }
ran_since() { since "$1" | grep -qx -- "$2"; }
# LAN port 3 stays without link throughout: its up-time copy is made at the start and at every poll.
polls_since() { since "$1" | grep -c '^/bin/cp -f /proc/uptime /tmp/lan_uptime4$'; }
polls_at_least() { [ "$(polls_since "$1")" -ge "$2" ]; }
console_lines() { console_log | grep -c -- "$1"; }

# A monitor of the scenario's own, started as the WAN applet starts it.
start_monitor() {
    router_faster 10 sh -c '/bin/wanlinkd >/dev/null 2>&1 </dev/null &'
    wait_until_eq 10 "one monitor runs" 1 processes_named wanlinkd
}
cable() { on isp ip link set eth0 "$1"; }
carrier() { router cat /sys/class/net/eth3/carrier 2>/dev/null; }
released() { router grep -c 'entering released state' /lab/log/udhcpc; }
released_more_than() { [ "$(released)" -gt "$1" ]; }
pppd_notes() { router sh -c 'grep -c "^pppd 1: signal 50: " /lab/log/pppd'; }
pppd_notes_more_than() { [ "$(pppd_notes)" -gt "$1" ]; }
lines() { printf '%s\n' "$@"; }
# Whether a router file's text is no longer the one given.
file_moved() { [ "$(router cat "$1")" != "$2" ]; }

step "the ordinary boot: the monitor's first poll records Ethernet and restarts the WAN"
wait_until_eq 30 "the boot's monitor runs" 1 processes_named wanlinkd
expect_eq "the boot set the preference" eth "$(router nvram get wan_preference)"
wait_until_eq 30 "Ethernet recorded" Ethernet router nvram get wan_wanAcType
expect_eq "and in wan_wanAcType2" Ethernet "$(router nvram get wan_wanAcType2)"
wait_until 30 "the monitor ran the restart" ran_since 0 'rc wan restart'
expect_eq "the link is published" 1 "$(router nv get wan eth_link_up 1)"
stop_monitors

step "WAN 1 a DHCP client on the Ethernet port"
for pair in wan_mode=dhcpc wan_enable=1 wan_mtu=1500; do router nvram set "$pair" >/dev/null; done

step "auto, nothing recorded, the cable out: nothing happens"
for pair in wan_preference=auto wan_wanAcType= wan_wanAcType2=; do router nvram set "$pair" >/dev/null; done
cable down
wait_until_eq 10 "eth3 lost its carrier" 0 carrier
at=$(mark)
start_monitor
# The start's copy, then one a poll.
wait_until 30 "three polls passed" polls_at_least "$at" 4
expect_eq "the link is published as down" 0 "$(router nv get wan eth_link_up 1)"
expect_eq "no action" "" "$(actions_since "$at")"
expect_eq "nothing recorded" "" "$(router nvram get wan_wanAcType)"

step "the cable in: the next poll records Ethernet and restarts the WAN, which leases"
cable up
wait_until_eq 30 "Ethernet recorded" Ethernet router nvram get wan_wanAcType
expect_eq "in both keys" Ethernet "$(router nvram get wan_wanAcType2)"
wait_until 30 "the restart ran" ran_since "$at" 'rc wan restart'
expect_eq "the connection check first, then the restart" \
    "$(lines '/usr/sbin/rc check_conn start' 'rc wan restart')" "$(actions_since "$at")"
wait_until 60 "WAN 1 leases from the ISP's server" wan1_is_up

step "eth, DHCP: a link present at the first poll is an up edge, and udhcpc_1 renews"
stop_monitors
router nvram set wan_preference=eth >/dev/null
at=$(mark)
start_monitor
wait_until 30 "the first poll signalled the client" ran_since "$at" '/usr/bin/killall -SIGUSR1 udhcpc_1'
expect_eq "the connection check, then the renew" \
    "$(lines '/usr/sbin/rc check_conn start' '/usr/bin/killall -SIGUSR1 udhcpc_1')" "$(actions_since "$at")"

step "the cable pulled: the download manager stops and udhcpc_1 releases"
at=$(mark)
downs=$(console_lines 'cable_down_once$')
before=$(released)
cable down
wait_until 30 "the monitor signalled the client" ran_since "$at" '/usr/bin/killall -SIGUSR2 udhcpc_1'
expect_eq "in order" \
    "$(lines '/usr/sbin/rc check_conn start' '/usr/sbin/rc down_manage stop&' '/usr/bin/killall -SIGUSR2 udhcpc_1')" \
    "$(actions_since "$at")"
expect_eq "the console says so once" $((downs + 1)) "$(console_lines 'cable_down_once$')"
wait_until 20 "the client released its lease" released_more_than "$before"
wait_until_eq 30 "WAN 1 is down" 0 wan1_uptime

step "the cable back: SIGUSR1 and WAN 1 returns"
at=$(mark)
ups=$(console_lines 'cable_up$')
cable up
wait_until 30 "the monitor signalled the client" ran_since "$at" '/usr/bin/killall -SIGUSR1 udhcpc_1'
expect_eq "the connection check, then the renew" \
    "$(lines '/usr/sbin/rc check_conn start' '/usr/bin/killall -SIGUSR1 udhcpc_1')" "$(actions_since "$at")"
expect_eq "the console says so once" $((ups + 1)) "$(console_lines 'cable_up$')"
wait_until 60 "WAN 1 is up again" wan1_is_up

step "eth, PPPoE: a pull only stops the download manager; a plug sends signal 50 to pppd_1"
cannot_show "PPP: this kernel has no PPP support; pppd_1 is the lab's stand-in, whose link is simulated"
stop_monitors
router rc wan stop >/dev/null 2>&1
for pair in wan_mode=pppoe wan_mtu=1492 wan_dod=1 pppoe_idle=0 pppoe_username=lab pppoe_password=labpass; do
    router nvram set "$pair" >/dev/null
done
router rc wan restart >/dev/null 2>&1
wait_until 30 "WAN 1 is up through pppd_1" wan1_is_up
at=$(mark)
start_monitor
wait_until 30 "the first poll's up edge signalled pppd_1" ran_since "$at" '/usr/bin/killall -50 pppd_1'
at=$(mark)
cable down
wait_until 30 "the pull's connection check ran" ran_since "$at" '/usr/sbin/rc check_conn start'
wait_until 10 "so did the download manager's stop" ran_since "$at" '/usr/sbin/rc down_manage stop&'
after=$(mark)
wait_until 30 "the next poll" polls_at_least "$after" 1
expect_eq "and nothing else" "$(lines '/usr/sbin/rc check_conn start' '/usr/sbin/rc down_manage stop&')" \
    "$(actions_since "$at")"
at=$(mark)
notes=$(pppd_notes)
cable up
wait_until 30 "the plug signalled pppd_1" ran_since "$at" '/usr/bin/killall -50 pppd_1'
expect_eq "the connection check, then signal 50" \
    "$(lines '/usr/sbin/rc check_conn start' '/usr/bin/killall -50 pppd_1')" "$(actions_since "$at")"
# The stand-in notes the signal when it next waits, after any ip-up script it is running has ended.
wait_until 30 "pppd_1 noted the signal" pppd_notes_more_than "$notes"
expect_eq "pppd_1 still runs" 1 "$(processes_named pppd_1)"
expect_status "WAN 1 is still up" 0 wan1_is_up

step "DSL, preference dsl: the stand-in line's edges run rc wan linkup 1 and linkdown 1"
cannot_show "a DSL line: the lab has none; /usr/sbin/adslctl reports the state the scenario writes"
stop_monitors
router rc wan stop >/dev/null 2>&1
for pair in wan_enable=0 wan_preference=dsl wan_wanAcType= wan_wanAcType2=; do
    router nvram set "$pair" >/dev/null
done
router nv set wan dsl_init_ 1 1
router sh -c 'mkdir -p /var/lab && echo Idle >/var/lab/adsl_line'
at=$(mark)
start_monitor
wait_until 30 "two polls passed" polls_at_least "$at" 3
expect_eq "an idle line and nothing recorded: the first poll's Ethernet edge only checks the connection" \
    /usr/sbin/rc\ check_conn\ start "$(actions_since "$at")"
at=$(mark)
router sh -c 'echo Showtime >/var/lab/adsl_line'
wait_until 30 "the up edge ran rc wan linkup 1" ran_since "$at" 'rc wan linkup 1'
expect_eq "the showtime marker, the connection check, then the link up" \
    "$(lines '/bin/touch /tmp/adsl_showtime' '/usr/sbin/rc check_conn start' 'rc wan linkup 1')" \
    "$(actions_since "$at")"
expect_eq "DSL recorded" "DSL DSL" "$(router nvram get wan_wanAcType) $(router nvram get wan_wanAcType2)"
expect_eq "linkup_ is published" 1 "$(router nv get wan linkup_ 1)"
expect_status "the showtime marker exists" 0 router test -e /tmp/adsl_showtime
at=$(mark)
router sh -c 'echo Idle >/var/lab/adsl_line'
wait_until 30 "the down edge ran rc wan linkdown 1" ran_since "$at" 'rc wan linkdown 1'
expect_eq "the connection check, then the link down" \
    "$(lines '/usr/sbin/rc check_conn start' 'rc wan linkdown 1')" "$(actions_since "$at")"
expect_status "the marker is gone" 1 router test -e /tmp/adsl_showtime
expect_eq "linkup_ is 0" 0 "$(router nv get wan linkup_ 1)"
expect_eq "DSL stays recorded" DSL "$(router nvram get wan_wanAcType)"

step "LAN up-time files: a port without link keeps its file rewritten, a port with link freezes it"
router sh -c 'echo 1 >/var/vendor/switch/port0_link'
wait_until 30 "the monitor confirmed port 0's change" sh -c "grep -q 'lan port change, get again' '$LAB_RUN/console.log'"
at=$(mark)
wait_until 30 "a whole poll with port 0's link" polls_at_least "$at" 2
frozen1=$(router cat /tmp/lan_uptime1)
frozen=$(router cat /tmp/lan_uptime)
moving=$(router cat /tmp/lan_uptime2)
at=$(mark)
wait_until 30 "two more polls" polls_at_least "$at" 2
expect_eq "port 0's file stands still" "$frozen1" "$(router cat /tmp/lan_uptime1)"
expect_eq "so does the all-ports file" "$frozen" "$(router cat /tmp/lan_uptime)"
expect_no_match "neither was copied" 'lan_uptime1?$' "$(since "$at")"
expect_status "port 1's file moved on" 0 file_moved /tmp/lan_uptime2 "$moving"
router sh -c 'echo 0 >/var/vendor/switch/port0_link'
wait_until 30 "port 0 without link: its file moves again" file_moved /tmp/lan_uptime1 "$frozen1"
wait_until 10 "and so does the all-ports file" file_moved /tmp/lan_uptime "$frozen"

stop_monitors
