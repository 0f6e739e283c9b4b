#!/usr/bin/env bash
# Figures of the USB hot-plug in the router lab, measured and never asserted. For each kind of disk
# (lab/lib/usb_disks.sh: a whole-disk ext4, two ext4 partitions, an NTFS partition through ntfs-3g),
# plugged and unplugged R times:
# - `kmount`: its wall time from the agent's call until every partition is mounted and the last event
#   is sent (the applet's fixed 3 s wait given apart), rc_usb_service's peak RSS (VmHWM, sampled every
#   10 ms) and the commands it ran;
# - `kumount`: the same for the unplug.
# Each figure is the median of the runs; times in the router by its uptime clock (10 ms steps).
#
#   bench/usb_kmount_lab.sh [--runs R]          (as root, after a release build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=one_option.sh
source "$top/bench/one_option.sh" runs 5 "$@"

# shellcheck source=lab_bench.sh
source "$top/bench/lab_bench.sh" usbbench
# shellcheck source=../lab/lib/usb_disks.sh
source "$top/lab/lib/usb_disks.sh"

applet_commands() { grep -c '^rc_usb_service: ' "$LAB_RUN/root/lab/log/commands" || true; }

# One measured call: "wall_ms peak_kB commands".
measured() {
    local before timed
    before=$(applet_commands)
    timed=$(router_peak /usr/sbin/svcmux/rc_usb_service "$@")
    echo "$timed $(($(applet_commands) - before))"
}

# One plug and unplug of disk NAME: "kmount_ms kmount_kB kmount_cmds kumount_ms kumount_kB kumount_cmds".
plug_cycle() {
    local name=$1 mounts=$2 plug=$3 kmount kumount
    shift 3
    "$plug" "$name" "BENCH$name" 0 "$@" >/dev/null
    kmount=$(measured kmount "$name" "Bench Disk" 0:0:0:0 1)
    [ "$(router cat /proc/mounts | grep -c "^/dev/$name")" = "$mounts" ] ||
        { echo "usb_kmount_lab: $name was not mounted" >&2; exit 1; }
    unplug_disk "$name"
    kumount=$(measured kumount "$name")
    echo "$kmount $kumount"
}

whole_disk() { plug_disk "$1" "$2" BENCH "$3"; }
report() {
    local what=$1 rows=$2
    printf '%-26s kmount %5d ms (3 s wait aside: %4d ms), peak RSS %5d kB, %3d commands; kumount %5d ms, peak RSS %5d kB, %3d commands\n' \
        "$what" "$(cut -d' ' -f1 <<<"$rows" | median)" "$(($(cut -d' ' -f1 <<<"$rows" | median) - 3000))" \
        "$(cut -d' ' -f2 <<<"$rows" | median)" "$(cut -d' ' -f3 <<<"$rows" | median)" \
        "$(cut -d' ' -f4 <<<"$rows" | median)" "$(cut -d' ' -f5 <<<"$rows" | median)" \
        "$(cut -d' ' -f6 <<<"$rows" | median)"
}

stop_monitors >/dev/null
router rc usb_service init >/dev/null
echo "USB hot-plug in the lab, median of $runs plug-unplug cycles per disk"
report "ext4, whole disk" "$(for _ in $(seq "$runs"); do plug_cycle sda 1 whole_disk; done)"
report "ext4, two partitions" \
    "$(for _ in $(seq "$runs"); do plug_cycle sdb 2 plug_partitioned_disk ext4:ONE ext4:TWO; done)"
report "NTFS (ntfs-3g), one partition" \
    "$(for _ in $(seq "$runs"); do plug_cycle sdc 1 plug_partitioned_disk ntfs:WIN; done)"
