# The LAN of a router: "rc lan init" and "rc lan start" as the start sequence runs them make group1,
# put eth2 in it with the LAN address, fill policy table 101 and its rules, and start the DHCP server
# on the configuration rc_dhcpd wrote; both LAN hosts get leases with the router and DNS options of
# that file, the reserved MAC its reserved address, and the server keeps them as 136-byte records.
# Hostile values in the domain and the reservations reach the file as one value or not at all.

needs_applets_and_configuration rc_lan rc_dhcpd

step "LAN group 1 at 192.168.1.1/24 serving .100 to .149 for 30 minutes; lan2 reserved at .140"
for setting in lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 dhcp_server_enable=1 \
    dhcp_start_ip=192.168.1.100 dhcp_end_ip=192.168.1.149 dhcp_leasetime=30 wan_domain=home.example \
    dhcp_static_enable=1; do
    router nvram set "$setting" >/dev/null
done
router sh -c 'nvram set dhcp_reserved="$(printf "lan2\002192.168.1.140\00202:1a:b0:00:00:02\001")"' >/dev/null
router sh -c 'mkdir -p /lab/state && echo 1 >/proc/sys/net/ipv4/ip_forward'

# The commands rc_lan and the DHCP server's applet ran while CMD ran in the router (the firewall it
# notifies runs its own).
commands_of() {
    local before
    before=$(command_log rc_lan rc_dhcpd | wc -l)
    router "$@" >/dev/null 2>&1
    command_log rc_lan rc_dhcpd | tail -n +$((before + 1))
}
# rc_dhcpd's own commands, which the LAN start's trace holds where it runs rc_dhcpd.
dhcpd_commands=$(golden svcmux/dhcpd/testdata/start_group1.txt)
without_dhcpd() { grep -vxF -e "$dhcpd_commands"; }

step "rc lan init"
router rc lan init >/dev/null 2>&1
for g in 1 2; do
    expect_status "bridge group$g exists" 0 router test -d /sys/class/net/group$g/bridge
done
expect_match "lan_uptime of group 1 holds the uptime" '^[0-9]+$' "$(router nv get lan lan_uptime 1)"

step "rc lan start"
ran=$(commands_of rc lan start)
expect_eq "the commands of the router start, in order" \
    "$(golden svcmux/lan/testdata/start_router_group1.txt ip=192.168.1.1 mask=255.255.255.0 \
        broadcast=192.168.1.255 net=192.168.1.0 prefix=24)" "$(without_dhcpd <<<"$ran")"
expect_eq "rc_dhcpd's commands" "$dhcpd_commands" "$(grep -xF -e "$dhcpd_commands" <<<"$ran")"
expect_eq "eth2 is a member of group1" "group1" "$(router sh -c 'basename "$(readlink /sys/class/net/eth2/master)"')"
expect_match "group1 has the LAN address" 'inet 192\.168\.1\.1/24 brd 192\.168\.1\.255' \
    "$(router ip -4 addr show dev group1)"
table=$(router ip route show table 101)
expect_match "table 101 has the LAN subnet" '^192\.168\.1\.0/24 dev group1' "$table"
expect_match "table 101 has a blackhole default" '^blackhole default' "$table"
rules=$(router ip rule show | grep 'lookup 101' | sed 's/^[0-9]*:[[:space:]]*//')
expect_match "rule: the LAN address looks up table 101" '^from 192\.168\.1\.1 lookup 101' "$rules"
expect_match "rule: traffic from group1 looks up table 101" '^from all iif group1 lookup 101' "$rules"
cannot_show "the dvmark rule: the board's mark selector is not in this kernel's ip"
expect_eq "forwarding is back as it was" "1" "$(router cat /proc/sys/net/ipv4/ip_forward)"
expect_eq "lan_mode" "router" "$(router nv get lan lan_mode 1)"
expect_eq "lan_iflist" " eth2" "$(router nv get lan lan_iflist 1)"

step "the server's configuration file"
expect_eq "/etc/udhcpd.conf1" "$(golden svcmux/dhcpd/testdata/udhcpd.conf1 ip=192.168.1.1 start=192.168.1.100 \
    end=192.168.1.149 domain=home.example lease=1800)" "$(router cat /etc/udhcpd.conf1)"
expect_eq "one reservation record" "136" "$(router sh -c 'wc -c </etc/udhcpd.reserved_info1')"
wait_until 10 "the server runs as udhcpd_1" router sh -c 'ps | grep -v grep | grep -q udhcpd_1'

step "both LAN hosts get leases from it"
for host in lan1 lan2; do
    wait_until 60 "$host has a lease" test -s "$LAB_RUN/$host/lease"
done
lease1=$(cat "$LAB_RUN/lan1/lease")
expect_match "lan1's address is from the pool" '^address=192\.168\.1\.1[0-4][0-9]/24$' "$lease1"
expect_match "lan1's router is the LAN address" '^router=192\.168\.1\.1$' "$lease1"
expect_match "lan1's DNS server is the LAN address" '^dns=192\.168\.1\.1 ?$' "$lease1"
expect_match "lan1's lease time" '^lease=1800$' "$lease1"
expect_match "the reserved MAC gets its address" '^address=192\.168\.1\.140/24$' "$(cat "$LAB_RUN/lan2/lease")"
expect_status "lan1 reaches the router" 0 on lan1 ping -c 1 -W 2 192.168.1.1

step "the server keeps its leases as 136-byte records"
# The server writes its leases every second, and the stand-in turns them into records a second later.
wait_until 30 "/var/udhcpd.leases names both hosts" router sh -c \
    'names=$(busybox strings /var/udhcpd.leases) && echo "$names" | grep -qx lan1 && echo "$names" | grep -qx lan2'
expect_eq "two 136-byte records" "272" "$(router sh -c 'wc -c </var/udhcpd.leases')"

step "rc lan start again without a stop: each rule once"
router rc lan start >/dev/null 2>&1
expect_eq "two rules look up table 101" "2" "$(router ip rule show | grep -c 'lookup 101')"
expect_eq "the subnet route once" "1" "$(router ip route show table 101 | grep -c '^192\.168\.1\.0/24')"

step "group 1's traffic leaves through table 101, which the WAN's up fills"
router ip link set eth3 up
router ip addr add 100.64.0.50/24 dev eth3
router nv set wan wanif_ 1 eth3
router nv set wan wan_mode_ 1 dhcpc
router nvram set wan_mode=dhcpc >/dev/null
router sh -c 'mkdir -p /tmp/w &&
    printf "ip\nip 100.64.0.50\nsubnet 255.255.255.0\nroute 100.64.0.1\ndns 100.64.0.1\nlease 600\n" >/tmp/w/info_1'
router rc wan up 1 >/dev/null 2>&1
expect_match "table 101's default goes via the ISP" '^default via 100\.64\.0\.1 dev eth3' \
    "$(router ip route show table 101)"
router ip route del default
on isp ip addr add 198.51.100.1/32 dev lo
# The way back to the LAN; address translation is the firewall's part.
on isp ip route add 192.168.1.0/24 via 100.64.0.50
expect_status "lan1 pings an ISP host through table 101" 0 on lan1 ping -c 1 -W 2 198.51.100.1
router ip route del default table 101
expect_status "without table 101's default route the ping stops" 1 on lan1 ping -c 1 -W 2 198.51.100.1

step "hostile values in the domain and the reservations"
router sh -c 'nvram set wan_domain="$(printf "evil.example\noption\trouter\t6.6.6.6")"' >/dev/null
router sh -c 'nvram set dhcp_reserved="$(printf "x\nstatic_lease 02:1a:b0:00:00:01 192.168.1.9\002192.168.1.141\00202:1a:b0:00:00:01\001y\002192.168.1.142\00202:1a:b0:00:00:01;reboot\001")"' >/dev/null
router rc dhcpd restart >/dev/null 2>&1
expect_eq "/etc/udhcpd.conf1 without the domain line" "$(golden svcmux/dhcpd/testdata/udhcpd.conf1 \
    ip=192.168.1.1 start=192.168.1.100 end=192.168.1.149 domain=home.example lease=1800 |
    grep -v '^option	domain')" "$(router cat /etc/udhcpd.conf1)"
expect_match "the console says why" 'domain "evil\.example\?option\?router\?6\.6\.6\.6" refused' "$(console_log)"
expect_eq "both reservations are records, the name one value inside its record" "272" \
    "$(router sh -c 'wc -c </etc/udhcpd.reserved_info1')"
expect_status "the router still runs" 0 router true
router rc dhcpd stop >/dev/null 2>&1
