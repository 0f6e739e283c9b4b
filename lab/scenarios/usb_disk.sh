# A USB disk plugged into the router: a real ext4 file system on a loop device stands for the disk.
# The lab makes its block node in the router's /dev, lists it in a /proc/partitions of its own and
# writes the usb-storage driver's file, then runs the hot-plug action as the kernel's agent would. The
# router's processes cannot mount (they hold no mount capability) and the lab has no mount service
# for them yet, so the disk's mount fails here: the scenario shows the probe (blkid on the real
# device), the record, the letters, the events, that nothing but an empty folder is ever removed, and
# that a disk mounted by someone else keeps its files through a failed mount and an unplug.

router_pid=$(awk '$1 == "router" { pid = $2 } END { print pid }' "$LAB_RUN/pids")
in_router() { nsenter -t "$router_pid" -m -r -w -- /bin/busybox "$@"; }
info() { router rc usb_service info; }
usb_log() { command_log rc_usb_service; }

step "a disk image: ext4 labelled DATA, attached to a loop device"
image=$LAB_RUN/usb_disk.img
truncate -s 32M "$image" && mkfs.ext4 -q -F -L DATA "$image" || skip "mkfs.ext4 does not work here"
loop=$(losetup --show -f "$image" 2>/dev/null) || skip "no loop device can be attached here"
trap 'in_router umount /tmp/mnt/shares/U 2>/dev/null; losetup -d "$loop" 2>/dev/null' EXIT
numbers=$(stat -c '%t %T' "$loop")
major=$((0x${numbers% *}))
minor=$((0x${numbers#* }))
blocks=$(($(stat -c %s "$image") / 1024))

stop_monitors

step "plugged: the block node, its /proc/partitions line and the driver's file of SCSI host 0"
in_router mknod /dev/sda b "$major" "$minor"
router sh -c "printf 'major minor  #blocks  name\n\n %4d %7d %10d sda\n' $major $minor $blocks >/var/vendor/partitions"
in_router mount --bind /var/vendor/partitions /proc/partitions
router sh -c 'printf "   Host scsi0: usb-storage\n       Vendor: Lab\n      Product: Flash\nSerial Number: LAB0001\n     Protocol: Transparent SCSI\n" >/var/vendor/proc/scsi/usb-storage/0'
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
cannot_show "the disk mounted on U: the router's processes cannot mount, and no lab service mounts for them"
expect_match "the mount on U was tried" "failed to mount sda -> /mnt/shares/U" "$(console_log)"
expect_match "so the record holds no letter" " Disk X:" "$list"
expect_match "the failed mount's folder is removed as an empty folder" "^/bin/rmdir /mnt/shares/U\$" "$(usb_log)"
expect_no_match "never recursively" "rm -rf /mnt|rm -rf /tmp/shares" "$(usb_log)"
expect_status "the folder is gone" 1 router test -e /mnt/shares/U
expect_match "Samba hears reconfig" "^/usr/sbin/svcmux/rc_smb event reconfig\$" "$(usb_log)"
expect_match "the download manager hears mount" "^/usr/sbin/svcmux/rc_down_manage event mount \$" "$(usb_log)"
expect_match "the LED of port 1 stays off" "^/usr/sbin/led_app off 60\$" "$(usb_log)"

step "hostile hot-plug arguments are refused and run nothing"
before=$(usb_log | wc -l)
router rc usb_service kmount 'sda;reboot' x 0:0:0:0 1
router rc usb_service kmount sdb x '0:0:0:$(reboot)' 1
expect_eq "nothing ran" "$before" "$(usb_log | wc -l)"
expect_match "the console says why" "refused hot-plug of <sda;reboot>" "$(console_log)"
expect_match "for both" 'refused hot-plug of <sdb> <0:0:0:\$\(reboot\)>' "$(console_log)"

step "a disk mounted on U by someone else keeps its files through a failed mount and an unplug"
in_router mkdir -p /tmp/mnt/shares/U
in_router mount -t ext4 -o nosuid,nodev /dev/sda /tmp/mnt/shares/U || fail "the lab cannot mount the disk"
router sh -c 'echo kept >/tmp/mnt/shares/U/precious'
expect_status "another init" 0 router_faster 10 rc usb_service init
expect_eq "the file is there" kept "$(router cat /tmp/mnt/shares/U/precious)"
router sh -c "printf 'major minor  #blocks  name\n\n' >/var/vendor/partitions"
in_router rm /dev/sda
expect_status "the unplug" 0 router_faster 10 rc usb_service kumount sda
expect_match "the unmount was tried five times" "retry = 5" "$(console_log)"
expect_eq "the file is still there" kept "$(router cat /tmp/mnt/shares/U/precious)"
expect_match "the device is recorded gone" "dev_node=xxx\$" "$(info)"
expect_status "the hot-plug file is removed" 1 router test -e /tmp/sd/sda
expect_match "the services heard umount_done" "^/usr/sbin/svcmux/rc_ftpd event umount_done\$" "$(usb_log)"
