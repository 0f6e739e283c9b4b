# The LAN's IPv6 DNS proxy, MLD and NAT-PT, with the WAN on DHCPv6 against the ISP's Debian radvd,
# dhcp6s and an IPv6 DNS server: the LAN side starts totd (Debian's dnsmasq in its place) with the
# server the WAN learnt; lan1 resolves the router's own names to the LAN's global address and an ISP
# name through that forwarder, also through the link-local address the router announces as DNS server; hostile servers and names reach neither the file nor a command. MLD
# runs on the WAN device, one daemon at a time. rc ipv6 naptd writes the daemon's bytes into its
# configuration and adds its two rules; its stop flushes the whole filter table, the firewall's
# rules with it.
source "$(dirname "$LAB")/lib/ipv6.sh"

needs_applets_and_configuration rc_ipv6
cannot_show "MLD itself: Debian has no MLD daemon; the stand-in logs its command line and stays"
cannot_show "NAT-PT translation: Debian has no NAT-PT daemon; the stand-in logs /etc/naptd.conf's bytes and stays"
stop_monitors
router_with_group1

resolve() { on lan1 busybox nslookup -type=aaaa "$1" "$2" 2>/dev/null | sed -n '/^Name:/,$ s/^Address[^:]*: *//p' | head -n 1; }
hex_of() { printf %s "$1" | od -An -v -tx1 | xargs; }
naptd_bytes() { router od -An -v -tx1 /etc/naptd.conf | xargs; }
forwarders() { router grep '^forwarder ' /etc/totd.conf; }

wan1_up_first
step "the ISP: radvd, dhcp6s delegating fd00:64:1:1::/64 and a DNS server on $ISP6_ADDR"
isp6_up fd00:64:1:1::/64
isp6_dns_up

step "ip6_mode dhcp, rc wan restart: the LAN side starts the proxy and MLD"
for setting in ip6_mode=dhcp ip6_lan_mode=2 wan_l2_ifname=eth3 storage_machine_name=nas; do
    router nvram set "$setting" >/dev/null
done
router rc wan restart >/dev/null 2>&1
delegated_to_lan fd00:64:1:1
lan_global=fd00:64:1:1:$(eui64 "$(router cat /sys/class/net/group1/address)")
expected_conf=$(golden svcmux/ipv6/testdata/totd_lan.conf "dns=$ISP6_ADDR" "lan=$lan_global" share=nas)
wait_until_eq 30 "/etc/totd.conf forwards to the WAN's server and names the LAN's address" "$expected_conf" \
    router cat /etc/totd.conf
wait_until 20 "one proxy runs" prints 1 processes_named totd
wait_until 20 "one MLD daemon runs" prints 1 processes_named mld
expect_match "MLD runs on the WAN device" "^/usr/sbin/mld eth3$" "$(standin_log)"

step "lan1 asks the router's LAN address"
wait_until 30 "lan1 has an address from the announced prefix" lan1_address_in fd00:64:1:1:
for name in www.myquorvel.com myquorvel.com www.myquorvel.net myquorvel.net nas.myquorvel.net nas.myquorvel.com; do
    wait_until_eq 20 "$name is the LAN's global address" "$lan_global" resolve "$name" "$lan_global"
done
wait_until_eq 20 "an ISP name comes through the forwarder" "$ISP6_ADDR" resolve www.isp.lab "$lan_global"

step "lan1 asks the DNS server the router announces: the LAN's link-local address"
announced_dns() { on lan1 rdisc6 -1 -w 500 eth0 2>/dev/null | sed -n 's/^ *Recursive DNS server *: *//p' | head -n 1; }
wait_until_eq 30 "the announcement names the LAN's link-local address" "$(lan_link_local)" announced_dns
wait_until_eq 20 "a router's name through it" "$lan_global" resolve www.myquorvel.com "$(lan_link_local)%eth0"
wait_until_eq 20 "an ISP name through it" "$ISP6_ADDR" resolve www.isp.lab "$(lan_link_local)%eth0"

step "a restart of the LAN side leaves one proxy and one MLD daemon"
router rc ipv6 lan6 stop >/dev/null 2>&1
router rc ipv6 lan6 start >/dev/null 2>&1
wait_until 20 "one proxy runs" prints 1 processes_named totd
wait_until 20 "one MLD daemon runs" prints 1 processes_named mld
wait_until_eq 20 "the proxy answers again" "$lan_global" resolve www.myquorvel.com "$lan_global"

step "hostile servers and names reach neither the file nor a command"
router nvram set ip6_wan_use_fixed_dns=1 >/dev/null
router nvram set "ip6_wan_use_fixed_dns_server1=fd00:64::9;reboot" >/dev/null
router nvram set "ip6_wan_use_fixed_dns_server2=$ISP6_ADDR" >/dev/null
router nvram set "local_web_domain=evil.lab
forwarder 203.0.113.9 port 53" >/dev/null
router rc ipv6 lan6 start >/dev/null 2>&1
expect_eq "only the address is a forwarder" "forwarder $ISP6_ADDR port 53" "$(forwarders)"
expect_no_match "the name with a line break is left out" "evil|203\.0\.113\.9" "$(router cat /etc/totd.conf)"
expect_match "the refused server is said" "fixed dns <fd00:64::9;reboot> is not an IPv6 address" "$(console_log)"
expect_no_match "nothing restarted the router" "reboot" "$(standin_log)"
router nvram set ip6_wan_use_fixed_dns=0 >/dev/null
router nvram set local_web_domain=myquorvel.com >/dev/null
router sh -c 'printf "%s\n" "fd00:64::9;reboot nameserver ::1" "$1" >/var/ip6dns' - "$ISP6_ADDR"
router rc ipv6 lan6 start >/dev/null 2>&1
expect_eq "of the WAN's words only the address is a forwarder" "forwarder $ISP6_ADDR port 53" "$(forwarders)"
expect_no_match "the WAN's words ran nothing" "reboot" "$(standin_log)"

step "NAT-PT is off until ipv6_enable begins with 1"
wan_if=$(router nvram get wan_ifname)
router nvram set natpt_prefix=2001:0db8:ffff::/96 >/dev/null
router rc ipv6 naptd start >/dev/null 2>&1
expect_eq "no daemon" 0 "$(processes_named naptd)"
expect_status "no configuration" 1 router test -e /etc/naptd.conf

step "rc ipv6 naptd start: the template with the prefix's bytes and the interfaces, two rules, the daemon"
router nvram set ipv6_enable=1 >/dev/null
router rc ipv6 naptd start >/dev/null 2>&1
wait_until 20 "the daemon runs" prints 1 processes_named naptd
zeros=$(printf '00 %.0s' $(seq 65) | xargs)
expected="4e 41 50 54 44 43 46 00 00 00 00 01 $zeros 20 01 0d b8 $(hex_of group1) 00 00 00 14 $(hex_of "$wan_if")"
expect_eq "/etc/naptd.conf" "$expected" "$(naptd_bytes)"
expect_match "the daemon read those bytes" "^# naptd: /etc/naptd.conf: $expected$" "$(standin_log)"
expect_match "traffic to the prefix is not forwarded" "^-A FORWARD -d 2001:db8:ffff::/96 -j DROP$" \
    "$(router /usr/sbin/ip6tables -S FORWARD)"
expect_match "no destination-unreachable leaves the router" "^-A OUTPUT -p ipv6-icmp -m icmp6 --icmpv6-type 1 -j DROP$" \
    "$(router /usr/sbin/ip6tables -S OUTPUT)"

step "rc ipv6 naptd stop: the daemon and its file go, the whole filter table is flushed"
router /usr/sbin/ip6tables -S | grep -q "^-A INPUT -i group1 -j ACCEPT" || fail "the IPv6 firewall has no rules to flush"
router rc ipv6 naptd stop >/dev/null 2>&1
wait_until 20 "the daemon ended" prints 0 processes_named naptd
expect_status "its configuration is gone" 1 router test -e /etc/naptd.conf
expect_eq "no filter rule is left, the firewall's neither" "" "$(router /usr/sbin/ip6tables -S | grep -v '^-P')"

step "a prefix that is not one starts nothing"
router nvram set "natpt_prefix=2001:db8::/96 -j ACCEPT;reboot" >/dev/null
router rc ipv6 naptd start >/dev/null 2>&1
expect_eq "no daemon" 0 "$(processes_named naptd)"
expect_eq "no rule" "" "$(router /usr/sbin/ip6tables -S | grep -v '^-P')"
expect_match "the prefix is refused" "natpt_prefix <2001:db8::/96 -j ACCEPT;reboot> refused" "$(console_log)"
expect_no_match "nothing restarted the router" "reboot" "$(standin_log)"

step "rc ipv6 stop ends the proxy and MLD"
router rc ipv6 stop >/dev/null 2>&1
wait_until 20 "no proxy runs" prints 0 processes_named totd
wait_until 20 "no MLD daemon runs" prints 0 processes_named mld
