# WAN 1 with tag groups on the Ethernet port: the untagged Internet group carries layer 3 on eth3
# while a tagged Intranet group gets its interface and egress maps; with two tagged Internet groups
# the later one's interface is handed to layer 3; with tagging on and no Internet group nothing runs
# on an empty name. This kernel has no 802.1Q: vconfig makes a carrier-less interface of the VLAN's
# name, so the scenario shows interfaces, egress maps and names, not tagged frames.

if not_built_yet rc_wan; then
    skip "rc_wan is not built into the service controller yet"
fi
cannot_show "tagged frames: this kernel has no 802.1Q, the VLAN interfaces have no carrier"

step "a loaded configuration with WAN 1 a DHCP client and tagging on"
if ! router test -e /tmp/nvram; then
    not_built_yet rc_init || fail "rc_init ran but left no /tmp/nvram"
    router /bin/cp /etc/default /tmp/nvram || fail "cannot restore /etc/default"
fi
for pair in wan_wanAcType=Ethernet wan_mode=dhcpc wan_enable=1 wan_mtu=1500 vlan_bridge_enable=1 vlan_enable=1 \
    vlan_intranet_hidden=0; do
    router nvram set "$pair" >/dev/null
done
set_groups() { router nvram set "vlan_tag_group=$(printf '%s\001%s' "$1" "$2")" >/dev/null; }
uptime_1() { router nv get wan uptime_ 1; }
wan_up() { [ "$(uptime_1)" -gt 0 ] 2>/dev/null; }
new_standin_lines() { standin_log | tail -n +$(($1 + 1)); }
egress_maps() {
    for p in 0 1 2 3 4 5 6 7; do echo "/usr/sbin/vconfig set_egress_map $1 $p $2"; done
}

step "an untagged Internet group and an Intranet group on VLAN 20"
set_groups 1:1:Internet:0:0:00000000 1:2:iptv:20:5:00010000
logged=$(standin_log | wc -l)
router rc wan restart 1 >/dev/null 2>&1
wait_until 20 "WAN 1 comes up on eth3 from the ISP's lease" wan_up
expect_eq "layer 3 runs on the untagged port" eth3 "$(router nv get wan wan_l2if_ 1)"
expect_match "the Intranet group's interface is up without carrier" 'eth3\.20@.*NO-CARRIER.*UP' \
    "$(router ip link show eth3.20)"
expect_eq "vconfig made VLAN 20 and gave it priority 5 for every priority" "/usr/sbin/vconfig add eth3 20
$(egress_maps eth3.20 5)" "$(new_standin_lines "$logged" | grep '^/usr/sbin/vconfig')"
expect_status "the router reaches the ISP host" 0 router ping -c 1 -W 2 100.64.0.1

step "two tagged Internet groups: the later one carries layer 3"
set_groups 1:1:a:10:0:00000000 0:1:b:11:3:00000000
router rc wan restart 1 >/dev/null 2>&1
expect_eq "layer 3 is handed eth3.11" eth3.11 "$(router nv get wan wan_l2if_ 1)"
for vid in 10 11; do
    expect_status "eth3.$vid exists" 0 router ip link show "eth3.$vid"
done
expect_match "the DHCP client runs on eth3.11" '^/var/w/udhcpc_1 -i eth3\.11 ' "$(command_log rc_wan | tail -n 20)"

step "tagging on and no Internet group: nothing runs on an empty name"
set_groups 1:2:iptv:20:5:00010000 1:0:lan:30:1:00000000
logged_commands=$(command_log rc_wan | wc -l)
router rc wan restart 1 >/dev/null 2>&1
new_commands=$(command_log rc_wan | tail -n +$((logged_commands + 1)))
expect_no_match "no command on an empty interface name" '(ifconfig|udhcpc_1 -i)  ' "$new_commands"
expect_match "the console says why" 'VLAN tagging is on but no Internet group is configured' "$(console_log)"
expect_eq "WAN 1 is not listed as running" "" "$(router nv get wan wancon_totalins_ 1)"
