# USB disks for lab scenarios: real file systems on loop devices stand for the disks. Source it from a
# scenario (source "$(dirname "$LAB")/lib/usb_disks.sh").
#
#   plug_disk NAME SERIAL LABEL [HOST]
#                     a 32 MiB ext4 image labelled LABEL on a loop device, plugged as the router's
#                     /dev/NAME (sda, sdb, ...): its block node, its line in the router's /proc/partitions
#                     and the usb-storage driver's file of SCSI host HOST (default 0) with SERIAL. The
#                     hot-plug action is the scenario's (rc usb_service kmount ...), as the kernel's agent
#                     runs it. Skips the scenario where loop devices or mkfs.ext4 do not work. A disk
#                     plugged again is the same disk, with its files.
#   plug_partitioned_disk NAME SERIAL HOST TYPE:LABEL[:NUMBER]...
#                     the same with a GPT partition table and a 20 MiB partition per TYPE:LABEL (TYPE
#                     ext4, vfat or ntfs), numbered in turn or NUMBER, plugged as /dev/NAME and
#                     /dev/NAME1, /dev/NAME2, ...
#   unplug_disk NAME  the block nodes and the /proc/partitions lines go, as when the disk is pulled
#   in_router CMD...  the router's busybox with the lab's own rights (what the router itself cannot do)
#   add_share NAME FOLDER READ WRITE
#                     a further share of the last disk in the stored list, with its access codes
#   share_codes NAME READ WRITE
#                     other access codes for the stored share NAME
#
# The loop devices are detached when the scenario ends; a disk still mounted in the router is freed
# with the router's namespaces.

usb_router_pid=$(awk '$1 == "router" { pid = $2 } END { print pid }' "$LAB_RUN/pids")
in_router() { nsenter -t "$usb_router_pid" -m -r -w -- /bin/busybox "$@"; }

declare -A usb_disk_loops=() usb_disk_lines=()

plug_disk() {
    local name=$1 serial=$2 label=$3 host=${4:-0} image=$LAB_RUN/usb_disk_$1.img
    if [ -z "${usb_disk_loops[$name]:-}" ]; then
        truncate -s 32M "$image" && make_file_system ext4 "$label" "$image"
        attach_image "$name" "$image"
    fi
    plug_nodes "$name" "$serial" "$host"
}

plug_partitioned_disk() {
    local name=$1 serial=$2 host=$3 image=$LAB_RUN/usb_disk_$1.img part type label number=0 number_asked table
    shift 3
    if [ -z "${usb_disk_loops[$name]:-}" ]; then
        command -v sfdisk >/dev/null || skip "sfdisk is not installed"
        table='label: gpt\n'
        for part in "$@"; do
            number=$((number + 1))
            IFS=: read -r _ _ number_asked <<<"$part"
            table+="x${number_asked:-$number} : size=20MiB\n"
        done
        truncate -s $((20 * $# + 2))M "$image"
        printf %b "$table" | sfdisk -q "$image" || skip "sfdisk cannot partition an image here"
        attach_image "$name" "$image"
        # The kernel reads the table when asked: losetup's own scan is not waited for.
        partx -a "${usb_disk_loops[$name]}" 2>/dev/null || true
        number=0
        for part in "$@"; do
            number=$((number + 1))
            IFS=: read -r type label number_asked <<<"$part"
            number_asked=${number_asked:-$number}
            partition_appears "${usb_disk_loops[$name]}p$number_asked" || skip "no loop partitions here"
            make_file_system "$type" "$label" "${usb_disk_loops[$name]}p$number_asked"
        done
    fi
    plug_nodes "$name" "$serial" "$host"
}

# Whether the kernel's node of a loop partition appears within 10 s.
partition_appears() {
    local tries
    for tries in $(seq 100); do
        [ -b "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

make_file_system() {
    local type=$1 label=$2 target=$3
    case "$type" in
        ext4) mkfs.ext4 -q -F -L "$label" "$target" || skip "mkfs.ext4 does not work here" ;;
        vfat) mkfs.vfat -n "$label" "$target" >/dev/null || skip "mkfs.vfat (dosfstools) is not installed" ;;
        ntfs) mkntfs -q -F -Q -L "$label" "$target" >/dev/null 2>&1 || skip "mkntfs (ntfs-3g) is not installed" ;;
        *) die "no file system $type for a lab disk" ;;
    esac
}

attach_image() {
    local loop
    loop=$(losetup -P --show -f "$2" 2>/dev/null) || skip "no loop device can be attached here"
    [ ${#usb_disk_loops[@]} -gt 0 ] || trap detach_disks EXIT
    usb_disk_loops[$1]=$loop
}

# The disk's block nodes in the router, with the numbers of the loop device and of its partitions,
# their /proc/partitions lines and the driver's file.
plug_nodes() {
    local name=$1 serial=$2 host=$3 loop=${usb_disk_loops[$1]} block part lines=""
    block=/sys/block/${loop#/dev/}
    lines=$(plug_node "$name" "$block")
    for part in "$block/${loop#/dev/}"p*; do
        [ -e "$part/dev" ] || continue
        lines+=$'\n'$(plug_node "$name${part##*p}" "$part")
    done
    usb_disk_lines[$name]=$lines
    write_partitions
    router sh -c 'printf "   Host scsi%s: usb-storage\n       Vendor: Lab\n      Product: Flash\nSerial Number: %s\n     Protocol: Transparent SCSI\n" "$1" "$2" >"/var/vendor/proc/scsi/usb-storage/$1"' \
        - "$host" "$serial"
}

# One block node /dev/NODE of the router for the kernel's device at SYSFS; its /proc/partitions line.
plug_node() {
    local node=$1 sysfs=$2 major minor
    IFS=: read -r major minor <"$sysfs/dev"
    in_router mknod "/dev/$node" b "$major" "$minor"
    printf ' %4d %7d %10d %s' "$major" "$minor" $(($(cat "$sysfs/size") / 2)) "$node"
}

unplug_disk() {
    unset "usb_disk_lines[$1]"
    write_partitions
    in_router sh -c 'rm -f "/dev/$1" "/dev/$1"[0-9]*' - "$1"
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

# The stored list (`sd_share`): fields end in \x02, a disk's fields and each share in \x03, a disk in
# \x01; a share is folder, name, read and write.
add_share() {
    local list field=$'\x02' group=$'\x03' disk=$'\x01'
    list=$(router nvram get sd_share)
    router nvram set "sd_share=${list%"$disk"}$2$field$1$field$3$field$4$group$disk" >/dev/null
}

share_codes() {
    local list field=$'\x02' group=$'\x03'
    list=$(router nvram get sd_share)
    router nvram set "sd_share=${list/"$field$1$field"?"$field"?"$group"/"$field$1$field$2$field$3$group"}" >/dev/null
}
