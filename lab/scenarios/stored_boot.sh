# What ./lab.sh up shows: a router booted from a stored configuration (a LAN with its DHCP server, the
# WAN by DHCP) is online by itself. rc_init loads the flash copy, the boot brings the LAN up, the WAN
# link monitor's first poll restarts the WAN and the ISP's real DHCP server leases it; a LAN client
# leases from the router and reaches the ISP host through the NAT. The boot's own wait in this lab
# is the only thing that starts anything: no step below runs an applet.
# The router boots from lab/stored.conf.

if not_built_yet rc_init || not_built_yet rc_wan || not_built_yet rc_lan; then
    skip "the boot's applets are not all built into the service controller yet"
fi

step "the stored configuration was loaded, not the factory defaults"
expect_eq "wan_mode after the boot" dhcpc "$(router nvram get wan_mode)"
expect_eq "lan_ipaddr after the boot" 192.168.1.1 "$(router nvram get lan_ipaddr)"
expect_no_match "the console" 'no configuration stored in' "$(console_log)"

step "the block page names the router as its factory restore named it"
expect_eq "product_name after the boot" R7LAB "$(router nvram get product_name)"
wait_until 60 "the web server's start wrote the block page" router test -s /etc/block.htm
expect_match "the block page" 'blocked by your R7LAB\.' "$(router cat /etc/block.htm)"

step "WAN 1 leases from the ISP's DHCP server without anybody's help"
wait_until 90 "WAN 1 is up" wan1_is_up
isp_lease=$(busybox dumpleases -f "$LAB_RUN/isp/udhcpd.leases" 2>/dev/null | awk 'NR > 1 { print $2 }')
wan_address=$(router ip -4 -o addr show dev eth3 | awk '{ split($4, a, "/"); print a[1] }')
[ -n "$wan_address" ] || fail "eth3 has no address"
expect_eq "the ISP's lease of the WAN address" "$wan_address" "$isp_lease"
expect_match "lab status's WAN line" "address $wan_address/24 , connected" "$("$LAB" status --name "$LAB_NAME")"

step "a LAN client leases from the router and reaches the ISP host through the NAT"
wait_until 60 "lan1 has a lease from the router" grep -q '^address=192\.168\.1\.1[0-4][0-9]/' "$LAB_RUN/lan1/lease"
wait_until 60 "lan1 pings the ISP host" on lan1 ping -c1 -W2 100.64.0.1
