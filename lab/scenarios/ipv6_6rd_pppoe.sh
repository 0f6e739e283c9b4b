# 6rd over a PPPoE WAN: the IPv4 address is on ppp1 (the key wan_ifname), not on the Ethernet device
# eth3; the tunnel starts from ppp1's address, group1 gets the address of the prefix that address
# gives, and radvd announces that same prefix to lan1.
source "$(dirname "$LAB")/lib/ipv6.sh"

needs_applets_and_configuration rc_ipv6 rc_wan
cannot_show "PPP: this kernel has no PPP support; the lab's pppd stand-in makes ppp1 on a TUN device"
cannot_show "the tunnel itself: this kernel has no sit, so the tunnel commands fail (\"No such device\")"
stop_monitors
router_with_group1

step "WAN 1 an always-on PPPoE connection; rc wan restart"
for setting in wan_wanAcType=Ethernet wan_mode=pppoe wan_enable=1 wan_mtu=1492 wan_dod=1 pppoe_idle=0 \
    pppoe_username=lab pppoe_password=lab-secret; do
    router nvram set "$setting" >/dev/null
done
router ip link set eth3 up
router rc wan restart >/dev/null 2>&1
wait_until 20 "WAN 1 comes up through pppd's ip-up" wan1_is_up
expect_eq "wan_ifname" ppp1 "$(router nvram get wan_ifname)"
wan=$(router ip -4 -o addr show dev ppp1 | awk '{ split($4, a, "/"); print a[1]; exit }')
[ -n "$wan" ] || fail "ppp1 has no IPv4 address"
expect_eq "eth3 has no IPv4 address" "" "$(router ip -4 -o addr show dev eth3)"
IFS=. read -r w1 w2 w3 w4 <<<"$wan"
rd_prefix=$(printf 'fd00:6:%x:%x' $((w1 << 8 | w2)) $((w3 << 8 | w4)))
rd_lan=$rd_prefix:$(eui64 "$(router cat /sys/class/net/group1/address)")

step "6rd: prefix fd00:6::/32, IPv4 mask length 0; rc ipv6 restart"
for setting in ip6_mode=6rd ip6_lan_mode=2 wan_l2_ifname=eth3 ip6_ifid_enable=0 ip6_custom_6rd=1 \
    ip6_custom_6rd_wan_ipaddr=fd00:6:: ip6_custom_6rd_wan_plen=32 ip6_custom_6rd_ip4masklen=0 \
    ip6_custom_6rd_wan_BRipaddr=10.64.1.1; do
    router nvram set "$setting" >/dev/null
done
router rc ipv6 restart >/dev/null 2>&1
wait_until 20 "group1 has the 6rd address $rd_lan/64 of ppp1's address" has_address group1 "$rd_lan" 64
expect_eq "the tunnel starts from ppp1's address" "/sbin/Ip tunnel add tun6rd mode sit local $wan ttl 255" \
    "$(command_log | grep -E '^/sbin/Ip tunnel add ' | tail -n 1)"
expect_eq "the undo file" "/sbin/ifconfig group1 del $rd_lan/64" "$(router cat /tmp/ip6_stop_6rd)"
wait_until 30 "radvd announces the same prefix" router grep -q "prefix $rd_prefix::/64 {" /etc/radvd.conf
wait_until 30 "lan1 has $rd_prefix:EUI-64/64" lan1_address_in "$rd_prefix:"

step "rc ipv6 stop, rc wan stop"
router rc ipv6 stop >/dev/null 2>&1
expect_status "group1 has no 6rd address" 1 has_address group1 "$rd_lan" 64
expect_status "no undo file" 1 router test -e /tmp/ip6_stop_6rd
router rc wan stop >/dev/null 2>&1
wait_until_eq 30 "no pppd_1 runs" 0 processes_named pppd_1
