#!/usr/bin/env bash
# Figures of the firewall in the router lab, measured and never asserted. For `rc firewall start` and
# for `rc firewall wan 1 up` on a NAT router with WAN 1 up: the iptables processes its script starts
# (one per line of /tmp/rule), the other commands the applet runs while it writes the script, its wall
# time, and the time the script itself runs (IPv4 forwarding is off for exactly that run); then, as
# the limit, the time iptables-restore --noflush takes to load the same rule set into empty tables.
# Each figure is the median of the runs, timed inside the router by its uptime clock (10 ms steps).
#
#   bench/firewall_lab.sh [--forwards N] [--blocked-macs M] [--keywords K] [--runs R]
#                                                         (as root, after a release build)
#
# --forwards N stores N enabled single-port TCP forwards to lan1 (port_forward_rules) first; they add
# lines only where port forwarding is built. --blocked-macs M turns the MAC block list on with M
# addresses (seven rules each) and --keywords K URL keyword blocking with K keywords (one keyword
# tool run each); `rc firewall group 1`, which rebuilds both, is then measured too.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=3
forwards=0
macs=0
keywords=0
while [ $# -gt 0 ]; do
    case "$1" in
        --forwards) forwards=$2; shift ;;
        --blocked-macs) macs=$2; shift ;;
        --keywords) keywords=$2; shift ;;
        --runs) runs=$2; shift ;;
        *) echo "usage: $0 [--forwards N] [--blocked-macs M] [--keywords K] [--runs R]" >&2; exit 2 ;;
    esac
    shift
done

# shellcheck source=lab_bench.sh
source "$top/bench/lab_bench.sh" fwbench

seconds() { awk -v ms="$1" 'BEGIN { printf "%.2f s", ms / 1000 }'; }
applet_commands() { grep -c '^rc_firewall: ' "$LAB_RUN/root/lab/log/commands" || true; }
iptables_host() { router /usr/sbin/xtables-nft-multi "$@"; }

router_with_group1 || { echo "cannot set up the router" >&2; exit 1; }
router ip link set eth3 up
wan1_lease >/dev/null || { echo "no lease from the ISP" >&2; exit 1; }
if [ "$forwards" -gt 0 ]; then
    list=
    for n in $(seq "$forwards"); do
        list+=$'1\x02'"pf$n"$'\x02TCP\x02'"$((20000 + n))"$'\x02'"$((20000 + n))"$'\x02192.168.1.10\x01'
    done
    router nvram set "port_forward_rules=${list%$'\x01'}" >/dev/null
fi
if [ "$macs" -gt 0 ]; then
    list=
    for n in $(seq "$macs"); do list+=$(printf '02:00:00:00:%02x:%02x;' $((n / 256)) $((n % 256))); done
    for setting in macblock_enable=1 block_state=1 "mac_block_list=${list%;}"; do
        router nvram set "$setting" >/dev/null
    done
fi
if [ "$keywords" -gt 0 ]; then
    list=
    for n in $(seq "$keywords"); do list+="keyword$n"$'\x01'; done
    router nvram set fw_block=1 >/dev/null
    router nvram set "fw_block_keyword=${list%$'\x01'}" >/dev/null
fi
router rc firewall init >/dev/null 2>&1
router rc firewall group 1 >/dev/null 2>&1
router rc wan up 1 >/dev/null 2>&1

# One run of `rc firewall ACTION...`: "wall_ms script_ms lines other_commands".
measure() {
    local before wall lines others script
    before=$(applet_commands)
    wall=$(elapsed_ms rc firewall "$@")
    others=$(($(applet_commands) - before - 1))  # less the run of /tmp/rule itself
    lines=$(router sh -c 'wc -l </tmp/rule')
    router cp /tmp/rule /tmp/rule.bench
    script=$(elapsed_ms sh /tmp/rule.bench)
    echo "$wall $script $lines $others"
}

# The rule set of start loaded by iptables-restore --noflush into emptied tables: milliseconds.
restore_ms() {
    router sh -c '/usr/sbin/xtables-nft-multi iptables-save >/tmp/rules.bench'
    for table in nat filter mangle; do
        iptables_host iptables -t "$table" -F
        iptables_host iptables -t "$table" -X
    done
    elapsed_ms sh -c '/usr/sbin/xtables-nft-multi iptables-restore --noflush </tmp/rules.bench'
}

report() { # TITLE, then "wall script lines others" lines
    local title=$1 rows
    rows=$(cat)
    printf '%s: %s iptables processes, %s other commands; wall %s, script (forwarding off) %s\n' "$title" \
        "$(cut -d' ' -f3 <<<"$rows" | median)" "$(cut -d' ' -f4 <<<"$rows" | median)" \
        "$(seconds "$(cut -d' ' -f1 <<<"$rows" | median)")" "$(seconds "$(cut -d' ' -f2 <<<"$rows" | median)")"
}

echo "firewall in the lab, $forwards port forwards, $macs blocked MACs, $keywords keywords, median of $runs runs"
for _ in $(seq "$runs"); do measure start; done | report "rc firewall start"
for _ in $(seq "$runs"); do measure group 1; done | report "rc firewall group 1"
for _ in $(seq "$runs"); do measure wan 1 up; done | report "rc firewall wan 1 up"
router rc firewall start >/dev/null 2>&1
restore=$(for _ in $(seq "$runs"); do restore_ms; done | median)
lines=$(router sh -c '/usr/sbin/xtables-nft-multi iptables-save | grep -c "^-A"')
echo "iptables-restore --noflush of the rule set of start ($lines rules): $(seconds "$restore")"
