# The stateless IPv6 WAN: eth3 takes its address from the ISP's router advertisement (Debian's radvd),
# the WAN's address daemon is started on it, and `rc ipv6 stateless start` runs the prefix-only client
# (rapid commit) against the ISP's Debian dhcp6s; the delegated /64 reaches lan1 through radvd and
# lan1 reaches the ISP. Stop leaves no daemon. The prefix-only start writes no identity file: the
# client uses the one an earlier full start left (without one, Debian's client makes a DUID of its own,
# which the ISP's host entry does not know), so a DHCPv6 start comes first.
source "$(dirname "$LAB")/lib/ipv6.sh"

needs_applets_and_configuration rc_ipv6
stop_monitors
router_with_group1

wan1_up_first
eth3_eui64=$(eui64 "$(router_mac)")
group1_eui64=$(eui64 "$(router cat /sys/class/net/group1/address)")

step "the ISP: Debian's radvd and dhcp6s, delegating fd00:64:1:7::/64 to the router's DUID"
isp6_up fd00:64:1:7::/64

step "an earlier full DHCPv6 start leaves the identity file"
for setting in ip6_mode=dhcp ip6_lan_mode=2 wan_l2_ifname=eth3; do router nvram set "$setting" >/dev/null; done
router rc ipv6 restart >/dev/null 2>&1
wait_until 60 "the full client got the prefix" has_address group1 "fd00:64:1:7:$group1_eui64" 64
router rc ipv6 stop >/dev/null 2>&1
wait_until 20 "no DHCPv6 daemon or radvd runs" no_ipv6_daemons
expect_status "the identity file stays" 0 router test -s /var/dhcp6c_duid

step "ip6_mode stateless, rc ipv6 restart: eth3 takes the ISP's announced prefix"
router nvram set ip6_mode=stateless >/dev/null
router rc ipv6 restart >/dev/null 2>&1
wait_until 60 "eth3 has fd00:64::EUI-64/64 from the announcement" has_address eth3 "fd00:64::$eth3_eui64" 64
expect_eq "the WAN takes prefix information" 1 "$(router cat /proc/sys/net/ipv6/conf/eth3/accept_ra_pinfo)"
expect_match "the WAN's address daemon runs on eth3" "^/usr/sbin/ip6_autod eth3$" "$(standin_log)"
expect_eq "one address daemon runs" 1 "$(processes_named ip6_autod)"
expect_eq "no DHCPv6 client runs before the stateless action" "" "$(router pidof dhcp6c)"
wait_until 30 "the router's IPv6 default route is the ISP's" router sh -c 'ip -6 route show default | grep -q "via fe80::"'

step "rc ipv6 stateless start: the prefix-only client"
router rc ipv6 stateless start >/dev/null 2>&1
expect_match "the client asks for a prefix with rapid commit" "^	send ia-pd 11, rapid-commit;" \
    "$(router cat /etc/dhcp6c.conf)"
delegated_to_lan fd00:64:1:7
expect_no_match "no address was asked for" " inet6 $ISP6_ROUTER_ADDR/128 " "$(router ip -6 -o addr show dev eth3)"
wait_until 30 "radvd announces the prefix" router grep -q "prefix fd00:64:1:7::/64 {" /etc/radvd.conf
wait_until 30 "lan1 has fd00:64:1:7::EUI-64/64" lan1_address_in fd00:64:1:7:
wait_until 10 "lan1's default route is the router's link-local address" lan1_default_via_router
wait_until 20 "lan1 pings the ISP over IPv6" on lan1 ping -6 -c1 -W1 -I "fd00:64:1:7:$(eui64 "$(lan1_mac)")" "$ISP6_ADDR"

no_address_daemon() { [ "$(processes_named ip6_autod)" = 0 ]; }

step "rc ipv6 stop"
router rc ipv6 stop >/dev/null 2>&1
wait_until 20 "no DHCPv6 daemon or radvd runs" no_ipv6_daemons
wait_until 10 "no address daemon runs" no_address_daemon
expect_eq "no IPv6 default route" "" "$(router ip -6 route show default)"
