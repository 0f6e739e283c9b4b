# Access-point mode switched on while group 1 still routes, with the LAN inside the WAN's subnet: WAN 1's
# up runs the address check, whose LAN restart starts group 1 as an access point; leaving router mode
# restarts WAN 1 ("rc_wan restart 1", a run below the up that holds the WANs' lock). Every run ends by
# itself and the router is the access point a clean "rc lan restart" leaves: group1 takes the ISP's
# address, no DHCP server of its own, the default route through group1.
# The router boots from lab/stored.conf.

needs_applets_and_configuration rc_wan rc_lan rc_ip_assign_chk rc_dhcpd

step "the router is online by itself"
wait_until 120 "WAN 1 is up" wan1_is_up
stop_monitors
wait_until 60 "the boot's runs have ended" no_network_runs
expect_eq "group 1 routes" "router" "$(router nv get lan lan_mode 1)"

step "AP mode on (by DHCP) while group 1 still routes; the LAN inside the WAN's subnet"
for setting in wifi_ap_mode=1 wifi_ap_assign=dhcpc lan_ipaddr=100.64.0.254; do
    router nvram set "$setting" >/dev/null
done

step "rc wan up 1, as the DHCP client's script runs it"
router sh -c '/usr/sbin/rc wan up 1 >/dev/null 2>&1 &'
wait_until 240 "the up and every run below it have ended, WAN 1 is up" network_settled
expect_match "leaving router mode restarted WAN 1 below the up" '^/usr/sbin/svcmux/rc_wan restart 1$' \
    "$(command_log rc_lan)"
state=$(lan_wan_state)
expect_eq "group 1 is an access point" "ap" "$(router nv get lan lan_mode 1)"
expect_match "group1 has the ISP's address" '^group1: 100\.64\.0\.[0-9]+/24$' "$state"
expect_match "no DHCP server of the router's own" '^DHCP server: stopped$' "$state"
expect_match "the default route goes through group1" '^default route: default via 100\.64\.0\.1 dev group1' "$state"
expect_status "nothing holds the WANs' lock" 1 lock_held /var/lock/rc_wan/wans

expect_clean_run_leaves "$state" rc lan restart
