# IPv6 over DHCPv6 with prefix delegation, against the ISP's real Debian dhcp6s and radvd: the WAN's
# client (Debian's dhcp6c behind the lab's translation) takes an address and a /64 for the LAN bridge,
# the event script hands the prefix to the LAN side, radvd announces it and lan1 forms an address from
# the announcement and reaches the ISP through the router; the IPv6 firewall lets only that through;
# stop leaves nothing; a recycled pid survives a start; hostile values inject nothing; AP mode touches
# nothing. The LAN's DHCPv6 server and prefix changes: ipv6_prefix_change.sh.
source "$(dirname "$LAB")/lib/ipv6.sh"

needs_applets_and_configuration rc_ipv6
cannot_show "the information-only DHCPv6 instance's answer: Debian's client gets none while the full client holds the client port (the servers come with the full client's reply)"
stop_monitors
router_with_group1

console_count() { console_log | grep -c "$1"; }

wan1_up_first
eth3_eui64=$(eui64 "$(router_mac)")
lan1_eui64=$(eui64 "$(lan1_mac)")

step "the ISP: Debian's radvd and dhcp6s, delegating fd00:64:1:1::/64 to the router's DUID"
isp6_up fd00:64:1:1::/64

step "ip6_mode dhcp with a stateless LAN, rc wan restart"
for setting in ip6_mode=dhcp ip6_lan_mode=2 wan_l2_ifname=eth3 fw_response_ping=0 ipv6_dhcpc_no_na=0; do
    router nvram set "$setting" >/dev/null
done
router rc wan restart >/dev/null 2>&1
delegated_to_lan fd00:64:1:1
expect_match "eth3 has the ISP's address for the router" " inet6 $ISP6_ROUTER_ADDR/128 " "$(router ip -6 -o addr show dev eth3)"
expect_eq "the WAN's DNS server" "$ISP6_ADDR" "$(router cat /var/ip6dns)"
expect_eq "the ISP's SIP server" "$ISP6_ADDR" "$(router cat /var/ip6sip)"
expect_eq "the ISP's NTP server" "$ISP6_ADDR" "$(router cat /var/ip6ntp)"
expect_match "the client's identity is the WAN's MAC without a type" "^$(router_mac | tr -d :)\$" \
    "$(router sh -c 'od -An -tx1 /var/lib/dhcpv6/dhcp6c_duid | tr -d " \n" | cut -c5-')"
wait_until 30 "radvd announces the prefix" router grep -q "prefix fd00:64:1:1::/64 {" /etc/radvd.conf
expect_status "Debian's radvd accepts the file" 0 router /usr/sbin/radvd --configtest -C /etc/radvd.conf

step "lan1 forms an address from the router's announcement and reaches the ISP"
wait_until 30 "lan1 has fd00:64:1:1::EUI-64/64" lan1_address_in fd00:64:1:1:
wait_until 10 "lan1's default route is the router's link-local address" lan1_default_via_router
lan1_addr=fd00:64:1:1:$lan1_eui64
wait_until 20 "lan1 pings the ISP over IPv6" on lan1 ping -6 -c1 -W1 -I "$lan1_addr" "$ISP6_ADDR"

step "the firewall: no echo from the ISP to lan1, none to the router unless fw_response_ping is 1"
expect_status "the ISP's echo to lan1 is dropped" 1 on isp ping -6 -c2 -W1 "$lan1_addr"
expect_status "the router does not answer the ISP's ping" 1 on isp ping -6 -c2 -W1 "$ISP6_ROUTER_ADDR"
router nvram set fw_response_ping=1 >/dev/null
router rc ipv6 firewall6 restart >/dev/null 2>&1
wait_until 20 "with fw_response_ping 1 the router answers" on isp ping -6 -c1 -W1 "$ISP6_ROUTER_ADDR"
failed=$(router sh -c 'sed -n "s/^ip6tables \(.*\) -A \(.*\)$/\1 -C \2/p" /tmp/rules6 | while read -r rule; do
    eval "/usr/sbin/ip6tables $rule" >/dev/null 2>&1 || echo "$rule"; done')
expect_eq "each -A line of /tmp/rules6 is in ip6tables" "" "$failed"
expect_match "/tmp/rules6 has the LAN prefix's FORWARD rule" "-A FORWARD .*-s fd00:64:1:1::/64" "$(router cat /tmp/rules6)"

step "the prefix-only client: eth3 gets prefix::EUI-64 until stop"
router nvram set ipv6_dhcpc_no_na=1 >/dev/null
router rc ipv6 restart >/dev/null 2>&1
wait_until 60 "eth3 has fd00:64:1:1::EUI-64/64" has_address eth3 "fd00:64:1:1:$eth3_eui64" 64
expect_match "the client asked for a prefix only" "^	send ia-pd 11;" "$(router cat /etc/dhcp6c.conf)"
expect_status "the undo file is its owner's only" 0 test "$(router stat -c %a /tmp/ipv6_dhcpc_no_na_addr)" = 600

step "rc ipv6 stop leaves no daemon, default route, address or rule"
router rc ipv6 stop >/dev/null 2>&1
wait_until 20 "no DHCPv6 daemon or radvd runs" no_ipv6_daemons
expect_eq "no IPv6 default route" "" "$(router ip -6 route show default)"
expect_status "eth3's prefix-only address is gone" 1 has_address eth3 "fd00:64:1:1:$eth3_eui64" 64
expect_eq "no ip6tables rule" "" "$(router /usr/sbin/ip6tables -S | grep -v '^-P')"
expect_eq "no mangle rule" "" "$(router /usr/sbin/ip6tables -t mangle -S | grep -v '^-P')"
expect_eq "the filter policies are ACCEPT" "-P INPUT ACCEPT -P FORWARD ACCEPT -P OUTPUT ACCEPT" \
    "$(router /usr/sbin/ip6tables -S | tr '\n' ' ' | sed 's/ $//')"
expect_eq "no prefix file is left" "" "$(router sh -c 'ls /var/ip6prefix* 2>/dev/null')"
expect_eq "IPv6 is off" 1 "$(router cat /proc/sys/net/ipv6/conf/all/disable_ipv6)"
router nvram set ipv6_dhcpc_no_na=0 >/dev/null

step "a process that reuses the recorded controller's pid survives a start"
other=$(router sh -c 'sleep 300 >/dev/null 2>&1 & echo $!')
router sh -c 'echo "$1" >/var/run/ipv6.pid' - "$other"
router rc ipv6 start >/dev/null 2>&1
expect_status "the other process still runs" 0 router kill -0 "$other"
expect_match "the start left it alone" "pid $other is not rc_ipv6's now" "$(console_log)"
router kill "$other"

step "hostile values inject nothing"
router rc ipv6 stop >/dev/null 2>&1
for ifname in 'eth3;reboot' '../x'; do
    router nvram set "wan_l2_ifname=$ifname" >/dev/null
    router rc ipv6 restart >/dev/null 2>&1
    expect_eq "no client runs for <$ifname>" "" "$(router pidof dhcp6c)"
done
expect_no_match "nothing restarted the router" "reboot" "$(standin_log)"
expect_match "the interface was refused" "WAN interface <eth3;reboot> refused" "$(console_log)"
router nvram set wan_l2_ifname=eth3 >/dev/null
router sh -c 'echo "fd00::/64;reboot pltime 10 vltime 20" >/var/ip6prefix.new'
router rc ipv6 lan6_restart start >/dev/null 2>&1
expect_no_match "the prefix ran nothing" "reboot" "$(standin_log)"
expect_match "radvd is told the prefix's checked part only" "^	prefix fd00::/64 \{" "$(router cat /etc/radvd.conf)"
expect_no_match "radvd is told nothing more" "reboot" "$(router cat /etc/radvd.conf)"
router env REASON=INFOREQ "new_domain_name_servers=fd00:64::53
reboot" "new_sip_servers=fd00::5;reboot" /etc/dhcp6c.script
expect_eq "a DNS server list with a newline keeps the address only" "fd00:64::53" "$(router cat /var/ip6dns.new)"
expect_status "a SIP server with a command is refused whole" 1 router test -e /var/ip6sip
expect_no_match "the script ran nothing" "reboot" "$(standin_log)"
router rc ipv6 stop >/dev/null 2>&1
wait_until 20 "the stop ended the DHCPv6 daemons and radvd" no_ipv6_daemons

step "in AP mode neither stop nor start touches anything"
router nvram set wifi_ap_mode=1 >/dev/null
commands_before=$(command_log rc_ipv6 | wc -l)
said_before=$(console_count "AP Mode no need ipv6.")
router rc ipv6 restart >/dev/null 2>&1
expect_eq "rc_ipv6 ran no command" "$commands_before" "$(command_log rc_ipv6 | wc -l)"
expect_eq "stop and start each said why" $((said_before + 2)) "$(console_count "AP Mode no need ipv6.")"
expect_eq "no daemon was started" "" "$(ipv6_daemons)"
router nvram set wifi_ap_mode=0 >/dev/null
