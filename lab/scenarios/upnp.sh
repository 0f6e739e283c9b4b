# UPnP as the start sequence and the front end run it, with Debian's miniupnpd (miniupnpd-iptables)
# through the lab's wrapper (its -T left out; its mappings mirrored from its legacy iptables chains
# into the firewall's MINIUPNPD chains, lab/tools/standin_upnp.h): "rc upnp start" flushes what UPnP
# left (the kind-2 NAPT entries, the MINIUPNPD chains), adds the 239/8 route on the LAN and runs the
# daemon with our command line (its advertising time and TTL from the factory defaults); lan1's
# upnpc finds the router's gateway device. With a WAN address the daemon takes as external, lan1
# maps a port that the ISP host reaches lan1's web server through, lan2's mapping of the same port
# is refused, and the deleted mapping reaches nothing. "rc upnp restart" leaves no UPnP entry and no
# MINIUPNPD rule behind; "kick" (SIGUSR1) leaves it running; stop ends it; off, or on in bridge or
# access-point mode, no daemon runs.

needs_applets_and_configuration rc_upnp rc_firewall

lan_group1 --firewall upnp_enable=1 wan_ifname=eth3 lan_if=group1 wan_mode=dhcpc \
    wifi_ap_mode=0
stop_monitors
lan1_ip=$(sed -n 's|^address=\(.*\)/.*|\1|p' "$LAB_RUN/lan1/lease")
daemons() { processes_named miniupnpd; }
# The daemon's legacy tables make iptables over nftables say so on standard error at each call.
nft() {
    { router /usr/sbin/xtables-nft-multi iptables "$@" 2>&1 1>&3 | grep -v '^# Warning: iptables-legacy tables present' >&2; } 3>&1
}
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

step "a WAN address the daemon takes as external: lan1 maps a port, the ISP host reaches lan1 through it"
# Debian's miniupnpd maps nothing while its WAN address is reserved, as the lab's 100.64.0.0/24 is: WAN 1
# takes a static address of 100.128.0.0/24, the first block above the shared address space, which
# the ISP host holds too (inside the lab's namespaces only).
wan_public=100.128.0.2
on isp ip addr add 100.128.0.1/24 dev eth0
for setting in wan_wanAcType=Ethernet wan_enable=1 fw_nat=1 wan_mode=ip fix_ipaddr=$wan_public \
    fix_netmask=255.255.255.0 fix_gateway=100.128.0.1 wan_fix_dns=1 wan_dns1=100.128.0.1; do
    router nvram set "$setting" >/dev/null
done
router ip link set eth3 up
router rc wan restart 1 >/dev/null 2>&1
expect_match "eth3 holds the address" "inet $wan_public/24 " "$(router ip -4 -o addr show dev eth3)"
router rc upnp restart >/dev/null 2>&1
wait_until_eq 20 "one miniupnpd" 1 daemons
mkdir -p "$LAB_RUN/lan1/www"
echo "lan1's page" >"$LAB_RUN/lan1/www/index.html"
on lan1 busybox httpd -p 8080 -h "$LAB_RUN/lan1/www"
page_through_mapping() { on isp curl -s --max-time 5 "http://$wan_public:18080/index.html"; }
expect_status "the ISP host reaches nothing on the port before the mapping" 28 on isp curl -s --max-time 3 \
    "http://$wan_public:18080/index.html"
maps_lan1() { on lan1 upnpc -a "$lan1_ip" 8080 18080 TCP 2>&1 | grep -q "is redirected to internal $lan1_ip:8080"; }
wait_until 30 "lan1's upnpc maps external port 18080 to its port 8080" maps_lan1
expect_match "the gateway's external address is the WAN's" "ExternalIPAddress = $wan_public" "$(on lan1 upnpc -s 2>&1)"
wait_until_eq 20 "the ISP host reaches lan1's web server through the mapping" "lan1's page" page_through_mapping
expect_match "the DNAT rule in the firewall's nat MINIUPNPD chain" \
    "^-A MINIUPNPD -p tcp -m tcp --dport 18080 -j DNAT --to-destination $lan1_ip:8080$" "$(nft -t nat -S MINIUPNPD)"
expect_match "the ACCEPT rule in its filter MINIUPNPD chain" \
    "^-A MINIUPNPD -d $lan1_ip/32 -p tcp -m tcp --dport 8080 -j ACCEPT$" "$(nft -S MINIUPNPD)"

step "lan2's mapping of the same external port is refused; lan1's stays"
lan2_ip=$(sed -n 's|^address=\(.*\)/.*|\1|p' "$LAB_RUN/lan2/lease")
expect_match "the daemon answers a conflict" 'failed with code 718 \(ConflictInMappingEntry\)' \
    "$(on lan2 upnpc -a "$lan2_ip" 8080 18080 TCP 2>&1)"
expect_eq "the ISP host still reaches lan1" "lan1's page" "$(page_through_mapping)"
expect_no_match "no rule for lan2" "$lan2_ip" "$(nft -t nat -S MINIUPNPD; nft -S MINIUPNPD)"

step "lan1 deletes its mapping: the port reaches nothing"
expect_match "the daemon deletes it" 'UPNP_DeletePortMapping\(\) returned : 0' "$(on lan1 upnpc -d 18080 TCP 2>&1)"
# The mirror takes the nat rule away first, then the filter rule.
filter_rules() { nft -S MINIUPNPD; }
wait_until_eq 20 "no rule in filter MINIUPNPD" "-N MINIUPNPD" filter_rules
expect_eq "none in nat MINIUPNPD" "-N MINIUPNPD" "$(nft -t nat -S MINIUPNPD)"
expect_status "the ISP host reaches nothing" 28 on isp curl -s --max-time 3 "http://$wan_public:18080/index.html"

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
