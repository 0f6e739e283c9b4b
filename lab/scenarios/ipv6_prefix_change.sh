# The LAN side as the WAN's DHCPv6 answers change, against the ISP's real Debian dhcp6s and radvd: a
# stateful LAN gives lan1 a pool address and DNS from the router's dhcp6s (Debian's, from the lab's
# "range" copy of the file); a new delegated prefix reaches lan1 after "rc ipv6 dhcp6c restart", the
# same one restarts nothing; a custom interface id reaches Debian's client as "ifid".
source "$(dirname "$LAB")/lib/ipv6.sh"

needs_applets_and_configuration rc_ipv6
stop_monitors
router_with_group1

pid_of_radvd() { router sh -c 'pidof radvd | tr " " "\n" | sort -n | head -n 1'; }
more_said() { [ "$(console_log | grep -c "$1")" -gt "$2" ]; }

wan1_up_first
lan1_eui64=$(eui64 "$(lan1_mac)")
step "the ISP delegates fd00:64:1:1::/64; ip6_mode dhcp with a stateful LAN, rc ipv6 restart"
isp6_up fd00:64:1:1::/64
for setting in ip6_mode=dhcp ip6_lan_mode=1 wan_l2_ifname=eth3 ipv6_dhcpc_no_na=0; do
    router nvram set "$setting" >/dev/null
done
router rc ipv6 restart >/dev/null 2>&1
delegated_to_lan fd00:64:1:1

step "the stateful LAN: lan1's DHCPv6 client gets a pool address and the router's DNS server"
wait_until 60 "dhcp6s runs with the pool as a range" router grep -q "range fd00:64:1:1::1000 to fd00:64:1:1::1fff" \
    /var/run/lab-dhcp6s.conf
expect_match "the router's file keeps the pool's prefix form" "^pool pool1 \{ prefix fd00:64:1:1::/64 infinity; \};" \
    "$(router cat /etc/dhcp6s.conf)"
expect_match "radvd sets the managed flag" "AdvManagedFlag on;" "$(router cat /etc/radvd.conf)"
lan1_dir=$LAB_RUN/lan1
cat >"$lan1_dir/dhcp6c.conf" <<CONF
interface eth0 {
	send ia-na 1;
	request domain-name-servers;
	script "$lan1_dir/dhcp6c.script";
};
id-assoc na 1 {};
CONF
printf '#!/bin/sh\nenv >"%s/dhcp6c.env"\n' "$lan1_dir" >"$lan1_dir/dhcp6c.script"
chmod 755 "$lan1_dir/dhcp6c.script"
on lan1 mount -t tmpfs -o size=1m,mode=0755 lab-lan1-dhcpv6 /var/lib/dhcpv6
on lan1 /usr/sbin/dhcp6c -c "$lan1_dir/dhcp6c.conf" -p "$lan1_dir/dhcp6c.pid" eth0
pool_address() { on lan1 ip -6 -o addr show dev eth0 | grep -Eq ' inet6 fd00:64:1:1::1[0-9a-f]{3}/128 '; }
wait_until 30 "lan1 has an address of the router's pool" pool_address
wait_until 10 "lan1's client was told the router's DNS server" \
    grep -qx "new_domain_name_servers=$(lan_link_local) *" "$lan1_dir/dhcp6c.env"
on lan1 sh -c 'kill -KILL "$(cat "$1")"' - "$lan1_dir/dhcp6c.pid"
router nvram set ip6_lan_mode=2 >/dev/null
router rc ipv6 restart >/dev/null 2>&1
delegated_to_lan fd00:64:1:1
wait_until 60 "the stateless LAN is back" router grep -q "AdvManagedFlag off;" /etc/radvd.conf

step "a new delegated prefix reaches lan1 after rc ipv6 dhcp6c restart"
isp6_delegate fd00:64:1:2::/64
router rc ipv6 dhcp6c restart >/dev/null 2>&1
wait_until 60 "the LAN side took the new prefix" prefix_file_is "fd00:64:1:2::/64 pltime -1 vltime -1"
wait_until 30 "radvd announces the new prefix" router grep -q "prefix fd00:64:1:2::/64 {" /etc/radvd.conf
wait_until 30 "lan1 has fd00:64:1:2::EUI-64/64" lan1_address_in fd00:64:1:2:
wait_until 20 "lan1 pings the ISP from the new prefix" on lan1 ping -6 -c1 -W1 -I "fd00:64:1:2:$lan1_eui64" "$ISP6_ADDR"

step "the same prefix again restarts nothing"
radvd_before=$(pid_of_radvd)
same_before=$(console_log | grep -c "config same as last time")
router rc ipv6 dhcp6c restart >/dev/null 2>&1
wait_until 60 "the LAN side saw nothing new" more_said "config same as last time" "$same_before"
expect_eq "radvd was not restarted" "$radvd_before" "$(pid_of_radvd)"

step "a custom interface id: the board's if-id line reaches Debian's client as ifid"
router nvram set ip6_ifid_enable=1 >/dev/null
router nvram set ip6_ifid=0:0:0:1 >/dev/null
router rc ipv6 dhcp6c restart >/dev/null 2>&1
wait_until 60 "group1 has fd00:64:1:2::1/64" has_address group1 fd00:64:1:2::1 64
expect_match "the board's file says if-id" "^		if-id 0000:0000:0000:0001;" "$(router cat /etc/dhcp6c.conf)"
expect_match "Debian's client read ifid 1" "^		ifid 1;" "$(router cat /var/run/lab-dhcp6c.conf)"
router nvram set ip6_ifid_enable=0 >/dev/null

step "rc ipv6 stop"
router rc ipv6 stop >/dev/null 2>&1
wait_until 20 "no DHCPv6 daemon or radvd runs" no_ipv6_daemons
