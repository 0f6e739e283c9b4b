#!/usr/bin/env bash
# Figures of the address-conflict check in the router lab, measured and never asserted: what a WAN up
# spends in "rc_ip_assign_chk start" (which "rc wan up 1" runs first, and waits for), with the LAN
# clear of the ISP's subnet and with the LAN inside it, when the check moves the LAN and restarts the
# services of its address. For each case: the wall time of the check alone, of the whole "rc wan up 1",
# and the commands each ran (the command log's lines). Before each conflict run the stored LAN address
# and pool are put back inside the ISP's subnet. Each time is the median of the runs, taken inside the
# router by its uptime clock (10 ms steps); the pauses are the system's own (time factor 1).
#
#   bench/ip_assign_chk_lab.sh [--runs R]      (as root, after a release build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=one_option.sh
source "$top/bench/one_option.sh" runs 3 "$@"

# shellcheck source=lab_bench.sh
source "$top/bench/lab_bench.sh" ipchkbench

inside_isp_subnet="lan_ipaddr=100.64.0.254 dhcp_start_ip=100.64.0.200 dhcp_end_ip=100.64.0.220"
commands_of() { grep -c "^$1: " "$LAB_RUN/root/lab/log/commands" || true; }
all_commands() { wc -l <"$LAB_RUN/root/lab/log/commands"; }
lan_inside_isp_subnet() {
    local setting
    # shellcheck disable=SC2086
    for setting in $inside_isp_subnet; do router nvram set "$setting" >/dev/null; done
    router rm -f /tmp/lan_ip_auto_changed
}

stop_monitors >/dev/null
# shellcheck disable=SC2086
lan_group1 --firewall $inside_isp_subnet >/dev/null
wan1_dhcp_lease >/dev/null || { echo "no lease from the ISP" >&2; exit 1; }

# One run of CMD in the case: "ms check-commands all-commands".
measure() {
    local case=$1 check_before all_before ms
    shift
    [ "$case" = conflict ] && lan_inside_isp_subnet
    check_before=$(commands_of rc_ip_assign_chk)
    all_before=$(all_commands)
    ms=$(elapsed_ms "$@")
    echo "$ms $(($(commands_of rc_ip_assign_chk) - check_before)) $(($(all_commands) - all_before))"
}

echo "address-conflict check in the lab, median of $runs runs"
printf '%-12s %-28s %10s %16s %14s\n' "case" "what" "time (ms)" "check commands" "all commands"
# The conflict runs come first: the first one leaves the LAN clear of the ISP's subnet for the others.
for case in conflict none; do
    for what in "/usr/sbin/svcmux/rc_ip_assign_chk start" "rc wan up 1"; do
        # shellcheck disable=SC2086
        rows=$(for _ in $(seq "$runs"); do measure "$case" $what; done)
        printf '%-12s %-28s %10s %16s %14s\n' "$case" "${what#/usr/sbin/svcmux/}" \
            "$(cut -d' ' -f1 <<<"$rows" | median)" "$(cut -d' ' -f2 <<<"$rows" | median)" \
            "$(cut -d' ' -f3 <<<"$rows" | median)"
    done
done
