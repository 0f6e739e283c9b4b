# IPTV bridging with tag groups: "rc vlan start" writes both scripts and runs the up one with the real
# /bin/sh: the LAN ports' interfaces eth2.10-13 replace eth2 in group1, the IPTV group's WAN interface
# eth3.10 gets its egress maps and a bridge group2 of its own with LAN port 1's interface, and the
# switch is told the port-based VLANs. "rc vlan stop" runs the undo script: group2 and every VLAN
# interface are gone, eth2 is back in group1 and lan1 reaches the router again. The group's other
# member, the guest SSID ra1, is off in the factory settings: its lines fail as on a board.
#
# This kernel has no 802.1Q: vconfig makes a carrier-less interface of the VLAN's name, so the scenario
# shows interfaces, bridges and switch commands, not tagged frames.

needs_applets_and_configuration rc_vlan rc_lan
cannot_show "tagged frames: this kernel has no 802.1Q, the VLAN interfaces have no carrier"
stop_monitors

ports_of() { router ls "/sys/class/net/$1/brif" 2>/dev/null | tr '\n' ' '; }
lan1_reaches_router() { on lan1 ping -c 1 -W 1 192.168.1.1 >/dev/null 2>&1; }

step "LAN group 1 with lan1 on it; IPTV on LAN port 1, tagged 10 with priority 5"
lan_group1
expect_status "lan1 reaches the router" 0 lan1_reaches_router
for pair in vlan_bridge_enable=1 vlan_enable=1 vlan_intranet_hidden=1 "vlan_tag_group=1:0:IPTV:10:5:10000010"; do
    router nvram set "$pair" >/dev/null
done

expect_status "the guest SSID ra1 is off" 1 router test -e /sys/class/net/ra1

step "rc vlan start"
expect_status "start" 0 router rc vlan start
expect_eq "the up script as written" "$(golden svcmux/vlan/testdata/tagged_bridged_up.sh)" \
    "$(router cat /var/vlan_up.sh)"
expect_eq "the undo script as written" "$(golden svcmux/vlan/testdata/tagged_bridged_down.sh)" \
    "$(router cat /var/vlan_down.sh)"
expect_eq "group1 holds the other LAN ports' interfaces, not eth2" "eth2.11 eth2.12 eth2.13 ra0 rai0 " "$(ports_of group1)"
expect_eq "group2 bridges the IPTV WAN interface with LAN port 1" "eth2.10 eth3.10 " "$(ports_of group2)"
expect_match "eth3.10 got the priority 5 for every egress priority" \
    "/usr/sbin/vconfig set_egress_map eth3.10 7 5" "$(standin_log)"
expect_match "the switch was told LAN port 1's VLAN" "/sbin/switch vlan set 1 10 00010011" "$(standin_log)"

step "rc vlan stop"
expect_status "stop" 0 router rc vlan stop
expect_status "the undo script is used up" 1 router test -e /var/vlan_down.sh
expect_status "group2 is gone" 1 router test -e /sys/class/net/group2
for name in eth2.10 eth2.11 eth2.12 eth2.13 eth3.10; do
    expect_status "$name is gone" 1 router test -e "/sys/class/net/$name"
done
expect_eq "eth2 is back in group1" "eth2 ra0 rai0 " "$(ports_of group1)"
wait_until 20 "lan1 reaches the router again" lan1_reaches_router
