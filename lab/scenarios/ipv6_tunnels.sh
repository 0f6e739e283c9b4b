# 6rd and 6to4 over the DHCP WAN: the commands, group1's address of the derived prefix, the undo file,
# /var/ip6dns, radvd.conf and dhcp6s.conf; lan1 forms its address from the 6rd prefix (not from a
# 2002: one); `rc wan down 1` withdraws the 6to4 prefix from the announcements.
source "$(dirname "$LAB")/lib/ipv6.sh"

needs_applets_and_configuration rc_ipv6
cannot_show "the tunnels themselves: this kernel has no sit, so the tunnel commands fail (\"No such device\") and no IPv6 crosses the WAN"
stop_monitors
router_with_group1
wan1_up_first

wan=$(router ip -4 -o addr show dev eth3 | awk '{ split($4, a, "/"); print a[1]; exit }')
[ -n "$wan" ] || fail "eth3 has no IPv4 address"
relay=$(on isp ip -4 -o addr show dev eth0 | awk '{ split($4, a, "/"); print a[1]; exit }')
IFS=. read -r w1 w2 w3 w4 <<<"$wan"
group1_mac=$(router cat /sys/class/net/group1/address)
group1_eui64=$(eui64 "$group1_mac")
compressed() { python3 -c 'import ipaddress, sys; print(ipaddress.IPv6Address(sys.argv[1]))' "$1"; }
upper() { tr a-f A-F <<<"$1"; }
full_eui64() {
    local g
    IFS=: read -r -a g <<<"$group1_eui64"
    printf '%04X:%04X:%04X:%04X' $((16#${g[0]})) $((16#${g[1]})) $((16#${g[2]})) $((16#${g[3]}))
}

# The last start's N commands: group1's address and those of the tunnel (a renewed WAN lease restarts
# IPv6 in the tunnel modes too, so there may have been more than one start).
start_commands() { command_log | grep -E "^/sbin/ifconfig group1 add |$1" | tail -n "$2"; }
console_says() { console_log | grep -qF -- "$1"; }
undo_and_dns_files() {
    expect_eq "the undo file" "$2" "$(router cat "$1")"
    expect_eq "the undo file is root's alone" "600 0" "$(router stat -c '%a %u' "$1")"
    expect_eq "/var/ip6dns" "2001:470:20::2
2620:0:ccd::2" "$(router cat /var/ip6dns)"
}
lan_side_files() {
    expect_status "Debian's radvd accepts the file" 0 router /usr/sbin/radvd --configtest -C /etc/radvd.conf
    expect_match "dhcp6s.conf gives the router's link-local address as DNS server" \
        "^option domain-name-servers fe80::$group1_eui64;" "$(router cat /etc/dhcp6s.conf)"
}
radvd_without_6to4_prefix() { router grep -q "^interface group1 {" /etc/radvd.conf && ! router grep -q E472 /etc/radvd.conf; }
lan1_globals() { on lan1 ip -6 -o addr show dev eth0 scope global; }

for setting in ip6_lan_mode=2 wan_l2_ifname=eth3 wan_ifname=eth3 ip6_ifid_enable=0; do
    router nvram set "$setting" >/dev/null
done

step "6rd: prefix fd00:6::/32, IPv4 mask length 0, the ISP's address as border relay; rc ipv6 restart"
for setting in ip6_mode=6rd ip6_custom_6rd=1 ip6_custom_6rd_wan_ipaddr=fd00:6:: ip6_custom_6rd_wan_plen=32 \
    ip6_custom_6rd_ip4masklen=0 "ip6_custom_6rd_wan_BRipaddr=$relay"; do
    router nvram set "$setting" >/dev/null
done
rd_prefix=$(printf 'fd00:6:%x:%x' $((w1 << 8 | w2)) $((w3 << 8 | w4)))
rd_lan=$rd_prefix:$group1_eui64
router rc ipv6 restart >/dev/null 2>&1
wait_until 20 "group1 has the 6rd address $rd_lan/64" has_address group1 "$rd_lan" 64
expect_eq "the 6rd commands of the last start" "/sbin/ifconfig group1 add $rd_lan/64
/sbin/Ip tunnel add tun6rd mode sit local $wan ttl 255
/sbin/Ip tunnel 6rd dev tun6rd 6rd-prefix fd00:6::/32
/sbin/Ip -6 addr add $rd_prefix::1/32 dev tun6rd
/sbin/Ip link set dev tun6rd up 
/sbin/Ip -6 route add ::/0 via ::$relay dev tun6rd metric 1" \
    "$(start_commands '^/sbin/Ip (tunnel (add|6rd)|-6 (addr|route) add|link set dev tun6rd up)' 6)"
undo_and_dns_files /tmp/ip6_stop_6rd "/sbin/ifconfig group1 del $rd_lan/64"
wait_until 30 "radvd announces the 6rd prefix" router grep -q "prefix $rd_prefix::/64 {" /etc/radvd.conf
expect_no_match "the 6rd block has no 6to4 base" "Base6to4Interface" "$(router cat /etc/radvd.conf)"
lan_side_files
wait_until 30 "lan1 has $rd_prefix:EUI-64/64" lan1_address_in "$rd_prefix:"
expect_no_match "lan1 has no 2002: address" " inet6 2002:" "$(lan1_globals)"

step "rc ipv6 stop: the 6rd address goes through the undo file"
router rc ipv6 stop >/dev/null 2>&1
expect_status "group1 has no 6rd address" 1 has_address group1 "$rd_lan" 64
expect_status "no undo file" 1 router test -e /tmp/ip6_stop_6rd

step "6to4 with the default relay; rc ipv6 restart"
router nvram set ip6_mode=6to4 >/dev/null
sixto4_w=$(printf '%02X%02X:%02X%02X' "$w1" "$w2" "$w3" "$w4")
sixto4_lan=2002:$sixto4_w:E472:$(full_eui64)/64
lan_ipv4=$(router ip -4 -o addr show dev group1 | awk '{ split($4, a, "/"); print a[1]; exit }')
router rc ipv6 restart >/dev/null 2>&1
wait_until 20 "group1 has the 6to4 address" has_address group1 "$(compressed "${sixto4_lan%/64}")" 64
expect_eq "the 6to4 commands of the last start" "/sbin/ifconfig group1 add $sixto4_lan
/sbin/ip tunnel add tun6to4 mode sit ttl 255 remote any local $wan
/sbin/ip tunnel 6rd dev tun6to4 6rd-prefix 2002::/16
/sbin/ip link set dev tun6to4 up 
/sbin/ip -6 addr add 2002:$sixto4_w::1/48 dev tun6to4
/sbin/ip -6 addr add ::127.0.0.1/96 dev tun6to4
/sbin/ip -6 addr add ::$lan_ipv4/96 dev tun6to4
/sbin/ip -6 route add 2000::/3 via ::192.88.99.1 dev tun6to4 metric 1" \
    "$(start_commands '^/sbin/ip (tunnel (add|6rd)|-6 (addr|route) add|link set dev tun6to4 up)' 8)"
undo_and_dns_files /tmp/ip6_stop_6to4 "/sbin/ifconfig group1 del $sixto4_lan"
wait_until 30 "radvd announces the 6to4 prefix on eth3's address" router grep -q "Base6to4Interface eth3;" /etc/radvd.conf
lan_side_files

step "rc wan down 1 withdraws the 6to4 prefix"
router rc wan down 1 >/dev/null 2>&1
wait_until 20 "radvd.conf has no 6to4 prefix" radvd_without_6to4_prefix
wait_until 20 "radvd runs again" router pidof radvd
router rc ipv6 stop >/dev/null 2>&1
expect_status "group1 has no 6to4 address" 1 has_address group1 "$(compressed "${sixto4_lan%/64}")" 64
