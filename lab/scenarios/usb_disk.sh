# A USB disk plugged into the router: a real ext4 file system on a loop device stands for the disk
# (lib/usb_disks.sh). The lab makes its block node in the router's /dev, lists it in a /proc/partitions
# of its own and writes the usb-storage driver's file, then runs the hot-plug action as the kernel's
# agent would. The router's processes cannot mount; their mount and umount ask the lab's mount
# service, which mounts the router's block devices on the share folders only. The scenario shows the
# probe (blkid on the real device), the record, the letters, the events, the disk mounted on U with
# its files kept through an unplug and a new plug, and that nothing but an empty folder is removed.
source "$(dirname "$LAB")/lib/usb_disks.sh"

info() { router rc usb_service info; }
usb_log() { command_log rc_usb_service; }
router_mounts() { router cat /proc/mounts; }

step "plugged: the block node, its /proc/partitions line and the driver's file of SCSI host 0"
stop_monitors
plug_disk sda LAB0001 DATA
expect_match "the router sees the disk" " sda\$" "$(router cat /proc/partitions)"

step "the service starts, then the hot-plug agent reports the disk"
expect_status "init" 0 router rc usb_service init
expect_status "kmount" 0 router_faster 10 rc usb_service kmount sda "$(printf 'Lab\nFlash')" 0:0:0:0 1
expect_eq "the hot-plug file, the product's newline dropped" "$(printf 'LabFlash\n0:0:0:0\n1')" \
    "$(router cat /tmp/sd/sda)"
list=$(info)
expect_match "the record's identity: the USB serial and the bare colon of a whole disk" \
    "serial_num=LAB0001:\$" "$list"
expect_match "blkid on the real device gives the type" "type=EXT4\$" "$list"
expect_match "and the label" "volume_name=DATA\$" "$list"
expect_match "the probe asked blkid for this device only" "^/sbin/blkid /dev/sda\$" "$(usb_log)"
expect_match "the disk is mounted on U" "mount sda -> /mnt/shares/U success" "$(console_log)"
expect_match "by the lab's mount service, nosuid and nodev" \
    "^/dev/sda /tmp/mnt/shares/U ext4 rw,nosuid,nodev" "$(router_mounts)"
expect_match "the record holds the letter" " Disk U:" "$list"
expect_match "Samba hears reconfig" "^/usr/sbin/svcmux/rc_smb event reconfig\$" "$(usb_log)"
expect_match "the download manager hears mount" "^/usr/sbin/svcmux/rc_down_manage event mount \$" "$(usb_log)"
expect_match "the LED of port 1 is on" "^/usr/sbin/led_app on 60\$" "$(usb_log)"
router sh -c 'echo kept >/mnt/shares/U/precious'

step "the mount service serves a disk's mount on a share folder only"
expect_status "no mount over /etc" 1 router /bin/mount -t ext4 /dev/sda /etc
expect_status "no bind mount" 1 router /bin/mount -o bind /etc /tmp/mnt/shares/U
expect_status "no character device" 1 router /bin/mount -t ext4 /dev/null /tmp/mnt/shares/U
expect_status "no way out with .." 1 router /bin/mount -t ext4 /dev/sda /tmp/mnt/shares/../../../etc
expect_status "no setuid option" 1 router /bin/mount -t ext4 -o suid /dev/sda /tmp/mnt/shares/U
expect_status "no unmount of another mount" 1 router /sbin/umount /tmp
expect_match "the stand-in log says why" "refused: /etc is no folder right below /tmp/mnt/shares/" "$(standin_log)"
expect_eq "still one mount of the disk" 1 "$(router_mounts | grep -c '^/dev/sda ')"

step "hostile hot-plug arguments are refused and run nothing"
before=$(usb_log | wc -l)
router rc usb_service kmount 'sda;reboot' x 0:0:0:0 1
router rc usb_service kmount sdb x '0:0:0:$(reboot)' 1
expect_eq "nothing ran" "$before" "$(usb_log | wc -l)"
expect_match "the console says why" "refused hot-plug of <sda;reboot>" "$(console_log)"
expect_match "for both" 'refused hot-plug of <sdb> <0:0:0:\$\(reboot\)>' "$(console_log)"

step "unplugged: unmounted, the empty folder removed, the services told"
unplug_disk sda
expect_status "the unplug" 0 router_faster 10 rc usb_service kumount sda
expect_no_match "the disk is unmounted" "^/dev/sda " "$(router_mounts)"
expect_match "the device is recorded gone" "dev_node=xxx\$" "$(info)"
expect_status "the hot-plug file is removed" 1 router test -e /tmp/sd/sda
expect_match "the empty folder is removed" "^/bin/rmdir /mnt/shares/U\$" "$(usb_log)"
expect_no_match "never recursively" "rm -rf /mnt|rm -rf /tmp/shares" "$(usb_log)"
expect_status "the folder is gone" 1 router test -e /mnt/shares/U
expect_match "the services heard umount_done" "^/usr/sbin/svcmux/rc_ftpd event umount_done\$" "$(usb_log)"

step "plugged again: the same disk on U, its file still there"
plug_disk sda LAB0001 DATA
expect_status "kmount" 0 router_faster 10 rc usb_service kmount sda "$(printf 'Lab\nFlash')" 0:0:0:0 1
expect_eq "the file is there" kept "$(router cat /tmp/mnt/shares/U/precious)"
