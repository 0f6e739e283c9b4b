#!/usr/bin/env bash
# Figures of QoS and the traffic meter in the router lab, measured and never asserted: what
# "rc qos start", "rc qos stop" and the meter's "rc traffic_meter wan 1 up" and "... down" (the steps
# they add to a WAN up and down) take in wall time and in commands run, once with their pauses as
# they are and once with the pauses cut by the lab's time factor. QoS is on with bandwidth control;
# the meter is off, so its up takes the meter-off path with its pauses. Each time is the median of the
# runs, taken inside the router by its uptime clock (10 ms steps).
#
#   bench/qos_lab.sh [--runs R]                (as root, after a release build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=one_option.sh
source "$top/bench/one_option.sh" runs 3 "$@"

# shellcheck source=lab_bench.sh
source "$top/bench/lab_bench.sh" qosbench

commands() { wc -l <"$LAB_RUN/root/lab/log/commands"; }

stop_monitors >/dev/null
router_with_group1 || { echo "cannot set up the router" >&2; exit 1; }
for setting in qos_enable=1 bwcontrol_enable=1 qos_uplink_rate=10 qos_rate_unit=M tm_enable=0 default_wan=1; do
    router nvram set "$setting" >/dev/null
done
router ip link set eth3 up

printf '%-34s %18s %18s %10s\n' "step" "time (pauses)" "time (no pauses)" "commands"
for step in "rc qos start" "rc qos stop" "rc traffic_meter wan 1 up" "rc traffic_meter wan 1 down"; do
    before=$(commands)
    router $step >/dev/null 2>&1
    count=$(($(commands) - before))
    with=$(for _ in $(seq "$runs"); do elapsed_ms env SVCMUX_TIME_FACTOR=1 $step; done | median)
    without=$(for _ in $(seq "$runs"); do elapsed_ms env SVCMUX_TIME_FACTOR=1000000 $step; done | median)
    printf '%-34s %15d ms %15d ms %10d\n' "$step" "$with" "$without" "$count"
done
