# The static IPv6 WAN: fixed addresses on eth3 and group1 and a default route via the ISP's address;
# radvd announces the fixed LAN prefix, lan1 forms an address from it and reaches the ISP; stop takes
# everything back through the undo file. A gateway that carries a command runs nothing and leaves no
# undo file.
source "$(dirname "$LAB")/lib/ipv6.sh"

needs_applets_and_configuration rc_ipv6
stop_monitors
router_with_group1

WAN6=fd00:64::100
LAN6=fd00:64:1:5::1

static_config() {
    local setting
    for setting in ip6_mode=static ip6_lan_mode=2 wan_l2_ifname=eth3 "ip6_fix_wan_ipaddr=$WAN6" \
        ip6_fix_wan_plen=64 "ip6_fix_gw_ipaddr=$ISP6_ADDR" "ip6_fix_lan_ipaddr=$LAN6" ip6_fix_lan_plen=64 \
        ip6_fix_dns1=fd00:64::53 ip6_fix_dns2=; do
        router nvram set "$setting" >/dev/null
    done
}

has_default_via() { router ip -6 route show default | grep -q "^default via $1 dev eth3"; }
no_default_route() { [ -z "$(router ip -6 route show default)" ]; }
static_commands() { command_log | grep -E '^/sbin/ifconfig (eth3|group1) add |^/sbin/ip -6 route add default '; }
console_says() { console_log | grep -qF -- "$1"; }
no_address() { ! router ip -6 -o addr show dev "$1" | grep -q " inet6 $2/"; }

step "the ISP: its address on the link and the router's LAN prefix routed through the router"
on isp sysctl -qw net.ipv6.conf.eth0.accept_ra=0
on isp ip -6 addr add "$ISP6_ADDR/64" dev eth0 nodad
on isp ip -6 route replace fd00:64:1:5::/64 via "$WAN6" dev eth0

step "ip6_mode static, rc ipv6 restart"
static_config
router rc ipv6 restart >/dev/null 2>&1
wait_until 20 "eth3 has $WAN6/64" has_address eth3 "$WAN6" 64
wait_until 20 "group1 has $LAN6/64" has_address group1 "$LAN6" 64
wait_until 20 "the default route goes via the ISP's address on eth3" has_default_via "$ISP6_ADDR"
expect_eq "the commands" "/sbin/ifconfig eth3 add $WAN6/64
/sbin/ifconfig group1 add $LAN6/64
/sbin/ip -6 route add default via $ISP6_ADDR dev eth3 metric 1" "$(static_commands)"
expect_eq "the undo file" "/sbin/ifconfig eth3 del $WAN6/64
/sbin/ifconfig group1 del $LAN6/64
/sbin/ip -6 route del default via $ISP6_ADDR" "$(router cat /tmp/ip6_stop_static)"
expect_eq "the undo file is root's alone" "600 0" "$(router stat -c '%a %u' /tmp/ip6_stop_static)"
wait_until 30 "radvd announces the fixed prefix" router grep -q "prefix fd00:64:1:5::/64 {" /etc/radvd.conf

step "lan1 forms an address from the router's announcement and reaches the ISP"
wait_until 30 "lan1 has fd00:64:1:5::EUI-64/64" lan1_address_in fd00:64:1:5:
wait_until 10 "lan1's default route is the router's link-local address" lan1_default_via_router
wait_until 20 "lan1 pings the ISP over IPv6" on lan1 ping -6 -c1 -W1 -I "fd00:64:1:5:$(eui64 "$(lan1_mac)")" "$ISP6_ADDR"

step "rc ipv6 stop leaves nothing"
router rc ipv6 stop >/dev/null 2>&1
wait_until 20 "no DHCPv6 daemon or radvd runs" no_ipv6_daemons
expect_status "eth3 has no static address" 0 no_address eth3 "$WAN6"
expect_status "group1 has no static address" 0 no_address group1 "$LAN6"
expect_status "no IPv6 default route" 0 no_default_route
expect_status "no undo file" 1 router test -e /tmp/ip6_stop_static

step "a gateway that carries a command: refused, nothing run, no undo file"
router nvram set "ip6_fix_gw_ipaddr=fd00::1;reboot" >/dev/null
router rc ipv6 restart >/dev/null 2>&1
wait_until 20 "the console says the gateway was refused" console_says "fixed_gw_ipaddr <fd00::1;reboot> refused"
expect_status "eth3 has no static address" 0 no_address eth3 "$WAN6"
expect_status "group1 has no static address" 0 no_address group1 "$LAN6"
expect_status "no undo file" 1 router test -e /tmp/ip6_stop_static
expect_no_match "no command names the gateway" "fd00::1;reboot" "$(command_log)"
expect_eq "no static command since the stop" 3 "$(static_commands | wc -l)"
