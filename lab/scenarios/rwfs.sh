# The read-write flash filesystem with the lab's UBI stand-ins and mount service. "rc rwfs start" on a
# blank partition erases it, attaches it, makes the volume and mounts it on /tmp/RWFS ("ready", "rwfs
# mounted ok"); a file there survives "rc rwfs restart" without an erase; the UBI magic in block 3
# keeps the partition, the magic in block 10 only does not; a missing partition is not erased. UBI
# itself is not shown: the partition is an ordinary file (/var/vendor/dev/mtdblock28), a volume a
# folder the mount service binds; no flash, device node or kernel module of the machine is touched.

needs_applets_and_configuration rc_rwfs
image=/var/vendor/dev/mtdblock28
erase_command='/usr/sbin/flash_erase /dev/mtd28 0 0'

# The partition blank, with "UBI#" at the start of each block given.
partition() {
    router sh -c 'head -c 2097152 /dev/zero | tr "\0" "\377" >"$1"' - "$image"
    local block
    for block in "$@"; do
        router sh -c 'printf UBI# | dd of="$1" bs=131072 seek="$2" conv=notrunc 2>/dev/null' - "$image" "$block"
    done
}
rwfs_commands() { command_log rc_rwfs | wc -l; }
# What rc_rwfs ran since the count given.
ran_since() { command_log rc_rwfs | tail -n "+$(($1 + 1))"; }
erased_since() { ran_since "$1" | grep -cx "$erase_command"; }
mounted() { router grep -q ' /tmp/RWFS ' /proc/mounts; }

step "rc rwfs start on a blank partition"
router rc rwfs stop >/dev/null 2>&1
partition
before=$(rwfs_commands)
expect_status "start" 0 router rc rwfs start
trace=$(golden svcmux/rwfs/testdata/start.txt ctrl_major=10 ctrl_minor=59 ubi_major=249)
expect_eq "the commands, the erase after the detach" \
    "$(sed "4a $erase_command" <<<"$trace")" "$(ran_since "$before")"
expect_status "the volume is mounted on /tmp/RWFS" 0 mounted
expect_status "ready" 0 router test -f /tmp/RWFS/ready
expect_match "the console says so" 'rwfs/rw_fs_setup::start_rwfs\(\):[0-9]+\] rwfs mounted ok' "$(console_log)"
expect_eq "the partition was erased and attached" "UBI#" "$(router head -c 4 "$image")"

step "a file on the volume survives rc rwfs restart, unerased"
router sh -c 'echo kept >/tmp/RWFS/photo'
before=$(rwfs_commands)
expect_status "restart" 0 router rc rwfs restart
expect_eq "no erase" 0 "$(erased_since "$before")"
expect_eq "the file is there" "kept" "$(router cat /tmp/RWFS/photo)"
expect_status "mounted again" 0 mounted

step "rc rwfs stop"
router rc rwfs stop >/dev/null 2>&1
expect_status "not mounted" 1 mounted
expect_no_match "UBI detached" 'ubi0' "$(router cat /var/vendor/proc/devices)"

step "the magic in block 3: kept; only in block 10: erased"
partition 3
before=$(rwfs_commands)
router rc rwfs start >/dev/null 2>&1
expect_eq "block 3: no erase" 0 "$(erased_since "$before")"
router rc rwfs stop >/dev/null 2>&1
partition 10
before=$(rwfs_commands)
router rc rwfs start >/dev/null 2>&1
expect_eq "block 10 only: erased" 1 "$(erased_since "$before")"
router rc rwfs stop >/dev/null 2>&1

step "the partition missing: no erase, nothing mounted"
router rm -f "$image"
before=$(rwfs_commands)
router rc rwfs start >/dev/null 2>&1
expect_eq "no erase" 0 "$(erased_since "$before")"
expect_status "not mounted" 1 mounted
expect_match "the console says why" 'mtd28 unreadable: not erased' "$(console_log)"
expect_match "and that nothing is mounted" 'rwfs mounted NOT ok' "$(console_log)"
cannot_show "UBI itself: the partition is an ordinary file and the volume a folder bound by the lab's mount service"
