#!/usr/bin/env bash
# Figures of the LAN edge services' applets in the router lab, measured and never asserted: for each
# start (rc_upnp, rc_igmp, rc_sip_alg, rc_lltd, as the start sequence and the WAN up handler run them)
# the wall time of the applet itself, its commands included, and the largest resident set of the
# applet and what it ran (busybox time -v). Each figure is the median of the runs, timed inside the
# router by its uptime clock (10 ms steps). rc_upnp's start includes the stop's one-second wait.
#
#   bench/edge_services_lab.sh [--runs R]     (as root, after a release build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=one_option.sh
source "$top/bench/one_option.sh" runs 5 "$@"

# shellcheck source=lab_bench.sh
source "$top/bench/lab_bench.sh" edgebench

rss_kb() { router /bin/busybox time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }'; }

router_with_group1 || { echo "cannot set up the router" >&2; exit 1; }
router rc firewall init >/dev/null 2>&1
for pair in upnp_enable=1 upnp_adv_time=30 upnp_ttl=4 wan_ifname=eth3 lan_if=group1 enable_igmp=1 \
    dis_sip_alg=0 wifi_ap_mode=0; do
    router nvram set "$pair" >/dev/null
done

printf '%-22s %10s %12s\n' "applet" "time (ms)" "max RSS (kB)"
for applet in "rc_upnp start" "rc_igmp start" "rc_sip_alg start" "rc_lltd start"; do
    # shellcheck disable=SC2086
    set -- /usr/sbin/svcmux/$applet
    times=$(for _ in $(seq "$runs"); do elapsed_ms "$@"; done | median)
    sizes=$(for _ in $(seq "$runs"); do rss_kb "$@"; done | median)
    printf '%-22s %10s %12s\n' "$applet" "$times" "$sizes"
done
router /usr/sbin/svcmux/rc_upnp stop >/dev/null 2>&1
router /usr/sbin/svcmux/rc_igmp stop >/dev/null 2>&1
router /usr/sbin/svcmux/rc_lltd stop >/dev/null 2>&1
