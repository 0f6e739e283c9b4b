# WAN 1's layer 3 coming up and going down as the DHCP client script reports it with "rc wan up 1"
# and "rc wan down 1": the policy table 101 of LAN group 1 and its rules, the main default route,
# /etc/resolv.conf, /tmp/wan_uptime and the runtime keys, the notifications in their order (from the
# command log), a repeated up, a hostile gateway from the status file, and traffic from the WAN
# address leaving through table 101.

if not_built_yet rc_wan; then
    echo "skip: rc_wan is not built into the service controller yet"
    exit 77
fi

step "a loaded configuration"
if ! router test -e /tmp/nvram; then
    # What rc_init's factory restore does, while rc_init is not built.
    not_built_yet rc_init || fail "rc_init ran but left no /tmp/nvram"
    router /bin/cp /etc/default /tmp/nvram || fail "cannot restore /etc/default"
fi

step "WAN 1 started as a DHCP client on eth3, in LAN group 1, the default WAN"
router nvram set wan_mode=dhcpc >/dev/null
router nvram set wan_enable=1 >/dev/null
router nvram set wan_mtu=1500 >/dev/null
expect_eq "WAN 1 is in group 1" "1" "$(router nvram get wan_group)"
expect_eq "WAN 1 is the default WAN" "1" "$(router nvram get default_wan)"
router nv set wan wanif_ 1 eth3
router nv set wan wan_mode_ 1 dhcpc
router ip link set eth3 up

step "a lease from the ISP's DHCP server, written down as the client script does"
wan_ip=$(wan1_lease) || fail "no lease from the ISP"
expect_match "eth3 has an address from the ISP's pool" '^100\.64\.0\.1[0-9][0-9]$' "$wan_ip"
expect_match "the status file names the gateway" '^route 100\.64\.0\.1$' "$(router cat /tmp/w/info_1)"

# The traces of the unit tests, with the lease's addresses.
up_commands=$(golden svcmux/wan/testdata/up_wan1.txt ip="$wan_ip" subnet=100.64.0.0 gateway=100.64.0.1)
down_commands=$(golden svcmux/wan/testdata/down_wan1.txt ip="$wan_ip" subnet=100.64.0.0 gateway=100.64.0.1)

# The commands rc_wan itself ran while CMD ran in the router (the applets it notifies run their own).
commands_of() {
    local before
    before=$(command_log rc_wan | wc -l)
    router "$@" >/dev/null 2>&1
    command_log rc_wan | tail -n +$((before + 1))
}

table_101() { router ip route show table 101 | sed 's/[[:space:]]*$//'; }
rules_101() { router ip rule show | grep 'lookup 101' | sed 's/^[0-9]*:[[:space:]]*//'; }

step "rc wan up 1"
forwarding=$(router cat /proc/sys/net/ipv4/ip_forward)
ran=$(commands_of rc wan up 1)
expect_eq "the commands of the up, notifications last and in order" "$up_commands" "$ran"
table=$(table_101)
expect_match "table 101 has the WAN's subnet" '^100\.64\.0\.0/24 dev eth3' "$table"
expect_match "table 101's default goes via the gateway" '^default via 100\.64\.0\.1 dev eth3' "$table"
expect_no_match "the blackhole default was replaced" 'blackhole' "$table"
rules=$(rules_101)
expect_match "rule: the WAN address looks up table 101" "^from $wan_ip lookup 101" "$rules"
expect_match "rule: traffic coming in on eth3 looks up table 101" '^from all iif eth3 lookup 101' "$rules"
expect_match "the main default route goes via the gateway" '^default via 100\.64\.0\.1 dev eth3' \
    "$(router ip route show)"
expect_eq "/etc/resolv.conf" "nameserver 100.64.0.1" "$(router cat /etc/resolv.conf)"
expect_match "/tmp/wan_uptime holds the uptime" '^[0-9]+\.[0-9]+ [0-9]+\.[0-9]+$' "$(router cat /tmp/wan_uptime)"
expect_match "uptime_ is the seconds since boot" '^[1-9][0-9]*$' "$(router nv get wan uptime_ 1)"
for key in "gw_ 100.64.0.1" "dns1_ 100.64.0.1" "dhcpser_ 100.64.0.1" "group_id_ 1" "demand_up_ 0" \
    "lease_ ${LAB_ISP_LEASE:-600}" "wan_ip_old_ $wan_ip" "wan_netmask_ 255.255.255.0"; do
    set -- $key
    expect_eq "runtime key $1" "$2" "$(router nv get wan "$1" 1)"
done
expect_eq "forwarding is back as it was" "$forwarding" "$(router cat /proc/sys/net/ipv4/ip_forward)"

step "rc wan up 1 again: a full down runs first"
ran=$(commands_of rc wan up 1)
expect_eq "the down's commands, then the up's" "$down_commands
$up_commands" "$ran"
expect_eq "the rules are there once each" "2" "$(rules_101 | wc -l)"

step "rc wan down 1, with the DHCP client's route undo file in place"
router sh -c 'echo "echo ran >/tmp/lab/undo-ran" >/tmp/dhcpc_route_related_options_del1 &&
    chmod 600 /tmp/dhcpc_route_related_options_del1'
ran=$(commands_of rc wan down 1)
expect_eq "the commands of the down, the undo file's last" "$down_commands
/bin/sh /tmp/dhcpc_route_related_options_del1 2>/dev/null
/usr/sbin/svcmux/rc_route restart" "$ran"
expect_eq "the undo file ran" "ran" "$(router cat /tmp/lab/undo-ran)"
expect_status "the undo file is gone" 1 router test -e /tmp/dhcpc_route_related_options_del1
expect_eq "table 101 keeps only its blackhole default" "blackhole default" "$(table_101)"
expect_eq "no rule looks up table 101" "" "$(rules_101)"
expect_no_match "no main default route" '^default' "$(router ip route show)"
expect_status "/tmp/wan_uptime is gone" 1 router test -e /tmp/wan_uptime
for key in uptime_ group_id_ lease_; do expect_eq "runtime key $key" "0" "$(router nv get wan $key 1)"; done
for key in gw_ dns1_ dhcpser_ wan_ip_old_ wan_netmask_; do
    expect_eq "runtime key $key" "" "$(router nv get wan $key 1)"
done

step "an undo file anyone may write is removed unrun"
router rc wan up 1 >/dev/null 2>&1
router sh -c 'echo "echo ran >/tmp/lab/undo-ran2" >/tmp/dhcpc_route_related_options_del1 &&
    chmod 666 /tmp/dhcpc_route_related_options_del1'
ran=$(commands_of rc wan down 1)
expect_eq "only the down's own commands" "$down_commands" "$ran"
expect_status "it did not run" 1 router test -e /tmp/lab/undo-ran2
expect_status "it is gone" 1 router test -e /tmp/dhcpc_route_related_options_del1
expect_match "the console says why" 'removed without running it' "$(console_log)"

step "a hostile gateway in the status file is refused"
router sh -c 'sed -i "s/^route .*/route 100.64.0.1;reboot/" /tmp/w/info_1'
ran=$(commands_of rc wan up 1)
expect_no_match "no command carries it" 'reboot' "$ran"
expect_no_match "no default route via anything" ' via ' "$ran"
expect_eq "table 101 keeps its blackhole default" "blackhole default" \
    "$(table_101 | grep default)"
expect_no_match "no main default route" '^default' "$(router ip route show)"
expect_eq "no gateway recorded" "" "$(router nv get wan gw_ 1)"
expect_match "the console says why" 'gateway "100\.64\.0\.1;reboot" is not an IPv4 address, refused' \
    "$(console_log)"
expect_status "the router still runs" 0 router true
router rc wan down 1 >/dev/null 2>&1

step "traffic from the WAN address leaves through table 101"
router sh -c 'sed -i "s/^route .*/route 100.64.0.1/" /tmp/w/info_1'
router rc wan up 1 >/dev/null 2>&1
on isp ip addr add 198.51.100.1/32 dev lo
expect_match "the route to an ISP host beyond the subnet comes from table 101" 'via 100\.64\.0\.1 dev eth3 table 101' \
    "$(router ip route get 198.51.100.1 from "$wan_ip")"
router ip route del default
expect_status "without the main default route, the host is unreachable from an unbound socket" 1 \
    router ping -c 1 -W 1 198.51.100.1
expect_status "a ping from the WAN address reaches it through table 101" 0 \
    router ping -c 1 -W 2 -I "$wan_ip" 198.51.100.1
