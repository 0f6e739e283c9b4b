#!/usr/bin/env bash
# Figures of the web-server watchdog in the router lab, measured and never asserted: the processes
# one check starts (the router's process ids handed out during the checks, so the few of other
# daemons in that time count too) and the CPU time of the watchdog and of what it ran, per check and
# as an hour of checks at the real pace (60 a hour). The watchdog runs under the lab's time factor
# (a check a second); CPU per check does not depend on it. The web server runs all along.
#
#   bench/webwatchd_lab.sh [--checks N]     (as root, after a release build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
checks=30
while [ $# -gt 0 ]; do
    case "$1" in
        --checks) checks=$2; shift ;;
        *) echo "usage: $0 [--checks N]" >&2; exit 2 ;;
    esac
    shift
done

export LAB="$top/lab/lab" LAB_NAME="wwbench-$$"
export LAB_RUN="${LAB_BUILD_DIR:-$top/build/release}/lab/run/$LAB_NAME"
trap '"$LAB" --name "$LAB_NAME" down >/dev/null 2>&1' EXIT
"$LAB" prepare >/dev/null 2>&1 || true
"$LAB" --name "$LAB_NAME" up --no-setup --quiet
# shellcheck source=../lab/lib/scenario.sh
source "$top/lab/lib/scenario.sh"

ps_runs() { grep -c '^webwatchd: /sbin/ps$' "$LAB_RUN/root/lab/log/commands" || true; }
# utime + stime + cutime + cstime of the process, in clock ticks.
ticks() { router sh -c 'cut -d" " -f14-17 "/proc/$1/stat"' - "$1" | awk '{ print $1 + $2 + $3 + $4 }'; }
last_pid() { router cat /proc/sys/kernel/ns_last_pid; }
runs_at_least() { [ "$(ps_runs)" -ge "$1" ]; }

lan_group1 >/dev/null
router rc httpd start >/dev/null 2>&1
router killall webwatchd >/dev/null 2>&1 || true
router_faster 60 sh -c '/sbin/webwatchd </dev/null >/dev/null 2>&1 &'
wait_until 20 "the watchdog checks" runs_at_least $(($(ps_runs) + 1)) >/dev/null
pid=$(router sh -c 'for f in /proc/[0-9]*/comm; do [ "$(cat "$f")" = webwatchd ] && { p=${f#/proc/}; echo "${p%/comm}"; }; done; true' | head -n 1)

start_runs=$(ps_runs)
start_ticks=$(ticks "$pid")
start_pid=$(last_pid)
wait_until $((checks * 3 + 30)) "$checks checks" runs_at_least $((start_runs + checks)) >/dev/null
end_runs=$(ps_runs)
end_ticks=$(ticks "$pid")
end_pid=$(last_pid)
hz=$(getconf CLK_TCK)
awk -v n=$((end_runs - start_runs)) -v pids=$((end_pid - start_pid)) -v t=$((end_ticks - start_ticks)) -v hz="$hz" 'BEGIN {
    printf "checks measured:            %d\n", n
    printf "processes per check:        %.2f (process ids handed out in the router per check)\n", pids / n
    printf "CPU per check:              %.2f ms (watchdog and its children)\n", t * 1000 / hz / n
    printf "CPU per hour (60 checks):   %.1f ms\n", t * 1000 / hz / n * 60
}'
