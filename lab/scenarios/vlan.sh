# IPTV bridging with tag groups: "rc vlan start" writes both scripts and runs the up one with the real
# /bin/sh: the LAN ports' interfaces eth2.10-13 replace eth2 in group1, the IPTV group's WAN interface
# eth3.10 gets its egress maps and a bridge group2 of its own with LAN port 1's interface, and the
# switch is told the port-based VLANs. "rc vlan stop" runs the undo script: group2 and every VLAN
# interface are gone, eth2 is back in group1 and lan1 reaches the router again. The group's other
# member, the guest SSID ra1, is off in the factory settings: its lines fail as on a board. The switch
# stand-in's table shows each VID's member ports and each port's default VID, and the undo script's
# "config-vlan.sh 3 0" puts the boot's LAN/WAN partition back. An Internet group and an IPTV group of
# its VID go to the bridge-control module instead: its entry keeps the lines the up script wrote.
#
# This kernel has no 802.1Q: vconfig makes a carrier-less interface of the VLAN's name, so the scenario
# shows interfaces, bridges and switch commands, not tagged frames.

needs_applets_and_configuration rc_vlan rc_lan
cannot_show "tagged frames: this kernel has no 802.1Q, the VLAN interfaces have no carrier"
stop_monitors

ports_of() { router ls "/sys/class/net/$1/brif" 2>/dev/null | tr '\n' ' '; }
lan1_reaches_router() { on lan1 ping -c 1 -W 1 192.168.1.1 >/dev/null 2>&1; }
switch_table() { router cat /var/vendor/switch/table; }
bridge_control_entry=$(sed -n 's/^if_br_ctl=//p' "$LAB_RUN/root/etc/vendor_files")
bridge_control_notices() { router cat "$bridge_control_entry.notices"; }

step "LAN group 1 with lan1 on it; IPTV on LAN port 1, tagged 10 with priority 5"
lan_group1
expect_status "lan1 reaches the router" 0 lan1_reaches_router
for pair in vlan_bridge_enable=1 vlan_enable=1 vlan_intranet_hidden=1 "vlan_tag_group=1:0:IPTV:10:5:10000010"; do
    router nvram set "$pair" >/dev/null
done

expect_status "the guest SSID ra1 is off" 1 router test -e /sys/class/net/ra1
partition=$(switch_table)
expect_eq "the boot left the switch's LAN/WAN partition" "vlan 1 11110011
vlan 2 00001100" "$(switch_table | grep '^vlan ')"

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
expect_eq "each LAN port has a VID of its own, with the CPU ports" "vlan 1 11110011
vlan 2 00001100
vlan 10 00010011
vlan 11 00100011
vlan 12 01000011
vlan 13 10000011" "$(switch_table | grep '^vlan ')"
expect_eq "each LAN port's default VID is its own" "pvid 0 13
pvid 1 12
pvid 2 11
pvid 3 10
pvid 4 2
pvid 5 2
pvid 6 1
pvid 7 1" "$(switch_table | grep '^pvid ')"

step "rc vlan stop"
expect_status "stop" 0 router rc vlan stop
expect_status "the undo script is used up" 1 router test -e /var/vlan_down.sh
expect_status "group2 is gone" 1 router test -e /sys/class/net/group2
for name in eth2.10 eth2.11 eth2.12 eth2.13 eth3.10; do
    expect_status "$name is gone" 1 router test -e "/sys/class/net/$name"
done
expect_eq "eth2 is back in group1" "eth2 ra0 rai0 " "$(ports_of group1)"
expect_eq "the switch table is the boot's partition again" "$partition" "$(switch_table)"
wait_until 20 "lan1 reaches the router again" lan1_reaches_router

step "an Internet group of VID 20 and an IPTV group of its VID on LAN port 2"
router nvram set "vlan_tag_group=$(printf '%s\001%s' 1:1:Internet:20:0:00000000 1:0:IPTV:20:3:01000000)" >/dev/null
expect_status "start" 0 router rc vlan start
expect_eq "the up script names the lab's bridge-control entry" \
    "$(golden svcmux/vlan/testdata/tagged_internet_vid_up.sh "if_br_ctl=$bridge_control_entry")" \
    "$(router cat /var/vlan_up.sh)"
wait_until_eq 20 "the bridge-control module took the WAN then the LAN entry" "WAN0=eth3.20
LAN0=eth2.11" bridge_control_notices
expect_eq "LAN port 2 left group1 for the module" "eth2.10 eth2.12 eth2.13 ra0 rai0 " "$(ports_of group1)"

step "rc vlan stop unloads the module"
expect_status "stop" 0 router rc vlan stop
expect_status "the bridge-control entry is gone with its module" 1 router test -e "$bridge_control_entry"
expect_eq "eth2 is back in group1" "eth2 ra0 rai0 " "$(ports_of group1)"
expect_eq "the switch table is the boot's partition again" "$partition" "$(switch_table)"
