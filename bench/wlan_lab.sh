#!/usr/bin/env bash
# Figures of the radios in the router lab, measured and never asserted: what "rc wlan start",
# "restart" and "stop", one radio off and on ("rc wlan 24g stop|start") and the schedule's turns
# ("rc wifi_sched stop|start", which wait for rc wlan's stop and leave its start running behind) take
# in wall time, once with the pauses as they are and once with them cut by the lab's time factor;
# the processes each starts (the pids the router's namespace handed out meanwhile, between two
# probes; the rc front end's own among them) and rc_wlan's peak memory (busybox time's maximum resident size). Both bands on, two SSIDs a
# band, WPA2; the start after boot, so the once-per-boot steps (the 2 s bring-up of a radio that is
# off, the EEPROM check) are not in the figures. Each figure is the median of the runs; times in the
# router by its uptime clock (10 ms steps).
#
#   bench/wlan_lab.sh [--runs R]            (as root, after a release build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=one_option.sh
source "$top/bench/one_option.sh" runs 3 "$@"

# shellcheck source=lab_bench.sh
source "$top/bench/lab_bench.sh" wlanbench

# "milliseconds processes" of CMD in the router under the time factor given.
measure() {
    local factor=$1
    shift
    # shellcheck disable=SC2016 # expanded in the router
    router env "SVCMUX_TIME_FACTOR=$factor" sh -c '
        sh -c "echo \$\$" >/tmp/bench.pid0; read a _ </proc/uptime
        "$@" >/dev/null 2>&1
        read b _ </proc/uptime; sh -c "echo \$\$" >/tmp/bench.pid1
        echo "$a $b $(cat /tmp/bench.pid0) $(cat /tmp/bench.pid1)"' - "$@" |
        awk '{ printf "%d %d\n", ($2 - $1) * 1000 + 0.5, $4 - $3 - 1 }'
}
peak_kb() { router /bin/busybox time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }'; }
# The schedule's start runs rc wlan restart in the background: a turn counts until it has ended.
radio_runs_ended() { ! router pidof rc_wlan >/dev/null; }

stop_monitors >/dev/null
router_with_group1 >/dev/null 2>&1 || { echo "cannot set up the router" >&2; exit 1; }
for ifname in ra1 rai1; do router ip tuntap add dev "$ifname" mode tap; done
for setting in ssidn=2 wifi_btn_on=1 wifi_if_on=1 wifi_if_on1=1 wifi_if_on2=1 wifi_if_on12=1 \
    wifi_wep_on=3 wifi_wep_on1=3 wifi_region=Europe wifi_region1=Europe; do
    router nvram set "$setting" >/dev/null
done
router rc wlan start >/dev/null 2>&1

printf '%-24s %16s %18s %10s\n' "step" "time (pauses)" "time (no pauses)" "processes"
for step in "rc wlan stop" "rc wlan start" "rc wlan restart" "rc wlan 24g stop" "rc wlan 24g start" \
    "rc wifi_sched stop" "rc wifi_sched start"; do
    rows=""
    for factor in 1 1000000; do
        for _ in $(seq "$runs"); do
            # shellcheck disable=SC2086 # one word per argument
            rows+="$factor $(measure "$factor" $step)"$'\n'
            wait_until 120 "the radio runs ended" radio_runs_ended >/dev/null
            # A turn of the schedule is undone for the next run.
            case "$step" in
                "rc wifi_sched stop") router nvram set wifi_if_on=1 >/dev/null ;;
                "rc wifi_sched start") router nvram set wifi_if_on=0 >/dev/null ;;
            esac
        done
    done
    with=$(awk '$1 == 1 { print $2 }' <<<"$rows" | median)
    without=$(awk '$1 != 1 { print $2 }' <<<"$rows" | median)
    processes=$(awk '$1 == 1 { print $3 }' <<<"$rows" | median)
    printf '%-24s %13d ms %15d ms %10d\n' "$step" "$with" "$without" "$processes"
    [ "$step" != "rc wifi_sched stop" ] || router nvram set wifi_if_on=0 >/dev/null
done
router nvram set wifi_if_on=1 >/dev/null

printf '%-24s %16s\n' "applet" "peak RSS (kB)"
for action in start stop; do
    peak=$(for _ in $(seq "$runs"); do peak_kb /usr/sbin/svcmux/rc_wlan "$action"; done | median)
    printf '%-24s %16s\n' "rc_wlan $action" "$peak"
done
