#!/usr/bin/env bash
# The router's boot in the lab, measured and never asserted: the time from rc_board_init to
# /tmp/bootup_finished (the init script's uptime at both), the CPU time of the boot's processes (the
# init script's `times` for its children), and how many of the commands the boot ran were this
# project's programs (the controller's applets, the front end, the store tools) or outside ones.
#
#   bench/boot_time.sh [--runs N]        (as root, after a release build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=one_option.sh
source "$top/bench/one_option.sh" runs 3 "$@"
# shellcheck source=bench_rootfs.sh
source "$top/bench/bench_rootfs.sh"
lab=$LAB

for i in $(seq "$runs"); do
    name=${LAB_NAME:-bench-boot-$$}-$i
    bench_lab_name "$name"
    "$lab" --name "$name" up --quiet --no-setup --factory
    run=$bench_build/lab/run/$name
    commands=$(sed -n 's|^[^ ]*: ||p' "$run/root/lab/log/commands")
    ours=$(grep -cE '^(/s?bin/|/usr/s?bin/)?rc |^/usr/sbin/svcmux/|^(/usr/sbin/)?(nvram|nv) |flash_erase ' <<<"$commands" || true)
    all=$(wc -l <<<"$commands")
    awk -v ours="$ours" -v all="$all" '
        NR == 1 { boot = $3 - $2 }
        NR == 3 { split($1, u, /[ms]/); split($2, s, /[ms]/); cpu_user = u[1] * 60 + u[2]; cpu_sys = s[1] * 60 + s[2] }
        END { printf "boot %.2f s  cpu user %.2f s sys %.2f s  commands %d (ours %d)\n", boot, cpu_user, cpu_sys, all, ours }' \
        "$run/root/lab/state/boot_times"
    "$lab" --name "$name" down >/dev/null
done
