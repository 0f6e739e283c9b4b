# A DHCP renew whose up runs the WAN applet again below itself: WAN 1's up ("rc wan up 1" from the
# client's script) runs the address check, which finds the LAN inside the WAN's subnet and restarts the
# LAN; group 1, recorded in access-point mode, stops as an access point and so restarts WAN 1
# ("rc_wan restart 1", a run below the up that holds the WANs' lock). Every run ends by itself, the LAN
# ends clear of the WAN with its address and DHCP server, WAN 1 with its default route, as a further
# clean "rc wan restart" leaves them, and a LAN host reaches the ISP through the moved LAN.
# The router boots from lab/stored.conf.

needs_applets_and_configuration rc_wan rc_lan rc_ip_assign_chk rc_dhcpd

step "the router is online by itself"
wait_until 120 "WAN 1 is up" wan1_is_up
stop_monitors
wait_until 60 "the boot's runs have ended" no_network_runs

step "the LAN inside the WAN's subnet, group 1 recorded as an access point, AP mode off"
router nvram set lan_ipaddr=100.64.0.254 >/dev/null
router nv set lan lan_mode 1 ap
router nv set lan ap_wan_num 1 1
expect_no_match "AP mode is off" '^1' "$(router nvram get wifi_ap_mode)"

step "the ISP's lease time changes: the client's renew runs rc wan up 1"
isp_dir=$LAB_RUN/isp
on isp sh -c 'kill "$(cat "$1/udhcpd.pid")"' - "$isp_dir"
sed -i 's/^option lease .*/option lease 300/' "$isp_dir/udhcpd.conf"
on isp sh -c 'busybox udhcpd -f -a 100 "$1/udhcpd.conf" >>"$1/udhcpd.log" 2>&1 </dev/null &' - "$isp_dir"
checks=$(command_log rc_wan | grep -c '^/usr/sbin/svcmux/rc_ip_assign_chk start$')
# A renew sent before the server listened again is sent once more.
renew_ran_the_check() {
    [ "$(command_log rc_wan | grep -c '^/usr/sbin/svcmux/rc_ip_assign_chk start$')" -gt "$checks" ] && return 0
    router killall -USR1 udhcpc_1
    sleep 2
    return 1
}
wait_until 60 "the renew's up ran the address check" renew_ran_the_check
wait_until 240 "the up and every run below it have ended, WAN 1 is up" network_settled
expect_match "the LAN's stop restarted WAN 1 below the up" '^/usr/sbin/svcmux/rc_wan restart 1$' "$(command_log rc_lan)"

step "the LAN moved clear of the WAN, with its DHCP server; WAN 1 has its default route"
state=$(lan_wan_state)
expect_lan_moved_and_routing "$state"
expect_status "nothing holds the WANs' lock" 1 lock_held /var/lock/rc_wan/wans

expect_clean_run_leaves "$state" rc wan restart

step "lan1 renews into the moved LAN and reaches the ISP host"
lan_host_asks_anew lan1
wait_until 60 "lan1 has a lease of the moved LAN" grep -qE '^address=192\.168\.0\.' "$LAB_RUN/lan1/lease"
wait_until 20 "lan1 reaches the ISP host" on lan1 ping -c 1 -W 1 100.64.0.1
