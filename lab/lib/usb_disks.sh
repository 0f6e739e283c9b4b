# USB disks for lab scenarios: a real ext4 file system on a loop device stands for each disk. Source it
# from a scenario (source "$(dirname "$LAB")/lib/usb_disks.sh").
#
#   plug_disk NAME SERIAL LABEL [HOST]
#                     a 32 MiB ext4 image labelled LABEL on a loop device, plugged as the router's
#                     /dev/NAME (sda, sdb, ...): its block node, its line in the router's /proc/partitions
#                     and the usb-storage driver's file of SCSI host HOST (default 0) with SERIAL. The
#                     hot-plug action is the scenario's (rc usb_service kmount ...), as the kernel's agent
#                     runs it. Skips the scenario where loop devices or mkfs.ext4 do not work. A disk
#                     plugged again is the same disk, with its files.
#   unplug_disk NAME  the block node and the /proc/partitions line go, as when the disk is pulled
#   in_router CMD...  the router's busybox with the lab's own rights (what the router itself cannot do)
#
# The loop devices are detached when the scenario ends; a disk still mounted in the router is freed
# with the router's namespaces.

usb_router_pid=$(awk '$1 == "router" { pid = $2 } END { print pid }' "$LAB_RUN/pids")
in_router() { nsenter -t "$usb_router_pid" -m -r -w -- /bin/busybox "$@"; }

declare -A usb_disk_loops=() usb_disk_lines=()

plug_disk() {
    local name=$1 serial=$2 label=$3 host=${4:-0}
    local image=$LAB_RUN/usb_disk_$name.img loop=${usb_disk_loops[$1]:-} numbers major minor
    if [ -z "$loop" ]; then
        truncate -s 32M "$image" && mkfs.ext4 -q -F -L "$label" "$image" || skip "mkfs.ext4 does not work here"
        loop=$(losetup --show -f "$image" 2>/dev/null) || skip "no loop device can be attached here"
        [ ${#usb_disk_loops[@]} -gt 0 ] || trap detach_disks EXIT
        usb_disk_loops[$name]=$loop
    fi
    numbers=$(stat -c '%t %T' "$loop")
    major=$((0x${numbers% *}))
    minor=$((0x${numbers#* }))
    in_router mknod "/dev/$name" b "$major" "$minor"
    usb_disk_lines[$name]=$(printf ' %4d %7d %10d %s' "$major" "$minor" $(($(stat -c %s "$image") / 1024)) "$name")
    write_partitions
    router sh -c 'printf "   Host scsi%s: usb-storage\n       Vendor: Lab\n      Product: Flash\nSerial Number: %s\n     Protocol: Transparent SCSI\n" "$1" "$2" >"/var/vendor/proc/scsi/usb-storage/$1"' \
        - "$host" "$serial"
}

unplug_disk() {
    unset "usb_disk_lines[$1]"
    write_partitions
    in_router rm -f "/dev/$1"
}

# The router's /proc/partitions is a file of the lab's, bound over the kernel's at the first plug.
write_partitions() {
    {
        printf 'major minor  #blocks  name\n\n'
        [ ${#usb_disk_lines[@]} -eq 0 ] || printf '%s\n' "${usb_disk_lines[@]}"
    } | router sh -c 'cat >/var/vendor/partitions'
    in_router grep -q ' /proc/partitions ' /proc/1/mounts ||
        in_router mount --bind /var/vendor/partitions /proc/partitions
}

detach_disks() {
    local loop
    for loop in "${usb_disk_loops[@]}"; do losetup -d "$loop" 2>/dev/null; done
}
