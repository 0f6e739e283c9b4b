# The IGMP proxy as the WAN up and down actions run it: "rc igmp start" writes /etc/igmpproxy.conf,
# opens 224.0.0.0/3 at the head of FORWARD and of nat PREROUTING (once, however often it runs, and
# again after a firewall run flushed the tables), turns the switch's snooping on and runs Debian's
# igmpproxy through the lab's wrapper; five seconds later the IGMP-forward module is loaded for PPPoE in
# the English WW region (the lab's factory region) with the LAN and WAN addresses. "rc igmp stop" undoes
# it all, and the firewall does not put the openings back. In access-point mode a start starts nothing.

needs_applets_and_configuration rc_igmp rc_firewall

openings() {
    router /usr/sbin/xtables-nft-multi iptables -S FORWARD | grep -c -- '-d 224.0.0.0/3 -j ACCEPT'
    router /usr/sbin/xtables-nft-multi iptables -t nat -S PREROUTING | grep -c -- '-d 224.0.0.0/3 -j ACCEPT'
}
forward=/var/vendor/module/bt_igmp_forward
proxy_tried() { standin_log | grep -qx 'igmpproxy -c /etc/igmpproxy.conf'; }

step "LAN group 1 and the firewall's chains"
router_with_group1
router rc firewall init >/dev/null 2>&1
for pair in enable_igmp=1 wan_ifname=eth3 lan_if=group1 wifi_ap_mode=0 wan_mode=pppoe bt_igmp_enable=1 \
    wiz_language=English; do
    router nvram set "$pair" >/dev/null
done
router ip link set eth3 address 02:00:00:00:ff:7f

step "rc igmp start, twice"
router_faster 10 rc igmp start >/dev/null 2>&1
router_faster 10 rc igmp start >/dev/null 2>&1
expect_eq "/etc/igmpproxy.conf" "$(golden svcmux/igmp/testdata/igmpproxy.conf upstream=eth3 downstream=group1)" \
    "$(router cat /etc/igmpproxy.conf)"
expect_eq "one opening in FORWARD and one in nat PREROUTING" "1
1" "$(openings)"
expect_match "the first rule of FORWARD" '^-A FORWARD -d 224\.0\.0\.0/3 -j ACCEPT$' \
    "$(router /usr/sbin/xtables-nft-multi iptables -S FORWARD | sed -n 2p)"
wait_until 30 "Debian's igmpproxy was run with the file" proxy_tried
expect_match "the wrapper said what it adapted" '^# igmpproxy: .*without -c' "$(standin_log)"
proxy_says=$(router timeout 10 igmpproxy -d -c /etc/igmpproxy.conf 2>&1)
expect_match "Debian's igmpproxy took the file and stopped at the kernel's multicast routing" 'MRT_INIT failed' \
    "$proxy_says"
expect_no_match "no line of the file was refused" '[Ee]rror|[Uu]nknown|[Ii]nvalid' "$proxy_says"
cannot_show "igmpproxy routing multicast: this kernel has no multicast routing (igmpproxy stops at MRT_INIT)"
expect_eq "the switch's notices: off, then on" "igmp_snooping 0
ssdp_flooding 0
write.g 0x060c 0x8000 0x0001
write.g 0x060c 0x8000 0x0001
igmp_snooping 1
ssdp_flooding 1" "$(router cat /var/vendor/proc/sw_ar8327 | tail -n 6)"
wait_until 30 "the IGMP-forward module got the LAN address and the WAN MAC's address" \
    router grep -qx '192\.168\.1\.1,10\.1\.254\.127' "$forward"

step "a firewall run flushes the tables and puts the openings back once"
router /usr/sbin/xtables-nft-multi iptables -I FORWARD 1 -d 198.51.100.7 -j ACCEPT
router rc firewall restart >/dev/null 2>&1
expect_no_match "the run flushed FORWARD (a rule put there by hand is gone)" '198\.51\.100\.7' \
    "$(router /usr/sbin/xtables-nft-multi iptables -S FORWARD)"
expect_eq "one opening in FORWARD and one in nat PREROUTING" "1
1" "$(openings)"

step "rc igmp stop"
router rc igmp stop >/dev/null 2>&1
expect_eq "no opening" "0
0" "$(openings)"
wait_until_eq 30 "no igmpproxy" 0 processes_named igmpproxy
expect_status "the IGMP-forward module is out" 1 router test -e "$forward"
router rc firewall restart >/dev/null 2>&1
expect_eq "the firewall does not put them back" "0
0" "$(openings)"

step "access-point mode: a start starts nothing"
router nvram set wifi_ap_mode=1 >/dev/null
router rm -f /etc/igmpproxy.conf
router_faster 10 rc igmp start >/dev/null 2>&1
expect_eq "no opening" "0
0" "$(openings)"
expect_status "no file" 1 router test -e /etc/igmpproxy.conf
