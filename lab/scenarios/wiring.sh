# The lab's wiring: the LAN clients reach the router's LAN port (eth2, through the board's switch) and
# the ISP host its WAN port (eth3), at layer 2; the LAN clients reach each other through the switch.
# The addresses are test addresses of this scenario only (198.18.0.0/15), on whatever interface the
# router uses the port through (the port itself, or the bridge it was made part of).

mac_of() { # HOST IFNAME
    if [ "$1" = router ]; then router ip -br link show "$2"; else on "$1" ip -br link show "$2"; fi | awk '{ print $3 }'
}
layer3_if() { # the port, or the bridge that took it
    local master
    master=$(router ip -o link show "$1" | sed -n 's/.* master \([^ ]*\) .*/\1/p')
    echo "${master:-$1}"
}
arping_reply_mac() { # HOST IFNAME ADDRESS: the MAC address that answered
    on "$1" busybox arping -f -w 2 -I "$2" "$3" | sed -n 's/.*\[\([0-9a-fA-F:]*\)\].*/\1/p' | head -n 1 | tr 'A-F' 'a-f'
}

step "the router's ports are up (the board's init does this; the scenario does while it is not built)"
for port in eth2 eth3; do
    if ! router ip -br link show "$port" | grep -qw UP; then
        not_built_yet rc_board_init || fail "$port is down after boot"
        router ip link set "$port" up
    fi
done
lan_if=$(layer3_if eth2)
wan_if=$(layer3_if eth3)
router ip addr add 198.18.2.1/24 dev "$lan_if"
router ip addr add 198.18.3.1/24 dev "$wan_if"
on lan1 ip addr add 198.18.2.11/24 dev eth0
on lan2 ip addr add 198.18.2.12/24 dev eth0
on isp ip addr add 198.18.3.2/24 dev eth0

step "LAN clients find the router's LAN port"
lan_mac=$(mac_of router "$lan_if")
for host in lan1 lan2; do
    wait_until 5 "$host gets an ARP answer from the router" on "$host" busybox arping -f -w 1 -I eth0 198.18.2.1
    expect_eq "$host: the answer comes from the router's LAN side" "$lan_mac" "$(arping_reply_mac "$host" eth0 198.18.2.1)"
done
expect_status "the router pings lan1" 0 router ping -c 1 -W 2 198.18.2.11
expect_status "the router pings lan2" 0 router ping -c 1 -W 2 198.18.2.12
expect_status "lan1 pings lan2 through the switch" 0 on lan1 busybox ping -c 1 -W 2 198.18.2.12

step "the ISP host finds the router's WAN port"
wait_until 5 "the ISP gets an ARP answer from the router" on isp busybox arping -f -w 1 -I eth0 198.18.3.1
expect_eq "the answer comes from eth3" "$(mac_of router "$wan_if")" "$(arping_reply_mac isp eth0 198.18.3.1)"
expect_status "the router pings the ISP host" 0 router ping -c 1 -W 2 198.18.3.2

cannot_show "the switch's VLAN partition (ports LLLLW): the lab's switch is one plain bridge, and the switch tool a stand-in"

step "the ports are apart: a LAN client does not reach the WAN side"
expect_status "lan1 gets no ARP answer for the ISP-side address" 1 on lan1 busybox arping -c 1 -w 1 -I eth0 198.18.3.2
