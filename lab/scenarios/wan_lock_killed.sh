# "rc wan restart" killed (its whole process group, as a user's kill of the command does) at a random
# point of a run that restarts the LAN and WAN 1 below itself: a static WAN 1 whose up finds the LAN
# inside its subnet, the LAN's restart stopping group 1 as an access point ("rc_wan restart 1" below the
# restart, which holds the WANs' lock). One rerun of "rc wan restart" leaves the clean state: the LAN
# moved with its address and DHCP server, WAN 1 with its default route and each of its rules once, as a
# further restart leaves them. The kill's delay is printed, to run it again: LAB_KILL_DELAY=<tenths>.
# The router boots from lab/stored.conf.

needs_applets_and_configuration rc_wan rc_lan rc_ip_assign_chk rc_dhcpd rc_firewall

rules() { router /usr/sbin/xtables-nft-multi iptables-save | grep '^-A ' | sed 's/\[[0-9]*:[0-9]*\]//'; }

step "the router is online by itself"
wait_until 120 "WAN 1 is up" wan1_is_up
stop_monitors
wait_until 60 "the boot's runs have ended" no_network_runs

step "WAN 1 static at 100.64.0.50/24, the LAN inside it, group 1 recorded as an access point"
for setting in wan_mode=ip fix_ipaddr=100.64.0.50 fix_netmask=255.255.255.0 fix_gateway=100.64.0.1 wan_fix_dns=1 \
    wan_dns1=100.64.0.1 lan_ipaddr=100.64.0.254; do
    router nvram set "$setting" >/dev/null
done
router nv set lan lan_mode 1 ap
router nv set lan ap_wan_num 1 1

# Within the first 40 s: the run takes some 30 s on a quiet machine, its LAN restart most of them.
delay=${LAB_KILL_DELAY:-$((RANDOM % 400))}
step "rc wan restart killed after $((delay / 10)).$((delay % 10)) s (LAB_KILL_DELAY=$delay)"
router mkdir -p /tmp/lab
router sh -c 'setsid sh -c "echo \$\$ >/tmp/lab/kill_group; exec /usr/sbin/rc wan restart" >/dev/null 2>&1 &'
wait_until 10 "the restart runs" router test -s /tmp/lab/kill_group
sleep "$((delay / 10)).$((delay % 10))"
router sh -c 'kill -9 "-$(cat /tmp/lab/kill_group)"; rm -f /tmp/lab/kill_group'
wait_until 30 "nothing of the killed run is left" no_network_runs

step "one rerun of rc wan restart"
router rc wan restart >/dev/null 2>&1
wait_until 240 "its runs have ended, WAN 1 is up" network_settled
state=$(lan_wan_state)
expect_lan_moved_and_routing "$state"
after_rerun=$(rules)
for rule in '-A POST_NAT -o eth3 -j MASQUERADE' '-A POST_CNAPT -o eth3 -j SNAT' \
    '-A FIREWALL_DISABLE ! -d 192.168.0.0/24 -i eth3 -j ACCEPT'; do
    expect_eq "once: $rule" 1 "$(grep -cE -- "^$rule" <<<"$after_rerun")"
done

expect_clean_run_leaves "$state" rc wan restart
expect_eq "the rule set as the rerun left it" "$after_rerun" "$(rules)"
