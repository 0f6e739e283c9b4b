#!/usr/bin/env bash
# Boot-time figures of the router lab, measured and never asserted: `lab up` from a warm build, and
# with --cold from nothing (a fresh build tree, the compiler cache off), each split into set-up
# (packages, build, root file system) and the lab's own phases (hosts, boot of the router).
#
#   bench/lab_up.sh [--cold] [--runs N]        (as root)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
lab=$top/lab/lab
runs=3
cold=
while [ $# -gt 0 ]; do
    case "$1" in
        --cold) cold=1 ;;
        --runs) runs=$2; shift ;;
        *) echo "usage: $0 [--cold] [--runs N]" >&2; exit 2 ;;
    esac
    shift
done

# One `lab up`, its phases as "name seconds" lines, then the lab goes down again.
measure() {
    local name=$1 start end
    start=$(date +%s.%N)
    "$lab" --name "$name" up --quiet
    end=$(date +%s.%N)
    cat "${LAB_BUILD_DIR:-$top/build/release}/lab/run/$name/timings"
    awk -v a="$start" -v b="$end" 'BEGIN { printf "total %.2f\n", b - a }'
    "$lab" --name "$name" down >/dev/null
}

report() { # TITLE, then "name seconds" lines of several runs: the median of each phase
    local title=$1
    awk -v title="$title" '
        { v[$1] = v[$1] " " $2; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
        END {
            printf "%s:", title
            for (i = 1; i <= n; i++) {
                k = split(substr(v[order[i]], 2), x, " ")
                for (a = 1; a <= k; a++) for (b = a + 1; b <= k; b++) if (x[b] < x[a]) { t = x[a]; x[a] = x[b]; x[b] = t }
                printf "  %s %.2f s", order[i], x[int((k + 1) / 2)]
            }
            printf "\n"
        }'
}

"$lab" prepare >/dev/null 2>&1 || true
for i in $(seq "$runs"); do measure "bench-warm-$$"; done | report "lab up, warm build (median of $runs)"

if [ -n "$cold" ]; then
    scratch=$(mktemp -d /tmp/lab-bench.XXXXXX)
    trap 'LAB_BUILD_DIR=$scratch/release "$lab" down --all >/dev/null 2>&1; rm -rf "$scratch"' EXIT
    LAB_BUILD_DIR=$scratch/release CCACHE_DISABLE=1 measure "bench-cold-$$" | report "lab up from nothing"
fi
