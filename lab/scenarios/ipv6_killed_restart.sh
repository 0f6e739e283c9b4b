# An IPv6 restart killed once its stop has turned IPv6 off (a static WAN with a stateless LAN): the LAN
# side started before the next restart finds no link-local address on group1, no servers and no pool,
# and starts no dhcp6s on the empty file; the next whole restart serves the LAN again from a whole file.
source "$(dirname "$LAB")/lib/ipv6.sh"

needs_applets_and_configuration rc_ipv6
stop_monitors
router_with_group1

for setting in ip6_mode=static ip6_lan_mode=2 wan_l2_ifname=eth3 ip6_fix_wan_ipaddr=fd00:64::100 \
    ip6_fix_wan_plen=64 "ip6_fix_gw_ipaddr=$ISP6_ADDR" ip6_fix_lan_ipaddr=fd00:64:1:5::1 ip6_fix_lan_plen=64; do
    router nvram set "$setting" >/dev/null
done
dhcp6s_runs() { router pidof dhcp6s >/dev/null; }
no_dhcp6s() { ! dhcp6s_runs; }
ipv6_off() { [ "$(router cat /proc/sys/net/ipv6/conf/all/disable_ipv6)" = 1 ]; }
dns_line() { echo "option domain-name-servers $(lan_link_local);"; }

step "a whole restart serves the LAN's link-local address as DNS server"
router rc ipv6 restart >/dev/null 2>&1
wait_until 20 "dhcp6s runs" dhcp6s_runs
expect_eq "dhcp6s.conf names the LAN's link-local address" "$(dns_line)" "$(router cat /etc/dhcp6s.conf)"

step "a restart killed once its stop turned IPv6 off, then the LAN side started"
# The restart is watched from inside the router for at most 60 s (60000 looks 1 ms apart).
router sh -c 'rc ipv6 restart >/dev/null 2>&1 & p=$! n=0
    until [ "$(cat /proc/sys/net/ipv6/conf/all/disable_ipv6)" = 1 ] || [ $n -ge 60000 ]; do
        usleep 1000; n=$((n + 1)); done
    kill -9 $p; wait $p' 2>/dev/null
# A kill that lands a moment late finds IPv6 on again: the stop puts back what the killed run left.
router rc ipv6 stop >/dev/null 2>&1
expect_status "IPv6 is off, as the killed restart left it" 0 ipv6_off
router rc ipv6 lan6 start >/dev/null 2>&1
expect_eq "dhcp6s.conf is empty: nothing to serve" "" "$(router cat /etc/dhcp6s.conf)"
wait_until 20 "no dhcp6s runs on it (a killed one takes a moment to end)" no_dhcp6s
expect_match "the console says why" "dhcp6s.conf has nothing to serve, dhcp6s not started." "$(console_log)"

step "the next restart serves the LAN again"
router rc ipv6 restart >/dev/null 2>&1
wait_until 20 "dhcp6s runs" dhcp6s_runs
expect_eq "dhcp6s.conf names the LAN's link-local address" "$(dns_line)" "$(router cat /etc/dhcp6s.conf)"
router rc ipv6 stop >/dev/null 2>&1
wait_until 20 "no DHCPv6 daemon or radvd runs" no_ipv6_daemons
