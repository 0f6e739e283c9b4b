# Access-point mode: a router in router mode is switched with "rc lan restart"; the LAN's DHCP server
# stops, WAN 1 (a bridge connection) puts eth3 into group1, and the router's own LAN-side client
# (udhcpc_1 on group1 with the access point's script) takes group1's address from the ISP's DHCP server
# as its upstream router and reports "rc lan ap_up 1". A LAN host then gets its address from the ISP
# through the bridge. The host name is the account name; a restart killed midway and run again leaves
# one client and group1's members once; reset_lan and reset_switch bounce the LAN link.

needs_applets_and_configuration rc_lan rc_dhcpd rc_wan

step "router mode: group1 at 192.168.1.1/24 with its DHCP server; WAN 1 in group 1"
for setting in lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 dhcp_server_enable=1 \
    dhcp_start_ip=192.168.1.100 dhcp_end_ip=192.168.1.149 dhcp_leasetime=30 groupn=1 wan_group=1 \
    default_wan=1 wan_wanAcType=Ethernet wan_mode=dhcpc wan_enable=1 wan_account=lab-ap; do
    router nvram set "$setting" >/dev/null
done
router ip link set eth3 up
router rc lan init >/dev/null 2>&1
router rc lan start >/dev/null 2>&1
wait_until 60 "lan1 has a lease from the router" grep -q '^address=192\.168\.1\.' "$LAB_RUN/lan1/lease"
expect_eq "the host name is the account name" "lab-ap" "$(router hostname)"

member_of() { router sh -c "basename \"\$(readlink /sys/class/net/$1/master)\"" 2>/dev/null; }
clients() { router sh -c 'grep -lx udhcpc_1 /proc/[0-9]*/comm 2>/dev/null | wc -l'; }
client_lines() {
    router sh -c 'for f in /proc/[0-9]*/comm; do
        [ "$(cat "$f" 2>/dev/null)" = udhcpc_1 ] && tr "\0" " " <"${f%/comm}/cmdline" && echo; done'
}
server_runs() { router sh -c 'cat /proc/[0-9]*/comm 2>/dev/null | grep -qx udhcpd_1'; }
group1_upstream() { router sh -c 'ip -4 addr show dev group1 | grep -q "inet 100\.64\.0\."'; }

step "rc lan restart into access-point mode, WAN 1 an Ethernet bridge"
for setting in wifi_ap_mode=1 wifi_ap_assign=dhcpc wan_mode=bridge; do
    router nvram set "$setting" >/dev/null
done
before=$(command_log rc_lan | wc -l)
router rc lan restart >/dev/null 2>&1
ran=$(command_log rc_lan | tail -n +$((before + 1)))
golden_start=$(golden svcmux/lan/testdata/start_ap_dhcpc_group1.txt)
expect_eq "rc_lan's access-point start, in order" "$golden_start" "$(grep -xF -e "$golden_start" <<<"$ran")"
wait_until 30 "group1 takes its address from the ISP's DHCP server" group1_upstream
expect_eq "one client runs as udhcpc_1" 1 "$(clients)"
expect_match "it runs on group1 with the access point's script" \
    '^/var/w/udhcpc_1/udhcpc .*-i group1 -s /etc/udhcpc\.ap\.script' "$(client_lines)"
expect_status "no DHCP server of the router's own" 1 server_runs
expect_eq "eth2 is a member of group1" "group1" "$(member_of eth2)"
expect_eq "eth3 is a member of group1 (the WAN's bridge connection)" "group1" "$(member_of eth3)"
expect_match "rc_lan turned spanning tree on" '^/usr/sbin/brctl stp group1 on$' "$ran"
cannot_show "the bridge's spanning tree state: this kernel keeps it off in a network namespace"
wait_until 20 "ap_up ran: WAN 1's uptime is set" router sh -c '[ "$(nv get wan uptime_ 1)" -gt 0 ]'
expect_match "the default route goes via the upstream router" '^default via 100\.64\.0\.1 dev group1' \
    "$(router ip route show)"
expect_eq "/etc/resolv.conf names the upstream's server" "nameserver 100.64.0.1" "$(router cat /etc/resolv.conf)"
for key in "lan_mode ap" "ap_assign dhcpc" "ap_wan_num 1"; do
    set -- $key
    expect_eq "runtime $1" "$2" "$(router nv get lan "$1" 1)"
done
expect_match "lan_ip_old_ is the upstream address" '^100\.64\.0\.' "$(router nv get lan lan_ip_old_ 1)"
expect_no_match "no address translation of the router's own" 'MASQUERADE|SNAT' \
    "$(router iptables -t nat -S 2>/dev/null)"
# The firewall runs the WAN's up meanwhile: its script flushes INPUT before it adds the accepts back.
wait_until 20 "the router reaches the ISP" router ping -c 1 -W 1 100.64.0.1

step "a LAN host gets its address from the ISP through the bridge"
# lan1's client releases the router's lease and asks again: its discover crosses group1 to the ISP.
lan_host_asks_anew lan1
wait_until 60 "lan1 has a lease from the ISP" grep -q '^address=100\.64\.0\.' "$LAB_RUN/lan1/lease"
lease1=$(cat "$LAB_RUN/lan1/lease")
expect_match "lan1's router is the ISP" '^router=100\.64\.0\.1$' "$lease1"
expect_match "lan1's server is the ISP's" '^server=100\.64\.0\.1$' "$lease1"
# The WAN's up may still be running its firewall script, whose flush drops packets for a moment.
wait_until 20 "lan1 reaches the ISP host" on lan1 ping -c 1 -W 1 100.64.0.1

step "a restart killed midway and run again"
router sh -c 'rc lan restart >/dev/null 2>&1 & pid=$!; sleep 0.3; kill -9 $pid; wait $pid' 2>/dev/null || true
router rc lan restart >/dev/null 2>&1
wait_until 90 "group1 has its upstream address again" group1_upstream
expect_eq "one client runs as udhcpc_1" 1 "$(clients)"
expect_eq "eth2 once in the member list" " eth2" "$(router nv get lan lan_iflist 1)"
expect_eq "eth2 is still a member of group1" "group1" "$(member_of eth2)"
expect_eq "one default route" 1 "$(router ip route show | grep -c '^default')"

step "reset_lan and reset_switch bounce the LAN link"
changes() { router cat /sys/class/net/eth2/carrier_changes; }
first=$(changes)
calls_before=$(router sh -c 'cat /tmp/lanport/calls 2>/dev/null | wc -l')
router rc lan reset_lan >/dev/null 2>&1
router rc lan reset_switch >/dev/null 2>&1
expect_eq "eth2's carrier went down and up twice" "$((first + 4))" "$(changes)"
expect_eq "both resets were asked of the switch" "$(printf 'reset_lan_switch2 3\nreset_lan_switch')" \
    "$(router cat /tmp/lanport/calls | tail -n +$((calls_before + 1)))"
wait_until 20 "lan1 reaches the ISP again through the bounced port" on lan1 ping -c 1 -W 1 100.64.0.1
cannot_show "a reset of single switch ports: the lab's LAN is one veth behind every port"

step "back to router mode"
router nvram set wifi_ap_mode=0 >/dev/null
router nvram set wan_mode=dhcpc >/dev/null
router rc lan restart >/dev/null 2>&1
wait_until_eq 20 "one udhcpc_1 runs: WAN 1's own again" 1 clients
expect_no_match "the access point's client is gone" '-i group1' "$(client_lines)"
expect_match "group1 has the LAN address again" 'inet 192\.168\.1\.1/24' "$(router ip -4 addr show dev group1)"
wait_until 10 "the router's DHCP server runs again" server_runs
expect_eq "lan_mode" "router" "$(router nv get lan lan_mode 1)"
