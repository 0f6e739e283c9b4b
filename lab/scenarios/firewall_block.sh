# The blocking and local-access families with the real iptables behind the platform's stand-in: the
# messenger block, URL keywords with a trusted host and the schedule, VPN pass-through, MAC block and
# allow lists that still hand out leases, IP/MAC binding in a region that has it, the setup wizard's
# port, the OpenVPN server's port; each family run twice leaves the same rule set, and hostile values
# run nothing.

for applet in rc_lan rc_dhcpd rc_firewall rc_wan; do
    not_built_yet "$applet" && skip "$applet is not built into the service controller yet"
done

step "a loaded configuration, LAN group 1 with its DHCP server, the firewall, WAN 1 up"
router nv set wan wanif_ 1 eth3
router nv set wan wan_mode_ 1 dhcpc
lan_group1 --firewall wan_mode=dhcpc wan_enable=1 wan_mtu=1500 fw_nat=1
router ip link set eth3 up
wan_ip=$(wan1_lease) || fail "no lease from the ISP"
router rc wan up 1 >/dev/null 2>&1

address_of() { sed -n 's/^address=//; s|/.*||p' "$LAB_RUN/$1/lease"; }
mac_of() { on "$1" ip -br link show dev eth0 | awk '{ print $3 }'; }
lan1_ip=$(address_of lan1)
lan2_ip=$(address_of lan2)
lan1_mac=$(mac_of lan1)
lan2_mac=$(mac_of lan2)
# A stored list: ';' between records, ':' between fields (MACs are stored whole, after the second ':').
list_of() { printf '%s' "$1" | tr ';' '\001'; }
reserved() { printf '%s\002%s\002%s' "$1" "$2" "$3"; }

# A web server of files on a host's PORT, and one on the router's.
serve() {
    local host=$1 port=$2 dir="$LAB_RUN/www-$1-$2"
    mkdir -p "$dir"
    echo "news" >"$dir/news.html"
    echo "casino" >"$dir/casino-games.html"
    on "$host" sh -c 'busybox httpd -p "$1" -h "$2" </dev/null >/dev/null 2>&1' - "$port" "$dir"
}
serve_router() {
    router sh -c 'mkdir -p /tmp/lab/www && echo router >/tmp/lab/www/index.html &&
        busybox httpd -p "$1" -h /tmp/lab/www </dev/null >/dev/null 2>&1' - "$1"
}
# gets HOST URL: HOST's request is answered.
gets() { on "$1" curl -s -m 5 -o /dev/null "$2"; }
fails() { ! "$@"; }
rules() { router /usr/sbin/xtables-nft-multi iptables-save | grep -v '^#' | sed 's/\[[0-9]*:[0-9]*\]//'; }
# twice WHAT CMD...: the command run twice leaves the rule set of the first run.
twice() {
    local what=$1 first
    shift
    "$@" >/dev/null 2>&1
    first=$(rules)
    "$@" >/dev/null 2>&1
    expect_eq "$what twice: the same iptables-save" "$first" "$(rules)"
}

for port in 80 1863 1723 8000; do serve isp "$port"; done
router sh -c 'netstat -ltn 2>/dev/null | grep -q ":80 "' || serve_router 80
serve_router 1194
wait_until 10 "lan1 reaches the ISP's port 1863 before any block" gets lan1 http://100.64.0.1:1863/
expect_eq "the static keyword rules: SKIPLOG counts and goes on to HTTP" '-A HTTP_DETECT -p tcp -m tcp --dport 80
-A HTTP_DETECT -p tcp -m tcp --dport 80 -j HTTP' "$(rules | grep -- '-A HTTP_DETECT')"
expect_match "the block page's reject names TCP" '^-A BLOCK_HTTP -p tcp -j REJECT --reject-with tcp-reset$' "$(rules)"

step "IM blocking: lan1's TCP 1863 fails, the web does not"
router nvram set fw_import=1 >/dev/null
twice "rc firewall im" router rc firewall im
expect_status "lan1 cannot reach the ISP's port 1863" 0 fails gets lan1 http://100.64.0.1:1863/
expect_status "lan1 still reaches the ISP's port 80" 0 gets lan1 http://100.64.0.1/
expect_eq "im_ records the rules" "1" "$(router nv get firewall im_ 1)"
router nvram set fw_import=0 >/dev/null
router rc firewall im >/dev/null 2>&1
expect_status "IM off: lan1 reaches port 1863 again" 0 gets lan1 http://100.64.0.1:1863/

step "keyword blocking: a URL with a keyword is refused, the trusted host passes"
router nvram set fw_block=1 >/dev/null
router nvram set "fw_block_keyword=$(list_of 'casino;$(reboot)')" >/dev/null
router nvram set fw_block_trust_enable=1 >/dev/null
router nvram set "fw_block_trust=$lan2_ip" >/dev/null
twice "rc firewall keyblock" router rc firewall keyblock
expect_eq "the pattern file holds each keyword whole" 'casino
$(reboot)' "$(router cat /tmp/url_keyword)"
expect_match "the hostile keyword reached the tool as one word" \
    "^/usr/sbin/iptpat_util -f /tmp/url_keyword -t uri add '\\\$\(reboot\)'$" "$(standin_log)"
expect_status "lan1 cannot fetch a URL with the keyword" 0 fails gets lan1 http://100.64.0.1:8000/casino-games.html
expect_status "lan1 fetches another URL of the server" 0 gets lan1 http://100.64.0.1:8000/news.html
expect_status "the trusted lan2 fetches the keyword's URL" 0 gets lan2 http://100.64.0.1:8000/casino-games.html

step "keyword blocking on schedule follows the condition"
router nvram set fw_block=2 >/dev/null
router rc firewall keyblock >/dev/null 2>&1
router sh -c 'echo / >/proc/net/xt_recent/cond_schedule'
expect_status "outside the schedule lan1 fetches the keyword's URL" 0 \
    gets lan1 http://100.64.0.1:8000/casino-games.html
router sh -c 'echo +0.0.0.0 >/proc/net/xt_recent/cond_schedule'
expect_status "inside it lan1 cannot" 0 fails gets lan1 http://100.64.0.1:8000/casino-games.html
router sh -c 'echo / >/proc/net/xt_recent/cond_schedule'
router nvram set fw_block=0 >/dev/null
router rc firewall keyblock >/dev/null 2>&1
expect_status "keyword blocking off: lan1 fetches it" 0 gets lan1 http://100.64.0.1:8000/casino-games.html
expect_status "the pattern file is gone" 0 fails router test -e /tmp/url_keyword

step "VPN pass-through off: TCP 1723 from the LAN fails"
router nvram set pptp_passthrough_enable=0 >/dev/null
twice "rc firewall wan 1 up" router rc firewall wan 1 up
expect_status "lan1 cannot reach the ISP's port 1723" 0 fails gets lan1 http://100.64.0.1:1723/
router nvram set pptp_passthrough_enable=1 >/dev/null
router rc firewall wan 1 up >/dev/null 2>&1
expect_status "pass-through on: lan1 reaches port 1723" 0 gets lan1 http://100.64.0.1:1723/

step "MAC block list: the blocked lan1 reaches neither the ISP nor the router's web port, but gets a lease"
router sh -c 'pidof access_logd >/dev/null || /sbin/access_logd'
router nvram set macblock_enable=1 >/dev/null
router nvram set block_state=1 >/dev/null
router nvram set "mac_block_list=$lan1_mac;\$(reboot)" >/dev/null
twice "rc firewall group 1" router rc firewall group 1
expect_status "lan1 cannot reach the ISP" 0 fails gets lan1 http://100.64.0.1/
expect_status "lan1 cannot reach the router's TCP 80" 0 fails gets lan1 http://192.168.1.1/
expect_status "lan2 reaches the ISP" 0 gets lan2 http://100.64.0.1/
expect_status "lan1 still gets a lease" 0 on lan1 busybox udhcpc -n -q -f -i eth0 -s /bin/true -t 5 -T 1
expect_match "the hostile list item was refused" 'MAC block entry "\$\(reboot\)" refused' "$(console_log)"
expect_match "the access-log daemon was told" '^# access_logd: signal 14$' "$(standin_log)"
expect_status "and is still running" 0 router pidof access_logd

step "MAC allow list: only lan2 is let through, lan1 still gets a lease"
router nvram set block_state=0 >/dev/null
router nvram set "mac_allow_list=$lan2_mac" >/dev/null
router rc firewall group 1 >/dev/null 2>&1
expect_status "lan1 cannot reach the ISP" 0 fails gets lan1 http://100.64.0.1/
expect_status "lan1 cannot reach the router's TCP 80" 0 fails gets lan1 http://192.168.1.1/
expect_status "lan2 reaches the ISP" 0 gets lan2 http://100.64.0.1/
expect_status "lan1 still gets a lease" 0 on lan1 busybox udhcpc -n -q -f -i eth0 -s /bin/true -t 5 -T 1
router nvram set macblock_enable=0 >/dev/null
router rc firewall group 1 >/dev/null 2>&1
expect_status "MAC block off: lan1 reaches the ISP" 0 gets lan1 http://100.64.0.1/

step "the setup wizard's port: LAN TCP 5000 reaches the router's port 80"
expect_status "lan1 reaches the router on port 5000" 0 gets lan1 http://192.168.1.1:5000/

step "OpenVPN on (TCP): the ISP host reaches its port"
expect_status "before, the port is closed" 0 fails gets isp "http://$wan_ip:1194/"
router nvram set openvpn_enable=1 >/dev/null
router nvram set openvpn_tun_protocol=tcp >/dev/null
router nvram set openvpn_tun_port=1194 >/dev/null
router nvram set openvpn_tap_protocol=udp >/dev/null
router nvram set openvpn_tap_port=1195 >/dev/null
twice "rc firewall openvpn" router rc firewall openvpn
expect_status "the ISP reaches the router's port 1194" 0 gets isp "http://$wan_ip:1194/"
router nvram set openvpn_enable=0 >/dev/null
router rc firewall openvpn >/dev/null 2>&1
expect_status "OpenVPN off: the port is closed again" 0 fails gets isp "http://$wan_ip:1194/"

step "IP/MAC binding in Russia: the bound lan1 forwards and reaches port 80, lan2 neither"
router sed -i 's/^region=.*/region=0x0005/' /etc/factory_data
router nvram set en_ipmac_enable=1 >/dev/null
router nvram set "dhcp_reserved=$(reserved lan1 "$lan1_ip" "$lan1_mac")$(printf '\001')$(reserved bad '1.2.3.4;reboot' "$lan2_mac")" >/dev/null
router sh -c ': >/var/vendor/proc/arp_protect_enable'
twice "rc firewall group 1" router rc firewall group 1
expect_status "lan1 reaches the ISP" 0 gets lan1 http://100.64.0.1/
expect_status "lan1 reaches the router's port 80" 0 gets lan1 http://192.168.1.1/
expect_status "lan2 cannot reach the ISP" 0 fails gets lan2 http://100.64.0.1/
expect_status "lan2 cannot reach the router's port 80" 0 fails gets lan2 http://192.168.1.1/
expect_eq "the ARP protection's notices, each run" "enable_ipmac=1
ipmac=0 $lan1_ip $lan1_mac
enable_ipmac=1
ipmac=0 $lan1_ip $lan1_mac" "$(router cat /var/vendor/proc/arp_protect_enable)"
expect_match "lan1's ARP entry is permanent" "^$lan1_ip .* 0x6 " "$(router cat /proc/net/arp)"
router nvram set en_ipmac_enable=0 >/dev/null
router rc firewall group 1 >/dev/null 2>&1
expect_no_match "binding off clears the permanent entry" "^$lan1_ip .* 0x6 " "$(router cat /proc/net/arp)"
expect_match "and switches the protection off" 'enable_ipmac=0$' "$(router cat /var/vendor/proc/arp_protect_enable)"
expect_status "lan2 reaches the ISP again" 0 gets lan2 http://100.64.0.1/

step "rc firewall start twice: the same rule set; hostile values ran nothing"
twice "rc firewall start" router rc firewall start
expect_no_match "nothing restarted the router" 'the lab does not restart the router' "$(standin_log)"
expect_no_match "no hostile value reached a rule" 'reboot' "$(router cat /tmp/rule)"
