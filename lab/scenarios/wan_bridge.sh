# Bridge mode: WAN 1's port joins LAN group 1, so that a LAN host gets its address from the ISP's real
# DHCP server through the router and reaches the ISP; stopping the WAN takes the port out again.

for applet in rc_wan rc_lan; do
    not_built_yet "$applet" && skip "$applet is not built into the service controller yet"
done

step "a loaded configuration: LAN group 1 without the router's DHCP server, WAN 1 a bridge"
if ! router test -e /tmp/nvram; then
    not_built_yet rc_init || fail "rc_init ran but left no /tmp/nvram"
    router /bin/cp /etc/default /tmp/nvram || fail "cannot restore /etc/default"
fi
for pair in lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 dhcp_server_enable=0 wan_wanAcType=Ethernet \
    wan_mode=bridge wan_enable=1; do
    router nvram set "$pair" >/dev/null
done
router rc lan init >/dev/null 2>&1
router rc lan start >/dev/null 2>&1
router rc dhcpd stop >/dev/null 2>&1
expect_status "group1 is a bridge" 0 router test -d /sys/class/net/group1/bridge

step "rc wan restart 1"
router rc wan restart 1 >/dev/null 2>&1
expect_status "eth3 is a port of group1" 0 router test -e /sys/class/net/group1/brif/eth3
for key in "wancon_brins_ 1" "wancon_totalins_ 1"; do
    set -- $key
    expect_eq "runtime list $1" "$2" "$(router nv get wan "$1" 1)"
done
for key in "wanif_ eth3" "group_id_ 1" "wan_mode_ bridge"; do
    set -- $key
    expect_eq "runtime key $1" "$2" "$(router nv get wan "$1" 1)"
done
expect_match "the connection check was told" '^/usr/sbin/svcmux/rc_check_conn wan 1 up$' "$(command_log rc_wan)"

step "lan1 gets its address from the ISP's server through the router"
# The host may hold a lease of the router's own server from before: it gives it back and asks anew.
lan_host_asks_anew lan1
wait_until 30 "lan1 has a lease of the ISP's pool" \
    grep -qE '^address=100\.64\.0\.1[0-9][0-9]/24$' "$LAB_RUN/lan1/lease"
expect_match "its router is the ISP's" '^router=100\.64\.0\.1$' "$(cat "$LAB_RUN/lan1/lease")"
expect_status "lan1 reaches the ISP host" 0 on lan1 ping -c 1 -W 2 100.64.0.1
wait_until 10 "the ISP's server lists lan1's MAC" \
    sh -c 'busybox dumpleases -f "$1" | grep -qi "02:1a:b0:00:00:01"' - "$LAB_RUN/isp/udhcpd.leases"

step "rc wan stop 1 takes the port out of the bridge"
router rc wan stop 1 >/dev/null 2>&1
expect_status "eth3 is no port of group1" 1 router test -e /sys/class/net/group1/brif/eth3
expect_eq "wancon_brins_ is empty" "" "$(router nv get wan wancon_brins_ 1)"
expect_eq "group_id_ is cleared" 0 "$(router nv get wan group_id_ 1)"
expect_status "lan1 no longer reaches the ISP host" 1 on lan1 ping -c 1 -W 2 100.64.0.1
