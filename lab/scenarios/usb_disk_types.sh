# USB disks of several partitions and file systems (lib/usb_disks.sh): a disk with two ext4
# partitions gets two letters and two mounts; a disk with a FAT and an NTFS partition is probed by
# blkid, labelled by mlabel and ntfslabel, and each partition mounted with its type's options. The
# board's NTFS driver is stood for by ntfs-3g in the lab's mount service; FAT needs the kernel's vfat,
# which the lab cannot load where the machine's kernel lacks it. Two disks plugged at once get
# distinct letters and both records are kept.
source "$(dirname "$LAB")/lib/usb_disks.sh"

info() { router rc usb_service info; }
usb_log() { command_log rc_usb_service; }
router_mounts() { router cat /proc/mounts; }
# A record of the stored list by its serial: letter, type, label and device node.
record() {
    info | awk -v serial="$1" '
        /^ Disk /         { letter = substr($2, 1, 1) }
        /^  volume_name=/ { label = substr($0, 15) }
        /^  serial_num=/  { found = substr($0, 14) == serial }
        /^  type=/        { type = substr($0, 8) }
        /^  dev_node=/    { if (found) print letter, type, label, substr($0, 12) }'
}
kmount() { router_faster 10 rc usb_service kmount "$@"; }
kumount() { router_faster 10 rc usb_service kumount "$1"; }

step "a disk of two ext4 partitions on port 1"
stop_monitors
expect_status "init" 0 router rc usb_service init
plug_partitioned_disk sda LABP001 0 ext4:DATA1 ext4:DATA2
expect_match "the router sees both partitions" " sda1 .* sda2 $" "$(router cat /proc/partitions | tr '\n' ' ')"
expect_status "kmount" 0 kmount sda "Lab Flash" 0:0:0:0 1
expect_eq "the first partition on U" "U EXT4 DATA1 sda1" "$(record LABP001:1)"
expect_eq "the second on T" "T EXT4 DATA2 sda2" "$(record LABP001:2)"
expect_match "sda1 mounted on U" "^/dev/sda1 /tmp/mnt/shares/U ext4 rw,nosuid,nodev" "$(router_mounts)"
expect_match "sda2 mounted on T" "^/dev/sda2 /tmp/mnt/shares/T ext4 rw,nosuid,nodev" "$(router_mounts)"
expect_no_match "the whole disk is not mounted" "^/dev/sda " "$(router_mounts)"
expect_eq "U's link" /mnt/shares/U "$(router readlink /tmp/shares/USB_Storage)"
expect_eq "T's link" /mnt/shares/T "$(router readlink /tmp/shares/T_Drive)"
expect_match "the LED of port 1 is on" "^/usr/sbin/led_app on 60\$" "$(usb_log)"

step "a disk of a FAT and an NTFS partition on port 2"
plug_partitioned_disk sdb LABP002 1 vfat:FATDATA ntfs:WINDATA
expect_status "kmount" 0 kmount sdb "Lab Card" 1:0:0:0 2
expect_match "the FAT label from mlabel" "^/usr/sbin/mlabel -s c:\$" "$(usb_log)"
expect_match "the NTFS label from ntfslabel" "^/usr/sbin/ntfslabel  -f  /dev/sdb2\$" "$(usb_log)"
expect_match "FAT mounted with its options" \
    "^/bin/mount -t vfat -o rw,uid=0,gid=0,umask=000,iocharset=utf8 /dev/sdb1 /mnt/shares/S\$" "$(usb_log)"
if grep -qw vfat /proc/filesystems; then
    expect_eq "the FAT partition on S" "S FAT32 FATDATA sdb1" "$(record LABP002:1)"
    ntfs_letter=R
else
    cannot_show "a FAT mount: this machine's kernel has no vfat, so the mount fails as on a board without it"
    expect_eq "the FAT partition probed and labelled, not mounted: X" "X FAT32 FATDATA sdb1" "$(record LABP002:1)"
    expect_match "its empty folder removed" "^/bin/rmdir /mnt/shares/S\$" "$(usb_log)"
    ntfs_letter=S
fi
expect_match "NTFS mounted by the board's driver with its options" \
    "^/bin/mount -t ufsd -o rw,force,uid=0,gid=0,umask=000,iocharset=utf8 /dev/sdb2 /mnt/shares/$ntfs_letter\$" \
    "$(usb_log)"
expect_eq "the NTFS partition on $ntfs_letter" "$ntfs_letter NTFS WINDATA sdb2" "$(record LABP002:2)"
expect_match "mounted by ntfs-3g, nosuid and nodev" "^/dev/sdb2 /tmp/mnt/shares/$ntfs_letter fuseblk rw,nosuid,nodev" \
    "$(router_mounts)"
router sh -c "echo kept >/mnt/shares/$ntfs_letter/note"
expect_eq "a file written on NTFS reads back" kept "$(router cat "/tmp/mnt/shares/$ntfs_letter/note")"
expect_match "the LED of port 2 is on" "^/usr/sbin/led_app on 61\$" "$(usb_log)"

step "the NTFS disk unplugged: unmounted, its daemon ended, X"
unplug_disk sdb
expect_status "kumount" 0 kumount sdb
expect_no_match "no mount of sdb left" "^/dev/sdb" "$(router_mounts)"
wait_until_eq 10 "ntfs-3g ended with its unmount" 0 processes_named ntfs-3g
expect_eq "the NTFS record" "X NTFS WINDATA xxx" "$(record LABP002:2)"
expect_match "the LED of port 2 is off" "^/usr/sbin/led_app off 61\$" "$(usb_log)"
expect_match "the ext4 disk stays mounted" "^/dev/sda2 /tmp/mnt/shares/T " "$(router_mounts)"

step "the partitioned disk unplugged"
unplug_disk sda
expect_status "kumount" 0 kumount sda
expect_no_match "no mount of sda left" "^/dev/sda" "$(router_mounts)"
expect_eq "sda1's record" "X EXT4 DATA1 xxx" "$(record LABP001:1)"
expect_eq "sda2's record" "X EXT4 DATA2 xxx" "$(record LABP001:2)"

step "two disks plugged at once on port 1: distinct letters, both records kept"
plug_disk sdc LABC001 CDISK 2
plug_disk sdd LABD001 DDISK 3
kmount sdc "Lab C" 2:0:0:0 1 >/dev/null 2>&1 &
first=$!
kmount sdd "Lab D" 3:0:0:0 1 >/dev/null 2>&1 &
second=$!
expect_status "the first kmount" 0 wait "$first"
expect_status "the second kmount" 0 wait "$second"
letters="$(record LABC001: | cut -d' ' -f1) $(record LABD001: | cut -d' ' -f1)"
expect_match "both on a letter of their own" "^(U T|T U)\$" "$letters"
expect_eq "both mounted" 2 "$(router_mounts | grep -cE '^/dev/sd[cd] /tmp/mnt/shares/[TU] ext4')"
expect_eq "sda's two records are still there" "X EXT4 DATA1 xxx" "$(record LABP001:1)"

step "the partitioned disk plugged again on port 2, U and T taken: its shares kept, renamed"
leds_61=$(usb_log | grep -c '^/usr/sbin/led_app on 61$')
plug_partitioned_disk sda LABP001 0
expect_status "kmount" 0 kmount sda "Lab Flash" 0:0:0:0 2
expect_eq "sda1 on S" "S EXT4 DATA1 sda1" "$(record LABP001:1)"
expect_eq "sda2 on R" "R EXT4 DATA2 sda2" "$(record LABP001:2)"
expect_match "U's share follows the letter" "Share Name=S_Drive  Folder=<root> R=1 W=1" "$(info)"
expect_match "so does T's" "Share Name=R_Drive  Folder=<root> R=1 W=1" "$(info)"
expect_status "the LED of port 2 goes on" 0 test "$(usb_log | grep -c '^/usr/sbin/led_app on 61$')" -gt "$leds_61"
