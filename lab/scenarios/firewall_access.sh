# The firewall's openings to the WAN, with the real iptables behind the platform's stand-in: remote
# management from two ISP addresses by each kind of allowed source (and not past it, also not by
# routing to the LAN address), a hook that does not pile up, the rules following a new WAN address;
# remote LAN access with NAT off and on; USB storage access; the cwmp port; UPnP maps restored at
# init; the SPI switches and an Xmas scan dropped; each family and start run twice leave the same rules.

if not_built_yet rc_firewall; then
    skip "rc_firewall is not built into the service controller yet"
fi

step "a loaded configuration, group1 with lan1, WAN 1 up, the ISP host on .1 and .2"
router_with_group1 || fail "cannot set up the router"
wait_until 30 "lan1 reaches the router" on lan1 ping -c 1 -W 1 192.168.1.1
router ip link set eth3 up
wan_ip=$(wan1_lease) || fail "no lease from the ISP"
on isp ip addr add 100.64.0.2/24 dev eth0
router rc firewall init >/dev/null 2>&1
router rc wan up 1 >/dev/null 2>&1
expect_eq "the firewall's event for WAN 1 is up" "1" "$(router nv get firewall wan_event_ 1)"

# Web servers of the router on its LAN address, each answering with its name.
serve_router() {
    local port=$1 name=$2
    router sh -c 'mkdir -p "/tmp/lab/www$1" && echo "$2" >"/tmp/lab/www$1/index.html" &&
        busybox httpd -p "192.168.1.1:$1" -h "/tmp/lab/www$1" </dev/null >/dev/null 2>&1' - "$port" "$name"
}
serve_router 8443 "remote management"
serve_router 443 "usb http"
serve_router 21 "usb ftp"
mkdir -p "$LAB_RUN/lan1/www"
echo "lan1 upnp" >"$LAB_RUN/lan1/www/index.html"
on lan1 sh -c 'busybox httpd -p 80 -h "$1" </dev/null >/dev/null 2>&1' - "$LAB_RUN/lan1/www"
# from SOURCE URL: the page the ISP host gets from its address SOURCE ("" when none).
from() { on isp curl -s -m 4 --interface "$1" "$2"; }
# The HTTP status the ISP host gets for URL: 000 when nothing answers.
status_of() { on isp curl -s -o /dev/null -m 4 -w '%{http_code}' "$1"; }
rules() { router /usr/sbin/xtables-nft-multi iptables-save | grep -v '^#' | sed 's/\[[0-9]*:[0-9]*\]//'; }
nat_rules() { router /usr/sbin/xtables-nft-multi iptables -t nat -S "$1" 2>/dev/null; }
remote() {
    local setting
    for setting in "$@"; do router nvram set "$setting" >/dev/null; done
    router rc firewall remote >/dev/null 2>&1
}

step "remote management, any source (the default type)"
remote fw_remote=1
for source in 100.64.0.1 100.64.0.2; do
    expect_eq "$source reaches the router's port 8443 on the WAN address" "remote management" \
        "$(from "$source" "http://$wan_ip:8443/")"
done

step "remote management from one address: the second ISP address only"
remote fw_remote_type=1 fw_remote_single=100.64.0.2
expect_eq "100.64.0.2 gets in" "remote management" "$(from 100.64.0.2 "http://$wan_ip:8443/")"
expect_eq "100.64.0.1 does not" "" "$(from 100.64.0.1 "http://$wan_ip:8443/")"
on isp ip route replace 192.168.1.0/24 via "$wan_ip"
expect_eq "100.64.0.1 routing to the LAN address does not either" "" \
    "$(from 100.64.0.1 "http://192.168.1.1:8443/")"
expect_eq "nor the allowed address past the WAN address" "" "$(from 100.64.0.2 "http://192.168.1.1:8443/")"
on isp ip route del 192.168.1.0/24 via "$wan_ip"

step "remote management from a range"
remote fw_remote_type=2 fw_remote_range_start=100.64.0.2 fw_remote_range_end=100.64.0.9
expect_eq "100.64.0.2 in the range gets in" "remote management" "$(from 100.64.0.2 "http://$wan_ip:8443/")"
expect_eq "100.64.0.1 outside does not" "" "$(from 100.64.0.1 "http://$wan_ip:8443/")"

step "remote management from a list with entries 2 and 7"
remote fw_remote_type=4 fw_remote_list1_ip2=100.64.0.2 fw_remote_list1_ip7=100.64.0.1
expect_eq "two DNAT lines, entry 2 first" "-s 100.64.0.2/32
-s 100.64.0.1/32" "$(nat_rules REMOTE_NAT_1 | grep -o -- '-s [0-9./]*')"
for source in 100.64.0.1 100.64.0.2; do
    expect_eq "$source gets in" "remote management" "$(from "$source" "http://$wan_ip:8443/")"
done

step "remote management off: refused, no hook"
remote fw_remote=0
expect_eq "100.64.0.2 is refused" "" "$(from 100.64.0.2 "http://$wan_ip:8443/")"
expect_no_match "REMOTE_NAT has no hook" 'REMOTE_NAT_1' "$(nat_rules REMOTE_NAT)"
expect_status "REMOTE_NAT_1 is gone" 1 router /usr/sbin/xtables-nft-multi iptables -t nat -S REMOTE_NAT_1

step "one address, none given: WAN 1 up twice leaves one hook, and off leaves none"
remote fw_remote=1 fw_remote_type=1 fw_remote_single=
router rc firewall wan 1 up >/dev/null 2>&1
router rc firewall wan 1 up >/dev/null 2>&1
expect_eq "one hook" "1" "$(nat_rules REMOTE_NAT | grep -c -- '-j REMOTE_NAT_1')"
expect_eq "100.64.0.1 is refused" "" "$(from 100.64.0.1 "http://$wan_ip:8443/")"
router nvram set fw_remote=0 >/dev/null
router rc firewall wan 1 up >/dev/null 2>&1
expect_eq "no hook left" "0" "$(nat_rules REMOTE_NAT | grep -c -- '-j REMOTE_NAT_1')"

step "remote LAN access: NAT off opens the LAN address's port 80 behind fw_acc_port"
# The router's own web server may hold port 80 already; one answer is all this needs.
router sh -c 'busybox httpd -p 192.168.1.1:80 -h /tmp/lab/www8443 </dev/null >/dev/null 2>&1'
answers_lan1() { [ "$(on lan1 curl -s -o /dev/null -m 2 -w '%{http_code}' http://192.168.1.1:80/)" != 000 ]; }
wait_until 20 "the router answers lan1 on its port 80" answers_lan1
on isp ip route replace 192.168.1.0/24 via "$wan_ip"
router nvram set fw_acc_lan=1 >/dev/null
router nvram set fw_acc_port=8088 >/dev/null
router nvram set fw_nat=0 >/dev/null
router rc firewall acc_lan >/dev/null 2>&1
expect_no_match "the ISP reaches port 80 on 192.168.1.1:8088" '^000$' "$(status_of "http://192.168.1.1:8088/")"
router nvram set fw_nat=1 >/dev/null
router rc firewall acc_lan 1 >/dev/null 2>&1
expect_eq "NAT on: refused" "000" "$(status_of "http://192.168.1.1:8088/")"
expect_no_match "no REMOTE_ACC_LAN_1 hook" 'REMOTE_ACC_LAN_1' "$(nat_rules REMOTE_NAT)"
on isp ip route del 192.168.1.0/24 via "$wan_ip"

step "USB storage access: WAN ports 443 and 21"
expect_eq "closed before" "" "$(from 100.64.0.1 "http://$wan_ip:443/")"
router nvram set http_server_wan_enable=1 >/dev/null
router nvram set ftp_server_wan_enable=1 >/dev/null
router rc firewall usb >/dev/null 2>&1
expect_eq "WAN port 443 reaches the LAN address's 443" "usb http" "$(from 100.64.0.1 "http://$wan_ip:443/")"
expect_eq "WAN port 21 reaches the LAN address's 21" "usb ftp" "$(from 100.64.0.1 "http://$wan_ip:21/")"

step "cwmp: first in INPUT, port 8840 when unset"
router nvram set cwmp_enable=1 >/dev/null
router rc firewall cwmp >/dev/null 2>&1
expect_eq "the first rule of INPUT" "-A INPUT -d $wan_ip/32 -p tcp -m tcp --dport 8840 -j ACCEPT" \
    "$(router /usr/sbin/xtables-nft-multi iptables -S INPUT | grep -m 1 -- '^-A')"

step "SPI and DoS on the default WAN"
router sh -c ': >/var/vendor/proc/net/spi_enable; : >/var/vendor/proc/net/firewall_block'
router nvram set "fw_services=$(printf 'WEB\002T\00280-80')" >/dev/null
router nvram set "fw_in_rules=$(printf '1\002WEB\0020\0020.0.0.0\0020.0.0.0\0020')" >/dev/null
router nvram set fw_spi=1 >/dev/null
router rc firewall spi >/dev/null 2>&1
expect_eq "the SPI switch file" "switch=on
wan_if=eth3
lan_if=group1
spi=enable" "$(router cat /var/vendor/proc/net/spi_enable)"
# WAN 1's earlier passes set the switches for the default WAN: this pass clears the tables first.
expect_eq "the table cleared, then the inbound notice" "clear
add 0:0 0:80-80 tcp lan" "$(router cat /var/vendor/proc/net/firewall_block)"
expect_match "the WAN's packets go to DOS" '^-A DOS_DETECT -i eth3 -j DOS$' "$(rules)"
expect_match "echo and chargen pass without a target" '^-A FWD_SPI -p udp -m udp --sport 19 --dport 7$' "$(rules)"
xmas_drops() {
    router /usr/sbin/xtables-nft-multi iptables-save -c -t filter |
        sed -n 's/^\[\([0-9]*\):[0-9]*\] -A DOS -p tcp -m tcp --tcp-flags FIN,SYN,RST,PSH,ACK,URG FIN,PSH,URG -j DROP$/\1/p'
}
expect_eq "no Xmas packet dropped yet" "0" "$(xmas_drops)"
on isp nmap -sX -Pn -n -p 22,80,443 "$wan_ip" >/dev/null 2>&1
drops=$(xmas_drops)
expect_match "the ISP's Xmas scan hits the DOS drop rule" '^[1-9][0-9]*$' "$drops"

step "UPnP: an enabled map of /tmp/upnptab forwards after init and WAN 1 up"
router sh -c 'printf "%s\n" "TCP:8000:192.168.1.10:80:lab map:1" "TCP:8001:192.168.1.10:80:off:0" \
    "TCP:8002:192.168.1.10;touch /tmp/lab/owned:80:bad:1" >/tmp/upnptab'
router rc firewall init >/dev/null 2>&1
router rc firewall wan 1 up >/dev/null 2>&1
expect_eq "WAN port 8000 reaches lan1's 80" "lan1 upnp" "$(from 100.64.0.1 "http://$wan_ip:8000/")"
expect_eq "the disabled map does not" "" "$(from 100.64.0.1 "http://$wan_ip:8001/")"
expect_no_match "no rule for the disabled or hostile map" '--dport 800[12]' "$(rules)"
expect_status "nothing ran" 1 router test -e /tmp/lab/owned
expect_match "the console names the hostile line" 'upnptab line "TCP:8002:192\.168\.1\.10;touch' "$(console_log)"

step "each family twice, and start twice: the same rules"
router nvram set fw_remote=1 >/dev/null
router nvram set fw_remote_type=3 >/dev/null
router nvram set fw_nat=0 >/dev/null
router rc firewall start >/dev/null 2>&1
first=$(rules)
router rc firewall start >/dev/null 2>&1
expect_eq "start twice" "$first" "$(rules)"
for family in remote usb acc_lan spi cwmp; do
    router rc firewall "$family" >/dev/null 2>&1
    once=$(rules)
    router rc firewall "$family" >/dev/null 2>&1
    expect_eq "$family twice" "$once" "$(rules)"
done
router nvram set fw_nat=1 >/dev/null

step "hostile values write no rule and run nothing"
remote fw_remote_type=1 'fw_remote_single=100.64.0.2;touch /tmp/lab/owned'
expect_no_match "no rule names it" 'owned' "$(router cat /tmp/rule)"
expect_status "nothing ran" 1 router test -e /tmp/lab/owned
expect_match "the console names the refused value" 'fw_remote_single "100\.64\.0\.2;touch /tmp/lab/owned" refused' \
    "$(console_log)"

step "a new WAN address: remote management follows it"
remote fw_remote_type=3
new_ip=100.64.0.250
router sh -c "echo 1 >/proc/sys/net/ipv4/conf/eth3/promote_secondaries"
router ip addr add "$new_ip/24" dev eth3
router ip addr del "$wan_ip/24" dev eth3
router ip route replace default via 100.64.0.1 dev eth3
router rc firewall wan 1 up >/dev/null 2>&1
router rc firewall cwmp >/dev/null 2>&1
expect_eq "the ISP reaches 8443 on the new address" "remote management" "$(from 100.64.0.1 "http://$new_ip:8443/")"
expect_no_match "the old address is gone from the rules" "$wan_ip" "$(rules)"
