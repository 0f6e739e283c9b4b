#!/usr/bin/env bash
# Cost of the boot's polling monitors in the router lab, measured and never asserted. For each: the
# commands one poll runs (the service trace), the processes it starts (the router's process ids handed
# out meanwhile, so the few of other daemons in that time count too), the CPU time of the monitor and
# of what it ran (utime + stime + cutime + cstime) per poll and as an hour of polls at the real pace,
# and the monitor's resident memory at the end. Each monitor runs alone under the lab's time factor (a
# poll a second); CPU per poll does not depend on it. The commands a poll runs are the lab's (busybox,
# the led_app stand-in), not the board's.
#
#   wanlinkd   10 s polls, the DSL layer initialised (one "adslctl info" a poll, as the lab's boot
#              leaves it); the LAN ports without link (five up-time copies a poll), then all four linked
#   portledd    2 s polls; no LAN port linked, then four linked with switch traffic on each
#   webwatchd  60 s checks, the web server running
#
#   bench/monitor_polls.sh [--polls N]     (as root, after a release build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=one_option.sh
source "$top/bench/one_option.sh" polls 30 "$@"

# shellcheck source=lab_bench.sh
source "$top/bench/lab_bench.sh" monbench

# Lines of the service trace that the program ran, and those of them that mark one poll each.
ran() { grep -c "^$1: " "$LAB_RUN/root/lab/log/commands" || true; }
marks() { grep -c "^$1: $2\$" "$LAB_RUN/root/lab/log/commands" || true; }
marks_at_least() { [ "$(marks "$1" "$2")" -ge "$3" ]; }
# shellcheck source=router_procs.sh
source "$top/bench/router_procs.sh"
stopped() { [ -z "$(pid_of "$1")" ]; }

# measure LABEL PROGRAM PERIOD MARK: PROGRAM (path) alone under a time factor that makes its PERIOD
# seconds one, for $polls polls, each marked by one trace line MARK.
measure() {
    local label=$1 path=$2 period=$3 mark=$4 name=${2##*/} pid n0 t0 p0 c0 n1 t1 p1 c1 rss
    router killall "$name" >/dev/null 2>&1 || true
    wait_until 30 "no $name runs" stopped "$name" >/dev/null
    router_faster "$period" sh -c '"$1" </dev/null >/dev/null 2>&1 &' - "$path"
    # Past the start and the first poll, whose edges and first readings are not the steady state.
    n0=$(marks "$name" "$mark")
    wait_until 60 "$name polls" marks_at_least "$name" "$mark" $((n0 + 2)) >/dev/null
    pid=$(pid_of "$name")
    n0=$(marks "$name" "$mark")
    c0=$(ran "$name")
    t0=$(ticks "$pid")
    p0=$(last_pid)
    wait_until $((polls * 4 + 60)) "$polls polls" marks_at_least "$name" "$mark" $((n0 + polls)) >/dev/null
    n1=$(marks "$name" "$mark")
    c1=$(ran "$name")
    t1=$(ticks "$pid")
    p1=$(last_pid)
    rss=$(rss_kb "$pid")
    router killall "$name" >/dev/null 2>&1 || true
    awk -v l="$label" -v n=$((n1 - n0)) -v c=$((c1 - c0)) -v p=$((p1 - p0)) -v t=$((t1 - t0)) -v hz="$hz" \
        -v period="$period" -v rss="$rss" 'BEGIN {
        ms = t * 1000 / hz / n
        printf "%-46s %3d polls  %5.2f commands  %5.2f processes  %6.2f ms CPU a poll  %7.2f s CPU an hour  RSS %s kB\n",
            l, n, c / n, p / n, ms, ms * 3600 / period / 1000, rss
    }'
}

lan_ports() { router sh -c 'for i in 0 1 2 3; do echo "$1" >"/var/vendor/switch/port${i}_link"; done' - "$1"; }
switch_rx() { router sh -c 'printf "Rx Unicast : %s %s %s %s 0\n" "$1" "$1" "$1" "$1" >/var/vendor/proc/mt7621/esw_cnt' - "$1"; }

stop_monitors >/dev/null
router nv set wan dsl_init_ 1 1
copy_mark='/bin/cp -f /proc/uptime /tmp/lan_uptime'
dsl_mark='/usr/sbin/adslctl info 2>/dev/null'
printer_mark='/bin/cat /var/vendor/proc/printer_status > /tmp/portledd_printer_status 2>/dev/null'

lan_ports 0
switch_rx 0
measure "wanlinkd, LAN ports without link" /bin/wanlinkd 10 "$dsl_mark"
lan_ports 1
measure "wanlinkd, four LAN ports linked" /bin/wanlinkd 10 "$dsl_mark"
lan_ports 0
measure "portledd, no LAN port linked" /usr/sbin/portledd 2 "$printer_mark"
lan_ports 1
switch_rx 100
measure "portledd, four LAN ports linked, traffic" /usr/sbin/portledd 2 "$printer_mark"

lan_group1 >/dev/null
router rc httpd start >/dev/null 2>&1
measure "webwatchd, web server running" /sbin/webwatchd 60 /sbin/ps
