# AP-client bridge mode with two groups and a static WAN 1 whose subnet covers the LAN: "rc wan restart"
# (all WANs, under the WANs' lock) brings WAN 1 up, whose address check restarts the LAN; group 2's start
# runs "rc wan apcli_start 2", the 2.4 GHz uplink, a run below the restart that asks for the same lock
# and starts WAN 2. Every run ends by itself, and the LAN is what a clean
# "rc lan restart" leaves: group 1 at its moved fixed address with its DHCP server, the default route as
# the access point's start leaves it (none: group 1 has no gateway, the uplink's client brings one).
# The router boots from lab/stored.conf.

needs_applets_and_configuration rc_wan rc_lan rc_ip_assign_chk rc_dhcpd

step "the router is online by itself"
wait_until 120 "WAN 1 is up" wan1_is_up
stop_monitors
wait_until 60 "the boot's runs have ended" no_network_runs

step "AP-client bridge mode on 2.4 GHz with two groups; WAN 1 static at 100.64.0.50/24, the LAN inside it"
for setting in lan_bridge_enable=1 groupn=2 apcli_remoteap_band=2G wan_mode=ip fix_ipaddr=100.64.0.50 \
    fix_netmask=255.255.255.0 fix_gateway=100.64.0.1 wan_fix_dns=1 wan_dns1=100.64.0.1 lan_ipaddr=100.64.0.254; do
    router nvram set "$setting" >/dev/null
done
expect_status "the AP-client service takes starts (the boot marked it ready)" 0 router test -e /tmp/apcli/rc_ready

step "rc wan restart"
router sh -c '/usr/sbin/rc wan restart >/dev/null 2>&1 &'
wait_until 240 "the restart and every run below it have ended, WAN 1 is up" network_settled
expect_match "group 2's start started the 2.4 GHz uplink below the restart" '^/bin/rc wan apcli_start 2$' \
    "$(command_log rc_lan)"
expect_match "the uplink's start went on to WAN 2" 'now try apcli_start on wan 2 \(for 2G\)' "$(console_log)"
expect_eq "the LAN's address moved clear of the WAN" "192.168.0.254" "$(router nvram get lan_ipaddr)"
state=$(lan_wan_state)
expect_match "group1 has it" '^group1: 192\.168\.0\.254/24$' "$state"
expect_match "the LAN's DHCP server runs" '^DHCP server: runs$' "$state"
expect_status "nothing holds the WANs' lock" 1 lock_held /var/lock/rc_wan/wans

expect_clean_run_leaves "$state" rc lan restart
