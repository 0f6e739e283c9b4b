#!/usr/bin/env bash
# What the idle updater daemons cost in the router lab, measured and never asserted: the CPU time of
# the daemon and of what it ran (utime + stime + cutime + cstime) per period and as one lab-day of
# periods, the processes it starts, and its resident memory at the end. Each runs alone under the
# lab's time factor.
#
#   reachmon   a 600 s period (two "ping -c 3" through the shell and four volatile-store accesses),
#              144 a day, the gateway and the public host (the ISP) answering
#   fwautoupd  waiting for its drawn time: a look at the clock every 30 s, 2880 a day
#
#   bench/agents_idle_lab.sh [--periods N]     (as root, after a release build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=one_option.sh
source "$top/bench/one_option.sh" periods 20 "$@"
# shellcheck source=lab_bench.sh
source "$top/bench/lab_bench.sh" agentbench

# shellcheck source=router_procs.sh
source "$top/bench/router_procs.sh"
pings() { command_log reachmon | grep -c '^/bin/ping ' || true; }
looks() { console_log | grep -c '^upgrade time ' || true; }
at_least() { [ "$("$1")" -ge "$2" ]; }

# report LABEL PID PERIODS_A_DAY N TICKS PROCESSES
report() {
    awk -v l="$1" -v n="$4" -v t="$5" -v p="$6" -v day="$3" -v hz="$hz" -v rss="$(rss_kb "$2")" 'BEGIN {
        ms = t * 1000 / hz / n
        printf "%-34s %4d periods  %5.2f processes  %6.3f ms CPU a period  %7.2f s CPU a lab-day  RSS %s kB\n",
            l, n, p / n, ms, ms * day / 1000, rss
    }'
}

# measure LABEL NAME PERIODS_A_DAY COUNTER PER_PERIOD: the running daemon NAME over $periods periods,
# each adding PER_PERIOD to COUNTER.
measure() {
    local label=$1 name=$2 day=$3 counter=$4 per=$5 pid n0 t0 p0
    wait_until 60 "$name runs" at_least "$counter" $(($("$counter") + per)) >/dev/null
    pid=$(pid_of "$name")
    n0=$("$counter")
    t0=$(ticks "$pid")
    p0=$(last_pid)
    wait_until $((periods * 30 + 60)) "$periods periods of $name" at_least "$counter" $((n0 + periods * per)) >/dev/null
    report "$label" "$pid" "$day" $((($("$counter") - n0) / per)) $(($(ticks "$pid") - t0)) $(($(last_pid) - p0))
    router killall "$name" >/dev/null 2>&1 || true
}

stop_monitors >/dev/null
wan1_lease >/dev/null
router ip route replace default via 100.64.0.1 dev eth3
router_faster 600 sh -c '/usr/sbin/reachmon </dev/null >/dev/null 2>&1 &'
measure "reachmon, gateway and host answering" reachmon 144 pings 2

router nvram set tc_auto_update_enable_2=Y >/dev/null
# The clock starts at noon, far from the drawn time (01:00 to 03:59).
noon=$(date -u -d 'today 12:00:00' +%s)
router sh -c 'echo UTC0 >/etc/TZ'
router env SVCMUX_TIME_FACTOR=300 "SVCMUX_TIME_START=$noon" sh -c '/usr/sbin/fwautoupd </dev/null >/dev/null 2>&1 &'
periods=$((periods * 10)) measure "fwautoupd, waiting for its time" fwautoupd 2880 looks 1
