#!/usr/bin/env bash
# Figures of IPv6 in the router lab, measured and never asserted. With ip6_mode dhcp against the ISP
# host's Debian dhcp6s (lab/lib/ipv6.sh):
# - `rc ipv6 restart`: its wall time, rc_ipv6's peak RSS (VmHWM, the last reading before it ends), the
#   commands the IPv6 applets ran until lan1 has an address again, and the time until then (lan1's
#   global addresses removed before each run; lan1 solicits an announcement every 0.5 s);
# - `rc ipv6 firewall6 restart` (one ip6tables process per rule) against ip6tables-restore of the same
#   rules into emptied tables.
# Each figure is the median of the runs; times in the router by its uptime clock (10 ms steps), the
# time until lan1's address by the machine's clock.
#
#   bench/ipv6_lab.sh [--runs R]          (as root, after a release build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=one_option.sh
source "$top/bench/one_option.sh" runs 5 "$@"

# shellcheck source=lab_bench.sh
source "$top/bench/lab_bench.sh" v6bench
# shellcheck source=../lab/lib/ipv6.sh
source "$top/lab/lib/ipv6.sh"

seconds() { awk -v ms="$1" 'BEGIN { printf "%.2f s", ms / 1000 }'; }
ipv6_commands() { grep -c '^rc_ipv6: ' "$LAB_RUN/root/lab/log/commands" || true; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

stop_monitors >/dev/null
router_with_group1 >/dev/null 2>&1 || true
wan1_up_first >/dev/null
isp6_up fd00:64:1:1::/64 >/dev/null
for setting in ip6_mode=dhcp ip6_lan_mode=2 wan_l2_ifname=eth3; do router nvram set "$setting" >/dev/null; done


# One run: "wall_ms peak_kB commands until_lan1_ms".
measure_restart() {
    local before start timed until
    on lan1 ip -6 addr flush dev eth0 scope global
    before=$(ipv6_commands)
    start=$(now_ms)
    timed=$(router_peak /usr/sbin/svcmux/rc_ipv6 restart)
    wait_until 120 "lan1 has an address" lan1_address_in fd00:64:1:1: >/dev/null
    until=$(($(now_ms) - start))
    echo "$timed $(($(ipv6_commands) - before)) $until"
}

restore_ms() {
    router sh -c '/usr/sbin/xtables-nft-multi ip6tables-save >/tmp/rules6.bench'
    router sh -c 'for t in filter mangle; do /usr/sbin/ip6tables -t $t -F; /usr/sbin/ip6tables -t $t -X; done'
    elapsed_ms sh -c '/usr/sbin/xtables-nft-multi ip6tables-restore </tmp/rules6.bench'
}

echo "IPv6 in the lab (ip6_mode dhcp, stateless LAN), median of $runs runs"
rows=$(for _ in $(seq "$runs"); do measure_restart; done)
printf 'rc ipv6 restart: wall %s, rc_ipv6 peak RSS %s kB; until lan1 has an address %s, %s commands of the IPv6 applets\n' \
    "$(seconds "$(cut -d' ' -f1 <<<"$rows" | median)")" "$(cut -d' ' -f2 <<<"$rows" | median)" \
    "$(seconds "$(cut -d' ' -f4 <<<"$rows" | median)")" "$(cut -d' ' -f3 <<<"$rows" | median)"
fw=$(for _ in $(seq "$runs"); do elapsed_ms rc ipv6 firewall6 restart; done | median)
rules=$(router sh -c 'grep -c "^ip6tables " /tmp/rules6')
echo "rc ipv6 firewall6 restart ($rules ip6tables processes): $(seconds "$fw")"
restore=$(for _ in $(seq "$runs"); do
    router rc ipv6 firewall6 restart >/dev/null 2>&1
    restore_ms
done | median)
echo "ip6tables-restore of the same rules: $(seconds "$restore")"
