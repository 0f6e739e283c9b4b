# WAN 1 online from the ISP's real DHCP server through the real path: "rc wan restart" (what the link
# monitor runs) starts udhcpc_1 with the board client's options, its script writes /tmp/w/info_1 and
# reports "rc wan up 1"; the host name reaches the server as one unchanged value; a renew that changed
# nothing does not bounce the WAN; losing the lease takes it down and the server's return brings it
# back; twenty concurrent restarts with a client script's "up" among them leave one client and right
# lists; a static address; hostile configuration values refused with nothing run.

if not_built_yet rc_wan; then
    skip "rc_wan is not built into the service controller yet"
fi

step "a loaded configuration with WAN 1 a DHCP client on the Ethernet port"
if ! router test -e /tmp/nvram; then
    not_built_yet rc_init || fail "rc_init ran but left no /tmp/nvram"
    router /bin/cp /etc/default /tmp/nvram || fail "cannot restore /etc/default"
fi
host_name='lab"r\o$u`t'
for pair in wan_wanAcType=Ethernet wan_mode=dhcpc wan_enable=1 wan_mtu=1500 "wan_account=$host_name" \
    wan_domain=home.lab; do
    router nvram set "$pair" >/dev/null
done
router ip link set eth3 up

clients() { router sh -c 'grep -lx udhcpc_1 /proc/[0-9]*/comm 2>/dev/null | wc -l'; }
uptime_1() { router nv get wan uptime_ 1; }
wan_up() { [ "$(uptime_1)" -gt 0 ] 2>/dev/null; }
wan_down() { [ "$(uptime_1)" = 0 ]; }
ups() { command_log | grep -c '^/usr/sbin/svcmux/rc_ip_assign_chk start$'; }
leases_obtained() { router cat /lab/log/udhcpc | grep -c 'obtained'; }

step "rc wan restart"
router rc wan restart >/dev/null 2>&1
wait_until 20 "WAN 1 comes up from the ISP's lease" wan_up
expect_eq "one DHCP client runs as udhcpc_1" 1 "$(clients)"
expect_match "it was started with the board client's options" \
    '^/var/w/udhcpc_1 -i eth3 -s /etc/udhcpc.mpvc.script -w 1 -o /tmp/w/info_1 +-H .* +-D "home.lab" -g 101&$' \
    "$(command_log)"
for key in "wancon_totalins_ 1" "wancon_ipins_ 1"; do
    set -- $key
    expect_eq "runtime list $1" "$2" "$(router nv get wan "$1" 1)"
done
for key in "wan_mode_ dhcpc" "wan_enable_ 1" "wanif_ eth3" "addrtype_ dhcpc" "gw_ 100.64.0.1" "group_id_ 1"; do
    set -- $key
    expect_eq "runtime key $1" "$2" "$(router nv get wan "$1" 1)"
done
wan_ip=$(router ip -4 -o addr show dev eth3 | awk '{ split($4, a, "/"); print a[1] }')
expect_match "eth3 has the leased address" '^100\.64\.0\.1[0-9][0-9]$' "$wan_ip"
info=$(router cat /tmp/w/info_1)
for line in "ip $wan_ip" "subnet 255.255.255.0" "route 100.64.0.1" "dns 100.64.0.1" "domain isp.lab" \
    "serverid 100.64.0.1"; do
    expect_match "the status file has \"$line\"" "^$line\$" "$info"
done
expect_match "table 101's default goes via the ISP" '^default via 100\.64\.0\.1 dev eth3' \
    "$(router ip route show table 101)"
# The up time is recorded before the up has written the resolver's file.
wait_until_eq 20 "/etc/resolv.conf names the ISP's DNS server" "nameserver 100.64.0.1" router cat /etc/resolv.conf
expect_status "the router reaches the ISP host" 0 router ping -c 1 -W 2 100.64.0.1
wait_until 5 "the ISP's lease file has the lease" grep -q . "$LAB_RUN/isp/udhcpd.leases"
leases=$(busybox dumpleases -f "$LAB_RUN/isp/udhcpd.leases")
client_args=$(router sh -c 'for f in /proc/[0-9]*/comm; do
    [ "$(cat "$f" 2>/dev/null)" = udhcpc_1 ] && tr "\0" "\n" <"${f%/comm}/cmdline"; done')
expect_eq "the client sends the host name as one unchanged value" 1 "$(grep -cxF "hostname:$host_name" <<<"$client_args")"
# busybox udhcpd writes a name down with every character but letters, digits, - and _ as a dot.
expect_eq "the ISP's server got the whole name as one value" "$(sed 's/[^A-Za-z0-9_-]/./g' <<<"$host_name")" \
    "$(awk -v ip="$wan_ip" '$2 == ip { print $3 }' <<<"$leases")"

step "a renew with nothing changed does not bounce the WAN"
before_ups=$(ups)
before_leases=$(leases_obtained)
router killall -USR1 udhcpc_1
renewed() { [ "$(leases_obtained)" -gt "$before_leases" ]; }
wait_until 30 "the client renewed its lease" renewed
expect_eq "no up ran" "$before_ups" "$(ups)"

step "twenty restarts at once, with a client script's up among them"
for i in $(seq 20); do
    router rc wan restart 1 >/dev/null 2>&1 &
    [ "$i" = 10 ] && router rc wan up 1 >/dev/null 2>&1 &
done
wait
wait_until 20 "WAN 1 is up again" wan_up
# A client killed while its script's up waited for the lock ends once that up has run.
wait_until_eq 30 "exactly one udhcpc_1 remains" 1 clients
expect_eq "wancon_totalins_" 1 "$(router nv get wan wancon_totalins_ 1)"
expect_eq "wancon_ipins_" 1 "$(router nv get wan wancon_ipins_ 1)"

step "losing the lease takes WAN 1 down; the server's return brings it back"
isp_dir=$LAB_RUN/isp
on isp sh -c 'kill "$(cat "$1/udhcpd.pid")"' - "$isp_dir"
sed -i 's/^option lease .*/option lease 10/' "$isp_dir/udhcpd.conf"
on isp sh -c 'busybox udhcpd -f -a 100 "$1/udhcpd.conf" >>"$1/udhcpd.log" 2>&1 </dev/null &' - "$isp_dir"
# A renew that reached the server before it listened again is asked once more.
holds_short_lease() {
    router grep -qx 'lease 10' /tmp/w/info_1 && return 0
    router killall -USR1 udhcpc_1
    sleep 2
    return 1
}
wait_until 60 "the client holds a 10 s lease" holds_short_lease
on isp sh -c 'kill "$(cat "$1/udhcpd.pid")"' - "$isp_dir"
wait_until 30 "WAN 1 goes down when the lease runs out" wan_down
on isp sh -c 'busybox udhcpd -f -a 100 "$1/udhcpd.conf" >>"$1/udhcpd.log" 2>&1 </dev/null &' - "$isp_dir"
wait_until 30 "WAN 1 comes back with the server" wan_up
expect_eq "still one udhcpc_1" 1 "$(clients)"

step "rc wan stop"
router rc wan stop >/dev/null 2>&1
wait_until_eq 30 "no udhcpc_1 runs" 0 clients
expect_eq "WAN 1 is down" 0 "$(uptime_1)"
expect_eq "wancon_totalins_ is empty" "" "$(router nv get wan wancon_totalins_ 1)"
expect_eq "eth3 has no address" "" "$(router ip -4 -o addr show dev eth3)"

step "a static address"
for pair in wan_mode=ip fix_ipaddr=100.64.0.50 fix_netmask=255.255.255.0 fix_gateway=100.64.0.1 wan_fix_dns=1 \
    wan_dns1=100.64.0.1; do
    router nvram set "$pair" >/dev/null
done
router rc wan restart 1 >/dev/null 2>&1
expect_eq "WAN 1 is up when the restart returns" 1 "$(wan_up && echo 1)"
expect_match "eth3 has the address" '100\.64\.0\.50/24' "$(router ip -4 -o addr show dev eth3)"
expect_eq "the status file" "ip
route 100.64.0.1
dns 100.64.0.1
ip 100.64.0.50
subnet 255.255.255.0" "$(router cat /tmp/w/info_1)"
expect_eq "no DHCP client" 0 "$(clients)"
expect_status "the router reaches the ISP host" 0 router ping -c 1 -W 2 100.64.0.1

step "hostile values are refused and run nothing"
router rc wan stop 1 >/dev/null 2>&1
for pair in 'wan_mtu=1400;touch /tmp/pwned1' 'wan_macaddr=02:00:00:00:00:01$(touch /tmp/pwned2)' \
    'fix_ipaddr=100.64.0.50`touch /tmp/pwned3`'; do
    router nvram set "$pair" >/dev/null
done
router rc wan restart 1 >/dev/null 2>&1
expect_eq "nothing of the values ran" "" "$(router sh -c 'ls /tmp/pwned* 2>/dev/null')"
expect_match "the MTU ran as its number" '^/sbin/ifconfig eth3 mtu 1400$' "$(command_log)"
expect_match "the MAC was refused" 'MAC address .* refused' "$(console_log)"
expect_match "the static address was refused" 'static address .* refused' "$(console_log)"
expect_eq "WAN 1 is not listed" "" "$(router nv get wan wancon_totalins_ 1)"
