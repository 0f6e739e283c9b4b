# A USB disk's files are never removed by the USB service (lib/usb_disks.sh): a file on a mounted
# partition survives a second `init`, an `umount` while /proc/mounts names sda10 before sda1 (where
# the first-occurrence rule takes sda1 for unmounted), an unplug with a file held open (the unmount
# fails and the partition stays mounted) and the flash sequence `umount`, `stop`, `mount`. The folder
# of a letter goes only while empty and no mount point: no recursive delete.
source "$(dirname "$LAB")/lib/usb_disks.sh"

info() { router rc usb_service info; }
usb_log() { command_log rc_usb_service; }
router_mounts() { router cat /proc/mounts; }
usb() { router_faster 10 rc usb_service "$@"; }
mounted_on() { router_mounts | awk -v dev="/dev/$1" '$1 == dev { print $2 }'; }
# The process that has the media server's database on U open (none: empty).
database_holder() {
    # shellcheck disable=SC2016 # expanded in the router
    router sh -c 'for fd in /proc/[0-9]*/fd/*; do case "$(readlink "$fd")" in */shares/U/*files.db) echo "${fd%/fd/*}"; break ;; esac; done 2>/dev/null'
}
database_held_anew() { local now; now=$(database_holder); [ -n "$now" ] && [ "$now" != "$1" ]; }
never_recursive() { expect_no_match "$1: never a recursive delete" "rm -rf /mnt|rm -rf /tmp/shares" "$(usb_log)"; }

step "a disk with partitions 1 and 10, both mounted, a file on each"
stop_monitors
expect_status "init" 0 router rc usb_service init
plug_partitioned_disk sda LABS001 0 ext4:ONE ext4:TEN:10
expect_status "kmount" 0 usb kmount sda "Lab Flash" 0:0:0:0 1
expect_eq "sda1 on U" /tmp/mnt/shares/U "$(mounted_on sda1)"
expect_eq "sda10 on T" /tmp/mnt/shares/T "$(mounted_on sda10)"
router sh -c 'echo one >/mnt/shares/U/precious; echo ten >/mnt/shares/T/precious'

wait_until 30 "the media server has its database open on U" database_held_anew ""

step "a second init keeps both mounts and their files"
holder=$(database_holder)
expect_status "init again" 0 usb init
expect_eq "sda1 still on U" /tmp/mnt/shares/U "$(mounted_on sda1)"
expect_eq "U's file" one "$(router cat /mnt/shares/U/precious)"
expect_eq "T's file" ten "$(router cat /mnt/shares/T/precious)"
never_recursive "init"
# The init's mount event restarts the media server in the background; an unmount that came while that
# start was still on its way would find the database open on U.
wait_until 30 "the restarted media server has its database open" database_held_anew "$holder"

step "sda1 mounted again after sda10, then unmounted: /proc/mounts names sda10 first"
expect_status "umount sda1" 0 usb umount sda1
expect_eq "sda1 unmounted" "" "$(mounted_on sda1)"
expect_status "mount sda1" 0 usb mount sda1
expect_match "sda10 before sda1" "/dev/sda10 .*/dev/sda1 " "$(router_mounts | tr '\n' ' ')"
sda1_on=$(mounted_on sda1)
expect_status "umount sda1 (taken for unmounted, as the Part keeps it)" 0 usb umount sda1
expect_eq "sda1's file survives" one "$(router cat "$sda1_on/precious")"
expect_eq "sda10's file survives" ten "$(router cat /mnt/shares/T/precious)"
never_recursive "umount"
expect_status "the still mounted folder stays" 0 router test -d "$sda1_on"
# The lab lets go of the mount the rule passed over.
router /sbin/umount "$sda1_on"

step "unplugged with a file held open: the unmount fails, the file stays"
# shellcheck disable=SC2016 # expanded in the router
router sh -c 'echo $$ >/tmp/holder; exec 3</mnt/shares/T/precious; exec sleep 60' >/dev/null 2>&1 &
# shellcheck disable=SC2016
wait_until 10 "the file is held open" \
    router sh -c 'test "$(readlink "/proc/$(cat /tmp/holder)/fd/3")" = /tmp/mnt/shares/T/precious'
unplug_disk sda
expect_status "kumount" 0 usb kumount sda
expect_match "the unmount gave up" "rc: umount <sda10> failure" "$(console_log)"
expect_eq "sda10 stays mounted" /tmp/mnt/shares/T "$(mounted_on sda10)"
expect_eq "its file survives" ten "$(router cat /tmp/mnt/shares/T/precious)"
expect_match "the record is gone with the disk" "dev_node=xxx\$" "$(info)"
never_recursive "the unplug"
router sh -c 'kill "$(cat /tmp/holder)"'
wait
router /sbin/umount /tmp/mnt/shares/T

step "plugged again, then the flash sequence: umount, stop, mount"
plug_partitioned_disk sda LABS001 0
expect_status "kmount" 0 usb kmount sda "Lab Flash" 0:0:0:0 1
expect_status "umount" 0 usb umount
expect_eq "nothing of sda mounted" "" "$(router_mounts | grep '^/dev/sda')"
expect_status "stop" 0 usb stop
expect_status "mount" 0 usb mount
expect_eq "sda1 back on U" /tmp/mnt/shares/U "$(mounted_on sda1)"
expect_eq "U's file" one "$(router cat /mnt/shares/U/precious)"
expect_eq "T's file" ten "$(router cat /mnt/shares/T/precious)"
never_recursive "the flash sequence"
