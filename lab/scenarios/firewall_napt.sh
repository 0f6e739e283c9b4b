# Port forwarding, port triggering, the outbound service rules and the NAPT entries behind them, with
# the real iptables behind the platform's stand-in and the NAPT library's entries rendered into nat:
# the ISP host reaches a LAN host through the WAN address, a removed forward no longer does, the
# forward follows a new WAN address and wins over the DMZ host, a trigger opens ports for its timeout,
# an outbound rule blocks a LAN host under the schedule condition, and concurrent runs leave one table.

if not_built_yet rc_firewall; then
    skip "rc_firewall is not built into the service controller yet"
fi

step "a loaded configuration, group1 with lan1 and lan2, WAN 1 up"
router_with_group1 || fail "cannot set up the router"
for setting in lan_if=group1 port_trigger_timeout=20 fw_remote=1; do
    router nvram set "$setting" >/dev/null
done
on lan2 ip addr add 192.168.1.20/24 dev eth0
on lan2 ip route replace default via 192.168.1.1 dev eth0
wait_until 60 "lan1 reaches the router" on lan1 ping -c 1 -W 1 192.168.1.1
router ip link set eth3 up
wan_ip=$(wan1_lease) || fail "no lease from the ISP"

# Each host's web server answers with its name and the peer it saw.
serve() {
    local host=$1 port=$2
    mkdir -p "$LAB_RUN/$host/www$port/cgi-bin"
    # busybox httpd shows an IPv4 peer as [::ffff:a.b.c.d].
    printf '#!/bin/sh\necho "Content-Type: text/plain"\necho\npeer=${REMOTE_ADDR#[::ffff:}\necho "%s ${peer%%]}"\n' \
        "$host" >"$LAB_RUN/$host/www$port/cgi-bin/who"
    chmod 755 "$LAB_RUN/$host/www$port/cgi-bin/who"
    on "$host" sh -c 'busybox httpd -p "$1" -h "$2" </dev/null >/dev/null 2>&1' - "$port" "$LAB_RUN/$host/www$port"
}
# who HOST ADDRESS PORT: what HOST's request to ADDRESS:PORT gets ("" when it gets nothing).
who() { on "$1" curl -s -m 8 "http://$2:$3/cgi-bin/who"; }
fails() { ! "$@"; }
rule_of() { printf '%s' "$*" | tr ':;' '\002\001'; }

serve lan1 80
serve lan1 5000
serve lan2 5000
serve lan2 8443
serve lan2 9000
serve lan1 7000
serve lan1 7100
serve isp 6000
serve isp 6100

step "port forwards: WAN 8080 to lan1's 80 (stored as single ports), 5000 TCP and UDP to lan1"
router nvram set "port_forward_rules=$(rule_of '1:web:TCP:8080:80:192.168.1.10;1:both:TCP/UDP:5000:5000:192.168.1.10')" >/dev/null
router rc firewall init >/dev/null 2>&1
router rc wan up 1 >/dev/null 2>&1
expect_eq "the ISP reaches lan1's port 80 on WAN port 8080, and lan1 sees the ISP host" "lan1 100.64.0.1" \
    "$(who isp "$wan_ip" 8080)"
expect_eq "the ISP reaches lan1's port 5000" "lan1 100.64.0.1" "$(who isp "$wan_ip" 5000)"
expect_match "the NAPT table lists the forward" 'cpm-1: enable=1 priv=192\.168\.1\.10:80-80 pub=any:8080-8080 protocol=TCP' \
    "$(router cat /var/vendor/proc/cnapt_serv)"
expect_match "no half range opens a whole range" '--dport 80:80 -j ACCEPT' "$(router cat /tmp/rule)"
expect_no_match "no rule ends a range with a colon" '--dport [0-9]+: ' "$(router cat /tmp/rule)"
# lan1 receives one datagram on UDP port 5000 (busybox nc has no UDP); the ISP sends until it did.
on lan1 python3 -c 'import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("", 5000))
s.settimeout(300)
open(sys.argv[1], "w").write(s.recv(100).decode())' "$LAB_RUN/lan1/udp" &
udp_reader=$!
wait_until 120 "lan1 listens on UDP port 5000" on lan1 grep -q ":1388 " /proc/net/udp
# A datagram at each try, until the reader has one.
udp_reached() {
    on isp bash -c "echo lab-udp >/dev/udp/$wan_ip/5000"
    [ "$(cat "$LAB_RUN/lan1/udp" 2>/dev/null)" = "lab-udp" ]
}
wait_until 60 "a UDP datagram to WAN port 5000 reaches lan1" udp_reached
wait "$udp_reader"

step "forwards take precedence over the DMZ host"
router nvram set fw_dmz_enable=1 >/dev/null
router nvram set fw_dmz=192.168.1.20 >/dev/null
router rc firewall wan 1 up >/dev/null 2>&1
expect_eq "WAN port 5000 still reaches lan1, not the DMZ host lan2" "lan1 100.64.0.1" "$(who isp "$wan_ip" 5000)"
expect_eq "an unforwarded port reaches the DMZ host" "lan2 100.64.0.1" "$(who isp "$wan_ip" 9000)"
expect_eq "remote management's port 8443 stays the router's, not the DMZ host's" "" "$(who isp "$wan_ip" 8443)"
router nvram set fw_dmz_enable=0 >/dev/null

step "a removed forward no longer reaches the host"
router nvram set "port_forward_rules=$(rule_of '1:both:TCP/UDP:5000:5000:192.168.1.10')" >/dev/null
router rc firewall wan 1 up >/dev/null 2>&1
expect_status "WAN port 8080 reaches nothing" 0 fails who isp "$wan_ip" 8080
expect_eq "WAN port 5000 still reaches lan1" "lan1 100.64.0.1" "$(who isp "$wan_ip" 5000)"

step "a new WAN address: the forward follows it"
new_ip=100.64.0.250
router sh -c "echo 1 >/proc/sys/net/ipv4/conf/eth3/promote_secondaries"
router ip addr add "$new_ip/24" dev eth3
router ip addr del "$wan_ip/24" dev eth3
router ip route replace default via 100.64.0.1 dev eth3
router rc firewall wan 1 up >/dev/null 2>&1
expect_eq "the ISP reaches lan1 on the new address" "lan1 100.64.0.1" "$(who isp "$new_ip" 5000)"
wan_ip=$new_ip

step "port triggering for lan1: tcp 6000 to the ISP opens WAN port 7000 for 20 s"
router nvram set "port_trigger_rules=$(rule_of '1:game:192.168.1.10:tcp:6000:tcp:7000;1:open:any:udp:6500:udp:7500')" >/dev/null
# Triggers reach the NAPT table when it is built afresh.
router rc firewall cnapt flush >/dev/null 2>&1
router rc firewall wan 1 up >/dev/null 2>&1
expect_status "before the trigger WAN port 7000 is closed" 0 fails who isp "$wan_ip" 7000
expect_eq "lan1 reaches the ISP's port 6000" "isp $wan_ip" "$(who lan1 100.64.0.1 6000)"
expect_eq "after it the ISP reaches lan1's port 7000" "lan1 100.64.0.1" "$(who isp "$wan_ip" 7000)"
wait_until 90 "after the timeout the port is closed again" fails who isp "$wan_ip" 7000
expect_match "the trigger of any host is said to be left out" 'CPT of any host left out' "$(standin_log)"
cannot_show "ports opened by a trigger of any host: the lab opens ports only to a known host"

step "a trigger saved later: tcp 6100 opens WAN port 7100 once the NAPT table is built afresh"
triggers='1:game:192.168.1.10:tcp:6000:tcp:7000;1:open:any:udp:6500:udp:7500'
router nvram set "port_trigger_rules=$(rule_of "$triggers;1:chat:192.168.1.10:tcp:6100:tcp:7100")" >/dev/null
# The NAPT side adds triggers only to a table built afresh (or for a new LAN subnet): a restart alone
# writes the iptables side and leaves the table as it was.
router rc firewall restart >/dev/null 2>&1
expect_no_match "after a restart alone the table lacks it" '6100' "$(router cat /var/cnapt/table)"
router rc firewall cnapt flush >/dev/null 2>&1
router rc firewall restart >/dev/null 2>&1
expect_match "after the flush and a restart the table holds it" '^cpt 1:tcp:192\.168\.1\.10:6100-6100:tcp:7100-7100:20$' \
    "$(router cat /var/cnapt/table)"
expect_status "before the trigger WAN port 7100 is closed" 0 fails who isp "$wan_ip" 7100
expect_eq "lan1 reaches the ISP's port 6100" "isp $wan_ip" "$(who lan1 100.64.0.1 6100)"
expect_eq "after it the ISP reaches lan1's port 7100" "lan1 100.64.0.1" "$(who isp "$wan_ip" 7100)"
router nvram set "port_trigger_rules=$(rule_of "$triggers")" >/dev/null

step "an outbound rule blocks lan1 from the ISP's web server outside the schedule"
router nvram set "fw_services=$(rule_of 'ISPWEB:T:80-80')" >/dev/null
router nvram set fw_service_block=3 >/dev/null
router nvram set "fw_out_rules=$(rule_of '1:ISPWEB:0:192.168.1.10:100.64.0.1:0')" >/dev/null
router rc firewall outbound >/dev/null 2>&1
expect_status "lan1 cannot reach the ISP's port 80" 0 fails on lan1 curl -s -m 8 -o /dev/null http://100.64.0.1/
expect_eq "lan2 still can" "0" "$(on lan2 curl -s -m 8 -o /dev/null -w '%{exitcode}' http://100.64.0.1/)"
router sh -c 'echo +0.0.0.0 >/proc/net/xt_recent/cond_schedule'
expect_status "inside the schedule lan1 reaches it" 0 on lan1 curl -s -m 8 -o /dev/null http://100.64.0.1/
router sh -c 'echo / >/proc/net/xt_recent/cond_schedule'
router nvram set fw_out_rules= >/dev/null
router rc firewall outbound >/dev/null 2>&1
expect_status "the rule removed, lan1 reaches it again" 0 on lan1 curl -s -m 8 -o /dev/null http://100.64.0.1/

step "10 concurrent rc firewall wan 1 up leave one consistent NAPT table"
router rc firewall cnapt flush >/dev/null 2>&1
pids=()
for _ in $(seq 10); do
    router rc firewall wan 1 up >/dev/null 2>&1 &
    pids+=($!)
done
wait "${pids[@]}"
expect_eq "each entry once" "cpm ls:1:tcp:192.168.1.1:8443-8443:$wan_ip:8443-8443
cpm pf:1:TCP/UDP:192.168.1.10:5000-5000:any:5000-5000
cpt 1:tcp:192.168.1.10:6000-6000:tcp:7000-7000:20
cpt 1:udp:any:6500-6500:udp:7500-7500:20" "$(router cat /var/cnapt/table)"
expect_eq "the rendered chain holds each entry once" "3" \
    "$(router /usr/sbin/xtables-nft-multi iptables -t nat -S CNAPT_ENTRIES | grep -c -- '-A CNAPT_ENTRIES')"
expect_eq "the ISP still reaches lan1" "lan1 100.64.0.1" "$(who isp "$wan_ip" 5000)"
