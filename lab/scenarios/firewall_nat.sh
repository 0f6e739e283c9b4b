# The firewall as the boot, the LAN applet and the WAN scripts run it ("rc firewall init", "rc firewall
# group 1", "rc wan up 1" with its "rc_firewall wan 1 up"), with the real iptables behind the platform's
# stand-in: the rule script of each run, a LAN host reaching the ISP through NAT, the DMZ host, the
# default deny, a new WAN address, repeated runs that leave the same rule set, and hostile values.

if not_built_yet rc_firewall; then
    skip "rc_firewall is not built into the service controller yet"
fi

step "a loaded configuration, LAN group 1 with the bridge group1 on the LAN port, lan1 on it"
router_with_group1 || fail "cannot set up the router"
wait_until 10 "lan1 reaches the router" on lan1 ping -c 1 -W 1 192.168.1.1

# Shows the address a client came from.
mkdir -p "$LAB_RUN/isp/www/cgi-bin"
printf '#!/bin/sh\necho "Content-Type: text/plain"\necho\necho "$REMOTE_ADDR"\n' >"$LAB_RUN/isp/www/cgi-bin/peer"
chmod 755 "$LAB_RUN/isp/www/cgi-bin/peer"
peer_seen_by_isp() { on lan1 curl -s -m 3 "http://100.64.0.1/cgi-bin/peer"; }
# Whether CMD fails (a connection that times out or is refused).
fails() { ! "$@"; }

rules() { router /usr/sbin/xtables-nft-multi iptables-save | grep -v '^#' | sed 's/\[[0-9]*:[0-9]*\]//'; }
# The rule lines of /tmp/rule (the notes of the undo records stand among them).
rule_lines() { router grep '^/usr/sbin/iptables ' /tmp/rule; }

step "rc firewall init: the chain layout"
router rc firewall init >/dev/null 2>&1
expect_eq "/tmp/rule is the layout" "$(golden svcmux/firewall/testdata/init.txt mac_block_group=1)" \
    "$(rule_lines)"
saved=$(rules)
expect_match "INPUT drops by default" '^:INPUT DROP' "$saved"
expect_match "FORWARD drops by default" '^:FORWARD DROP' "$saved"
expect_match "the last nat hook of POSTROUTING is CNAPT_RACE" '^-A POSTROUTING -j CNAPT_RACE' \
    "$(grep -- '-A POSTROUTING' <<<"$saved" | tail -n 1)"
expect_eq "forwarding is back on" "1" "$(router cat /proc/sys/net/ipv4/ip_forward)"

step "rc firewall group 1 before the WAN is up: nothing that needs the WAN"
router rc firewall group 1 >/dev/null 2>&1
expect_no_match "/tmp/rule adds no WAN family" 'CNAPT|HAIRPIN|POST_NAT|NONAT|PORT_FORWARD|DMZ' "$(router cat /tmp/rule)"

step "WAN 1 comes up: a lease, then rc wan up 1"
router ip link set eth3 up
wan_ip=$(wan1_lease) || fail "no lease from the ISP"
router rc wan up 1 >/dev/null 2>&1
expect_eq "the firewall's event for WAN 1 is up" "1" "$(router nv get firewall wan_event_ 1)"
expect_eq "/tmp/rule adds the WAN's families" "$(golden svcmux/firewall/testdata/wan1_up.txt wan_ip="$wan_ip")" \
    "$(rule_lines)"
expect_match "CNAPT out ran as SNAT" "CNAPT out as SNAT:.* -j SNAT --to-source $wan_ip" "$(standin_log)"
expect_match "CUDP was left out, and said so" '# iptables: CUDP left out' "$(standin_log)"

step "a LAN host reaches the ISP's server through NAT"
expect_eq "the ISP sees the router's WAN address" "$wan_ip" "$(peer_seen_by_isp)"
expect_eq "forwarding reads 1" "1" "$(router cat /proc/sys/net/ipv4/ip_forward)"

step "rc firewall wan 1 up again: the same rule set"
before=$(rules)
router rc firewall wan 1 up >/dev/null 2>&1
expect_eq "/tmp/rule deletes, then adds the same" \
    "$(golden svcmux/firewall/testdata/wan1_up_again.txt old_ip="$wan_ip" wan_ip="$wan_ip")" "$(rule_lines)"
expect_eq "iptables-save is unchanged" "$before" "$(rules)"

step "rc firewall start twice: the same rule set"
router rc firewall start >/dev/null 2>&1
first=$(rules)
router rc firewall start >/dev/null 2>&1
expect_eq "iptables-save is unchanged" "$first" "$(rules)"
expect_eq "the LAN host still reaches the ISP" "$wan_ip" "$(peer_seen_by_isp)"

step "DMZ: an unforwarded port of the WAN address reaches the DMZ host"
mkdir -p "$LAB_RUN/lan1/www"
echo "lab dmz" >"$LAB_RUN/lan1/www/index.html"
on lan1 sh -c 'busybox httpd -p 7777 -h "$1" </dev/null >/dev/null 2>&1' - "$LAB_RUN/lan1/www"
router nvram set fw_dmz_enable=1 >/dev/null
router nvram set fw_dmz=192.168.1.10 >/dev/null
router rc firewall wan 1 up >/dev/null 2>&1
expect_eq "the ISP reaches lan1 on the WAN address" "lab dmz" \
    "$(on isp curl -s -m 3 "http://$wan_ip:7777/")"
expect_match "CDMZ ran as DNAT" "CDMZ as DNAT:.* -j DNAT --to-destination 192\.168\.1\.10" "$(standin_log)"
router nvram set fw_dmz_enable=0 >/dev/null
router rc firewall wan 1 up >/dev/null 2>&1
expect_status "DMZ off: the port is closed" 0 fails on isp curl -s -m 2 -o /dev/null "http://$wan_ip:7777/"
expect_no_match "no DMZ rule is left" 'DMZ_(NAT|FILTER) .*192\.168\.1\.10' "$(rules)"

step "default deny: the ISP with a route to the LAN reaches nothing there"
on isp ip route add 192.168.1.0/24 via "$wan_ip"
expect_status "no ping to lan1" 1 on isp ping -c 1 -W 1 192.168.1.10
expect_status "no connection to lan1" 0 fails on isp curl -s -m 2 -o /dev/null "http://192.168.1.10:7777/"

step "a new WAN address between two ups"
new_ip=100.64.0.250
router sh -c "echo 1 >/proc/sys/net/ipv4/conf/eth3/promote_secondaries"
router ip addr add "$new_ip/24" dev eth3
router ip addr del "$wan_ip/24" dev eth3
router ip route replace default via 100.64.0.1 dev eth3
router rc firewall wan 1 up >/dev/null 2>&1
expect_eq "/tmp/rule deletes with the old address, adds with the new" \
    "$(golden svcmux/firewall/testdata/wan1_up_again.txt old_ip="$wan_ip" wan_ip="$new_ip")" "$(rule_lines)"
expect_no_match "the old address is gone from iptables-save" "$wan_ip" "$(rules)"
expect_eq "the ISP sees the new address" "$new_ip" "$(peer_seen_by_isp)"

step "an action the firewall does not know, or a negative WAN, changes nothing"
before=$(rules)
script_before=$(router cat /tmp/rule)
router rc firewall bogus >/dev/null 2>&1
expect_eq "/tmp/rule is left as it was" "$script_before" "$(router cat /tmp/rule)"
expect_match "the WAN applier says so" '^error usage!$' "$(router /usr/sbin/svcmux/rc_firewall wan -1 2>&1 >/dev/null)"
expect_eq "iptables-save is unchanged" "$before" "$(rules)"

step "rc firewall group 2: an empty script"
router rc firewall group 2 >/dev/null 2>&1
expect_eq "/tmp/rule is empty" "" "$(router cat /tmp/rule)"
expect_eq "iptables-save is unchanged" "$before" "$(rules)"

step "rc firewall save writes the rule set of start and runs nothing"
router nvram set fw_response_ping=1 >/dev/null
router rc firewall save >/dev/null 2>&1
expect_match "/tmp/rule holds the chain layout" '^/usr/sbin/iptables -P FORWARD DROP$' "$(router cat /tmp/rule)"
expect_match "/tmp/rule answers pings on the WAN" '^/usr/sbin/iptables -A RESPONSE_PING -i eth3 -j ACCEPT$' \
    "$(router cat /tmp/rule)"
expect_eq "iptables-save is unchanged" "$before" "$(rules)"
expect_eq "the record says what save wrote" "eth3" "$(router nv get firewall response_ping_ 1)"
router rc firewall start >/dev/null 2>&1
expect_eq "start after save: the ping rule once" "1" "$(rules | grep -c -- '-A RESPONSE_PING -i eth3 -j ACCEPT')"
router nvram set fw_response_ping=0 >/dev/null
router rc firewall wan 1 up >/dev/null 2>&1
expect_eq "off again at the next up" "0" "$(rules | grep -c -- '-A RESPONSE_PING')"
expect_eq "forwarding reads 1" "1" "$(router cat /proc/sys/net/ipv4/ip_forward)"

step "hostile values write no rule and run nothing"
router nvram set fw_dmz_enable=1 >/dev/null
router nvram set 'fw_dmz=192.168.1.10;touch /tmp/lab/owned' >/dev/null
router rc firewall wan 1 up >/dev/null 2>&1
expect_no_match "no line of /tmp/rule carries it" 'owned|DMZ' "$(router cat /tmp/rule)"
expect_status "nothing ran" 1 router test -e /tmp/lab/owned
expect_match "the console names the refused value" 'DMZ host "192\.168\.1\.10;touch /tmp/lab/owned" refused' \
    "$(console_log)"
router nv set wan wanif_ 1 'eth3 -j ACCEPT'
router rc firewall wan 1 up >/dev/null 2>&1
expect_no_match "an interface name with blanks adds no rule" ' -A |ACCEPT -j' "$(router cat /tmp/rule)"
expect_eq "forwarding reads 1" "1" "$(router cat /proc/sys/net/ipv4/ip_forward)"
