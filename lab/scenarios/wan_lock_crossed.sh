# Two runs that reach for the WANs in opposite orders: WAN 2's up runs the address check, whose LAN
# restart stops group 1 as an access point and so restarts WAN 1 below the up, while a concurrent
# "rc wan restart" (every WAN) starts meanwhile. One lock for all WANs, shared with the runs below its
# holder: the restart waits for the up and what it runs, then runs. Both end by themselves, and the LAN
# and WAN 1 are what a further clean "rc wan restart" leaves.
# The router boots from lab/stored.conf.

needs_applets_and_configuration rc_wan rc_lan rc_ip_assign_chk rc_dhcpd

step "the router is online by itself"
wait_until 120 "WAN 1 is up" wan1_is_up
stop_monitors
wait_until 60 "the boot's runs have ended" no_network_runs

step "WAN 2 runs in group 2 on apcli0; the LAN inside WAN 1's subnet, group 1 recorded as an access point"
link_router apcli0 isp ap0
router ip link set apcli0 up
for setting in groupn=2 wan_group2=2 lan_ipaddr=100.64.0.254; do
    router nvram set "$setting" >/dev/null
done
router nv set wan wan_mode_ 2 dhcpc
router nv set wan wanif_ 2 apcli0
router nv set lan lan_mode 1 ap
router nv set lan ap_wan_num 1 1

step "rc wan up 2, and rc wan restart once the up runs its address check"
checks=$(command_log rc_wan | grep -c '^/usr/sbin/svcmux/rc_ip_assign_chk start$')
router sh -c '/usr/sbin/rc wan up 2 >/dev/null 2>&1 &'
up_runs_the_check() { [ "$(command_log rc_wan | grep -c '^/usr/sbin/svcmux/rc_ip_assign_chk start$')" -gt "$checks" ]; }
wait_until 60 "the up runs the address check" up_runs_the_check
router sh -c '/usr/sbin/rc wan restart >/dev/null 2>&1 &'
wait_until 300 "both runs and every run below them have ended, WAN 1 is up" network_settled
expect_match "the LAN's stop restarted WAN 1 below the up" '^/usr/sbin/svcmux/rc_wan restart 1$' "$(command_log rc_lan)"
state=$(lan_wan_state)
expect_lan_moved_and_routing "$state"
expect_status "nothing holds the WANs' lock" 1 lock_held /var/lock/rc_wan/wans

expect_clean_run_leaves "$state" rc wan restart
