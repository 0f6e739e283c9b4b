#!/usr/bin/env bash
# The lab's mount service. The router holds no mount capability, so its mount and umount (stand-ins,
# lab/tools/standin_mount.cpp) send their request to the pipe /lab/mount/requests of its root, and this
# process, outside the router, does the mounts of its table in the router's mount namespace. Anything
# else is refused.
#
#   request: "<client pid> mount <source> <mount point>" or "<client pid> umount <mount point>"
#   answer:  0 (done) or 1 (refused or failed), into the client's pipe /lab/mount/reply.<client pid>
run=$1
router=$2
dir=$run/root/lab/mount

in_router() { nsenter -t "$router" -m -r -w -- /bin/busybox "$@"; }

# The table: what the system mounts and what stands for it here.
#   ubi0:vol_name on /tmp/RWFS/: the read-write flash volume, a bind of its folder (lab/tools/standin_ubi.cpp)
do_request() {
    case "$1 $2 $3" in
        "mount ubi0:vol_name /tmp/RWFS/") in_router mount --bind /var/vendor/ubi0/vol_name /tmp/RWFS ;;
        "umount /tmp/RWFS/ ") in_router umount /tmp/RWFS ;;
        *) return 1 ;;
    esac
}

exec 3<>"$dir/requests"
while read -r client op a b <&3; do
    case "$client" in '' | *[!0-9]*) continue ;; esac
    if do_request "$op" "$a" "$b" >>"$run/mounts.log" 2>&1; then status=0; else status=1; fi
    echo "$client $op $a $b: $status" >>"$run/mounts.log"
    [ -p "$dir/reply.$client" ] && timeout 5 sh -c 'echo "$1" >"$2"' - "$status" "$dir/reply.$client"
done
