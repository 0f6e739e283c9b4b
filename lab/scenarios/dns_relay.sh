# The DNS relay and the hijacks. A LAN host resolves the ISP's names through the router's relay and
# the router's web names from its hosts file; in the blank state any server it asks answers with the
# router; in the wizard its HTTP lands on the router except for the exempt addresses; `rc dnshj start`
# hijacks DNS and HTTP, refuses forwarded HTTPS and serves the block page on 443, and `stop` restores
# the relay. The rules the relay and the hijack insert stand once each, first in their chains, after
# any order of web-server, firewall, relay and hijack runs.

for applet in rc_lan rc_dhcpd rc_dnrd rc_dnshj rc_httpshj_httpd rc_httpd rc_firewall; do
    not_built_yet "$applet" && skip "$applet is not built into the service controller yet"
done

# lan1 gets the router's page at the URL (HTTPS with the lab's own certificate).
page_shows() { on lan1 curl -s -k -m 2 "$1" | grep -q 'lab router web interface'; }
page_gone() { ! on lan1 curl -s -k -m 2 "$1" >/dev/null; }

step "a loaded configuration, LAN group 1 at 192.168.1.1 with its DHCP server, the firewall"
router nv set wan wanif_ 1 eth3
router nv set wan wan_mode_ 1 dhcpc
lan_group1 --firewall product_name=QR9000 wan_account=isp-user wizard_http_exempt=100.64.0.1 blank_state=0 \
    config_state= wan_mode=dhcpc wan_enable=1 wan_mtu=1500 fw_nat=1
router ip link set eth3 up
wan1_lease >/dev/null || fail "no WAN lease from the ISP"
router rc wan up 1 >/dev/null 2>&1
expect_eq "the WAN's DNS server is the relay's upstream" "nameserver 100.64.0.1" "$(router cat /etc/resolv.conf)"
on isp ip addr add 198.51.100.1/32 dev lo
lab_certificate

resolve() { on lan1 busybox nslookup "$1" "$2" 2>/dev/null | sed -n '/^Name:/,$ s/^Address[^:]*: *//p' | head -n 1; }
resolves_to() { [ "$(resolve "$1" "$2")" = "$3" ]; }
relay_runs() { router sh -c 'ps | grep -v grep | grep -q dnrd_1'; }
last_relay_command() { standin_log | grep '^/var/dnrd_1 ' | tail -n 1; }
nat_rules() { router iptables -t nat -S PREROUTING | grep '^-A' || true; }
forward_rules() { router iptables -S FORWARD | grep '^-A' || true; }

step "the normal relay"
router rc dnrd start >/dev/null 2>&1
wait_until 10 "the relay runs as dnrd_1" relay_runs
expect_eq "/etc/hosts" "$(golden svcmux/dnrd/testdata/hosts ip=192.168.1.1 product=QR9000 account=isp-user storage= |
    grep -v ' \.\| $')" "$(router cat /etc/hosts)"
wait_until 10 "lan1 resolves an ISP-side name through the router" resolves_to www.isp.lab 192.168.1.1 100.64.0.1
expect_eq "lan1 resolves the web domain to the router" "192.168.1.1" "$(resolve myquorvel.com 192.168.1.1)"
expect_match "the relay's DNS rule (the dnshj match is the board's)" \
    '^-A PREROUTING -i group1 -p udp -m udp --dport 53 -j DNAT --to-destination 192.168.1.1$' "$(nat_rules)"
expect_eq "the relay's command line" '/var/dnrd_1 -a 192.168.1.1 -m hosts -c off -r 0 -s 100.64.0.1 -o 0 -q xxx' \
    "$(last_relay_command)"

step "a 2047-character parental-control table reaches the relay whole"
table=$(printf 'a%.0s' $(seq 2047))
router nvram set ParentalControl=1 >/dev/null
router nvram set "PC_table=$table" >/dev/null
router rc dnrd restart >/dev/null 2>&1
wait_until 10 "the relay runs" relay_runs
expect_eq "the table is the relay's last word" "-o 1 -q $table" "$(last_relay_command | sed 's/.* -o /-o /')"
router nvram set ParentalControl=0 >/dev/null
router nvram set PC_table= >/dev/null

step "a newline in wan_account adds no hosts line"
router sh -c 'nvram set wan_account="$(printf "x\n6.6.6.6 bank.example")"' >/dev/null
router rc dnrd restart >/dev/null 2>&1
expect_no_match "no bank.example in /etc/hosts" 'bank' "$(router cat /etc/hosts)"
router nvram set wan_account=isp-user >/dev/null

step "blank state: any server address answers with the router"
router nvram set blank_state=1 >/dev/null
router rc dnrd restart >/dev/null 2>&1
wait_until 10 "the relay runs" relay_runs
expect_status "the blank marker" 0 router test -e /tmp/blank_state.out
expect_eq "lan1 asking 192.0.2.53 gets the router" "192.168.1.1" "$(resolve www.isp.lab 192.0.2.53)"
router rc dnrd stop >/dev/null 2>&1
expect_status "rc dnrd stop leaves the relay" 0 relay_runs
expect_match "and says why" 'do dnrd will do nothing, because we are blocked by dnshj' "$(console_log)"
router nvram set blank_state=0 >/dev/null
router rm -f /tmp/blank_state.out

step "the web server (the wizard's HTTP lands on it)"
router rc httpd start >/dev/null 2>&1
wait_until 10 "lan1 gets the router's page" page_shows http://192.168.1.1/index.htm

step "wizard with the WAN up: HTTP lands on the router, the exempt address passes"
router nvram set config_state=c >/dev/null
router touch /tmp/wan_uptime
router rc dnrd restart >/dev/null 2>&1
expect_status "the wizard markers" 0 router test -e /tmp/brs_hijack.out -a -e /tmp/brs_gui_hijack
expect_match "HTTP to an ISP host lands on the router" 'lab router web interface' \
    "$(on lan1 curl -s -m 3 http://198.51.100.1/index.htm)"
expect_eq "the exempt address passes" "lab isp" "$(on lan1 curl -s -m 3 http://100.64.0.1/)"
wait_until 10 "lan1 still resolves the ISP's names" resolves_to www.isp.lab 192.168.1.1 100.64.0.1
router nvram set config_state= >/dev/null
router rc dnrd restart >/dev/null 2>&1

step "rc dnshj start: DNS and HTTP hijacked, HTTPS refused, the block page on 443"
for setting in tm_enable=1 tm_action_internet=1; do router nvram set "$setting" >/dev/null; done
router rc dnshj start >/dev/null 2>&1
expect_eq "lan1 asking 192.0.2.53 gets the router" "192.168.1.1" "$(resolve www.isp.lab 192.0.2.53)"
expect_match "HTTP to an ISP host lands on the router" 'lab router web interface' \
    "$(on lan1 curl -s -m 3 http://198.51.100.1/index.htm)"
expect_match "forwarded HTTPS is refused" '^-A FORWARD -i group1 -p tcp -m tcp --dport 443 -j REJECT' \
    "$(forward_rules)"
wait_until 10 "the block page answers HTTPS on 443" page_shows https://192.168.1.1/index.htm
expect_status "the block page runs as httpshj_httpd" 0 router sh -c 'ps | grep -v grep | grep -q httpshj_httpd'

step "rc dnshj stop restores the relay"
router rc dnshj stop >/dev/null 2>&1
expect_status "no blank marker" 1 router test -e /tmp/blank_state.out
expect_no_match "no FORWARD reject" 'dport 443 -j REJECT' "$(forward_rules)"
wait_until 10 "lan1 resolves the ISP's names again" resolves_to www.isp.lab 192.168.1.1 100.64.0.1
# The stop kills the server, which may take a moment to end.
block_page_gone() { ! router sh -c 'ps | grep -v grep | grep -q httpshj_httpd'; }
wait_until 10 "the block page is gone" block_page_gone

step "orders of web-server, firewall, relay and hijack runs: each rule once, first in its chain"
dns_rule='-A PREROUTING -i group1 -p udp -m udp --dport 53 -j DNAT --to-destination 192.168.1.1'
http_rule='-A PREROUTING -i group1 -p tcp -m tcp --dport 80 -j DNAT --to-destination 192.168.1.1:80'
reject_rule='-A FORWARD -i group1 -p tcp -m tcp --dport 443 -j REJECT --reject-with icmp-port-unreachable'
router rc firewall init >/dev/null 2>&1
for run in "httpd restart" "firewall restart" "dnrd restart" "dnshj start" "firewall restart" "httpd restart" \
    "dnshj start" "firewall restart"; do
    router rc $run >/dev/null 2>&1
done
nat=$(nat_rules)
# The relay's DNS rule carries the board's dnshj match, which the lab leaves out: here it reads as the
# hijack's own. The state's rules are the relay's, the hijack's DNS and HTTP rules.
expect_eq "the relay's and the hijack's DNS rules, once each" "2" "$(grep -cxF -e "$dns_rule" <<<"$nat")"
expect_eq "the HTTP rule once" "1" "$(grep -cxF -e "$http_rule" <<<"$nat")"
expect_eq "they come first in PREROUTING" "3" "$(head -n 3 <<<"$nat" | grep -cxF -e "$dns_rule" -e "$http_rule")"
filter=$(forward_rules)
expect_eq "the HTTPS reject once" "1" "$(grep -cxF -e "$reject_rule" <<<"$filter")"
expect_eq "the HTTPS reject first in FORWARD" "$reject_rule" "$(head -n 1 <<<"$filter")"
router rc dnshj stop >/dev/null 2>&1
router rc firewall restart >/dev/null 2>&1
expect_no_match "after the stop a firewall run brings back no hijack rule" 'dport 80 -j DNAT' "$(nat_rules)"

step "the boot's order with blank_state 1: the relay's hijack rule survives the web server's firewall run"
router nvram set blank_state=1 >/dev/null
router rm -f /tmp/blank_state.out
for run in "firewall init" "dnrd start" "httpd start" "httpd remote start"; do
    router rc $run >/dev/null 2>&1
done
nat=$(nat_rules)
expect_eq "the blank state's DNS rule once" "1" "$(grep -cxF -e "$dns_rule" <<<"$nat")"
expect_eq "first in PREROUTING" "$dns_rule" "$(head -n 1 <<<"$nat")"
expect_eq "lan1 asking 192.0.2.53 gets the router" "192.168.1.1" "$(resolve www.isp.lab 192.0.2.53)"
