# A benchmark's own lab, sourced by bench/*_lab.sh with its lab name's prefix as the argument (and
# $top set): the router booted from the factory defaults, the lab taken down whatever happens, and the
# scenario helpers (lab/lib/scenario.sh) at hand.
# It boots the existing build as bench_rootfs.sh says, beside labs that are up, under LAB_NAME
# (default the prefix and the benchmark's process id), never the name of a lab that is up.
# shellcheck source=bench_rootfs.sh
source "$top/bench/bench_rootfs.sh"
export LAB_NAME="${LAB_NAME:-$1-$$}"
bench_lab_name "$LAB_NAME"
export LAB_RUN="$bench_build/lab/run/$LAB_NAME"
trap '"$LAB" --name "$LAB_NAME" down >/dev/null 2>&1' EXIT
"$LAB" --name "$LAB_NAME" up --no-setup --quiet --factory
# shellcheck source=../lab/lib/scenario.sh
source "$top/lab/lib/scenario.sh"

# PROGRAM [ARGS...] run in the router, its VmHWM sampled every 10 ms: "wall_ms peak_kB", the wall time
# by the router's uptime clock (10 ms steps) and the last reading before it ends.
router_peak() {
    # shellcheck disable=SC2016 # expanded in the router
    router sh -c 'read a _ </proc/uptime
        "$@" >/dev/null 2>&1 &
        pid=$! peak=0
        while line=$(grep VmHWM /proc/$pid/status 2>/dev/null); do
            set -- $line; peak=$2; usleep 10000
        done
        wait $pid; read b _ </proc/uptime
        echo "$a $b $peak"' - "$@" | awk '{ printf "%d %d\n", ($2 - $1) * 1000 + 0.5, $3 }'
}
# Milliseconds that CMD takes in the router, its output dropped, by the router's uptime clock (10 ms
# steps).
elapsed_ms() {
    router sh -c 'read a _ </proc/uptime; "$@" >/dev/null 2>&1; read b _ </proc/uptime; echo "$a $b"' - "$@" |
        awk '{ printf "%d\n", ($2 - $1) * 1000 + 0.5 }'
}
# The middle one of the numbers read, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
