# UPnP as the start sequence and the front end run it, with Debian's miniupnpd (miniupnpd-iptables)
# through the lab's wrapper (its -T left out): "rc upnp start" flushes what UPnP left (the kind-2 NAPT
# entries, the MINIUPNPD chains), adds the 239/8 route on the LAN and runs the daemon with our command
# line; lan1's upnpc finds the router's gateway device. "rc upnp restart" leaves no UPnP entry and no
# MINIUPNPD rule behind; "kick" (SIGUSR1) leaves it running; stop ends it; off, or on in bridge or
# access-point mode, no daemon runs.

needs_applets_and_configuration rc_upnp rc_firewall

lan_group1 --firewall upnp_enable=1 upnp_adv_time=30 upnp_ttl=4 wan_ifname=eth3 lan_if=group1 wan_mode=dhcpc \
    wifi_ap_mode=0
stop_monitors
lan1_ip=$(sed -n 's|^address=\(.*\)/.*|\1|p' "$LAB_RUN/lan1/lease")
daemons() { processes_named miniupnpd; }
nft() { router /usr/sbin/xtables-nft-multi iptables "$@"; }
eth2_mac=$(router cat /sys/class/net/eth2/address)

step "rc upnp start"
router rc upnp start >/dev/null 2>&1
wait_until_eq 20 "miniupnpd runs" 1 daemons
expect_eq "our command line" "$(golden svcmux/upnp/testdata/start.txt lan_if=group1 wan_if=eth3 lan_ip=192.168.1.1 \
    notify=1800 ttl=4 mac="${eth2_mac//:/}" | tail -n 1)" "$(command_log rc_upnp | grep '^/usr/sbin/miniupnpd')"
expect_match "the wrapper left out -T" '^# miniupnpd: .*no -T' "$(standin_log)"
expect_match "the SSDP route on the LAN" '^239\.0\.0\.0/8 dev group1' "$(router ip route show)"
# upnpc -s fails without a connected gateway: its output is read whatever its status.
found_gateway() { grep -q '^ desc: http://192\.168\.1\.1:56688/rootDesc\.xml$' <<<"$(on lan1 upnpc -s 2>&1)"; }
wait_until 30 "lan1's upnpc finds the router's gateway device on our port" found_gateway
expect_match "the daemon reports its WAN side as not connected, so the client maps nothing" \
    'Found a \(not connected\?\) IGD' "$(on lan1 upnpc -a "$lan1_ip" 8080 18080 TCP 2>&1)"
cannot_show "a client's port mapping reaching lan1: Debian's miniupnpd refuses every mapping while its WAN address is reserved (the lab's 100.64.0.0/24), and given a public one with -o it writes the legacy iptables tables, apart from the firewall's"

step "kick (SIGUSR1) leaves the daemon running"
router rc upnp kick >/dev/null 2>&1
expect_eq "still one miniupnpd" 1 "$(daemons)"
cannot_show "the WAN up handler's SIGUSR2: Debian's miniupnpd 2.3.1 ends on it (the board's daemon takes it as a WAN change)"

step "rc upnp restart flushes what UPnP left"
nft -t nat -A MINIUPNPD -p tcp --dport 18080 -j DNAT --to-destination "$lan1_ip:8080"
nft -A MINIUPNPD -p tcp -d "$lan1_ip" --dport 8080 -j ACCEPT
# A mapping the board's daemon made through the NAPT library: in its table and in the module's list.
router sh -c 'mkdir -p /var/cnapt && echo "cpm upnp:1:TCP:$1:8080-8080:any:18080-18080" >>/var/cnapt/table &&
    echo "cpm-2: enable=1 priv=$1:8080-8080 pub=any:18080-18080 protocol=TCP" >>/var/vendor/proc/cnapt_serv' - "$lan1_ip"
router rc upnp restart >/dev/null 2>&1
expect_eq "no rule in nat MINIUPNPD" "-N MINIUPNPD" "$(nft -t nat -S MINIUPNPD)"
expect_eq "no rule in filter MINIUPNPD" "-N MINIUPNPD" "$(nft -S MINIUPNPD)"
expect_no_match "no UPnP entry in the NAPT list" '^cpm-2:' "$(router cat /var/vendor/proc/cnapt_serv)"
expect_no_match "no UPnP entry in the NAPT table" '^cpm upnp:' "$(router cat /var/cnapt/table)"
wait_until_eq 20 "one miniupnpd again" 1 daemons

step "rc upnp stop"
router rc upnp stop >/dev/null 2>&1
wait_until_eq 30 "no miniupnpd" 0 daemons

step "on in bridge mode, off, on in access-point mode: no daemon"
for pair in "wan_mode=bridge" "wan_mode=dhcpc upnp_enable=0" "upnp_enable=1 wifi_ap_mode=1"; do
    for setting in $pair; do router nvram set "$setting" >/dev/null; done
    router rc upnp start >/dev/null 2>&1
    expect_eq "no miniupnpd ($pair)" 0 "$(daemons)"
done
expect_match "access-point mode is said on the console" 'AP Mode no need upnp' "$(console_log)"
