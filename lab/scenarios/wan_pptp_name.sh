# WAN 1 as a PPTP connection to a server given by name, resolved by the controller's own resolver (no
# NSS modules in the static controller, as on the board): "rc wan restart" asks the DNS server named
# in /etc/resolv.conf, writes the server's address into /etc/option.pptp and adds the host route to it
# through the intranet gateway; a line for the name in /etc/hosts answers first, without a DNS query.
# A name that answers with the router's loopback or a LAN address is refused, with no route and no
# pppd; DNS servers that never answer hold the restart a few seconds, not their time-outs (15 s each).
#
# The lab's kernel has no PPP and no GRE demultiplexing for PPTP: the tunnel itself is simulated by
# the lab's pppd stand-in, which parses the option file as pppd does and makes ppp1 on a TUN device.

needs_applets_and_configuration rc_wan
cannot_show "PPTP: this kernel has no PPP support; the tunnel's link is simulated by the lab's pppd stand-in"

isp=$LAB_RUN/isp
mkdir -p "$isp"

step "the ISP's DNS server knows the PPTP server's name"
# The ISP's own DNS server gives way to one that also answers the server's name and logs the queries.
# The old one is found by its command line (its pid file can lag its start) and may hold the port a
# moment after it was told to end: the new one is started until it binds.
echo "198.51.100.20 vpn.isp.lab" >"$isp/vpn.hosts"
dns_with_the_server_name() {
    on isp pkill -f -- "--pid-file=$isp/dnsmasq.pid"
    on isp dnsmasq --conf-file=/dev/null --no-resolv --no-hosts --addn-hosts="$isp/vpn.hosts" \
        --address=/isp.lab/100.64.0.1 --log-queries --log-facility="$isp/dns-queries.log" \
        --listen-address=100.64.0.1 --bind-interfaces --user=root --group=root --pid-file="$isp/dnsmasq.pid"
}
wait_until 20 "the ISP's DNS server answers the PPTP server's name" dns_with_the_server_name
queries_for_the_server() { grep -c 'query\[A\] vpn\.isp\.lab from 100\.64\.0\.[0-9]*$' "$isp/dns-queries.log"; }
server_was_asked() { [ "$(queries_for_the_server)" -gt 0 ]; }

step "WAN 1 a PPTP connection to vpn.isp.lab with a fixed intranet address"
for pair in wan_wanAcType=Ethernet wan_mode=pptpc wan_enable=1 wan_mtu=1400 wan_dod=1 pptpc_idletime=0 \
    wan_l2_ifname=eth3 pptpc_fix_ip=100.64.0.60 pptpc_subnet_mask=255.255.255.0 pptpc_gateway=100.64.0.1 \
    pptpc_server=vpn.isp.lab pptpc_user=bob pptpc_password=secret; do
    router nvram set "$pair" >/dev/null
done
router sh -c 'echo "nameserver 100.64.0.1" >/etc/resolv.conf'
router ip link set eth3 up

step "rc wan restart: the name through the ISP's DNS server"
router rc wan restart >/dev/null 2>&1
wait_until 20 "WAN 1 comes up through pppd's ip-up" wan1_is_up
wait_until 10 "the ISP's DNS server was asked for the name" server_was_asked
asked=$(queries_for_the_server)
expect_match "pppd is given the server's address" '^pptp_server 198\.51\.100\.20$' "$(router cat /etc/option.pptp)"
expect_match "the server's host route goes through the intranet gateway" \
    '^198\.51\.100\.20 via 100\.64\.0\.1 dev eth3' "$(router ip route show 198.51.100.20)"

step "rc wan restart: a line in /etc/hosts answers first"
router rc wan stop >/dev/null 2>&1
wait_until_eq 30 "no pppd_1 runs" 0 processes_named pppd_1
router sh -c 'echo "198.51.100.21 vpn.isp.lab" >>/etc/hosts'
router rc wan restart >/dev/null 2>&1
wait_until 20 "WAN 1 comes up again" wan1_is_up
expect_match "pppd is given the address from /etc/hosts" '^pptp_server 198\.51\.100\.21$' \
    "$(router cat /etc/option.pptp)"
expect_match "its host route goes through the intranet gateway" '^198\.51\.100\.21 via 100\.64\.0\.1 dev eth3' \
    "$(router ip route show 198.51.100.21)"
expect_eq "the DNS server was not asked again" "$asked" "$(queries_for_the_server)"

router rc wan stop >/dev/null 2>&1
wait_until_eq 30 "no pppd_1 runs" 0 processes_named pppd_1

step "the name answers 127.0.0.1, then an address of LAN group 1 (192.168.1.0/24): refused"
router nvram set lan_ipaddr=192.168.1.1 >/dev/null
router nvram set lan_netmask=255.255.255.0 >/dev/null
for answer in 127.0.0.1:"a loopback address" 192.168.1.20:"inside LAN group 1's network"; do
    address=${answer%%:*}
    router sh -c 'grep -v vpn\.isp\.lab /etc/hosts >/tmp/hosts.new; cat /tmp/hosts.new >/etc/hosts; echo "$1 vpn.isp.lab" >>/etc/hosts' - "$address"
    router rc wan restart >/dev/null 2>&1
    expect_match "the console says why ($address)" \
        "PPTP server \"vpn\.isp\.lab\" at ${address//./\\.} refused: ${answer#*:}" "$(console_log)"
    expect_eq "no host route to $address" "" "$(router ip route show "$address" | grep ' via ')"
    expect_eq "no pppd_1 runs" 0 "$(processes_named pppd_1)"
done

step "DNS servers that never answer: the restart waits a few seconds for the name, not their time-outs"
for silent in 100.64.0.2 100.64.0.3 100.64.0.4; do on isp ip addr add "$silent/24" dev eth0; done
# Three servers that take every query and answer none.
on isp sh -c 'python3 -c "
import socket, time
held = []
for address in (\"100.64.0.2\", \"100.64.0.3\", \"100.64.0.4\"):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address, 53))
    held.append(s)
time.sleep(120)
" >/dev/null 2>&1 &'
# The time of a restart from a stopped WAN with only the silent servers in /etc/resolv.conf (the stop
# writes the file anew): once with the name in /etc/hosts, once without.
timed_restart() {
    local started
    router rc wan stop >/dev/null 2>&1
    wait_until_eq 30 "no pppd_1 runs" 0 processes_named pppd_1 >/dev/null
    router sh -c 'printf "nameserver %s\n" 100.64.0.2 100.64.0.3 100.64.0.4 >/etc/resolv.conf'
    started=$SECONDS
    router rc wan restart >/dev/null 2>&1
    echo $((SECONDS - started))
}
router sh -c 'grep -v vpn\.isp\.lab /etc/hosts >/tmp/hosts.new; cat /tmp/hosts.new >/etc/hosts; echo "198.51.100.21 vpn.isp.lab" >>/etc/hosts'
answered=$(timed_restart)
router sh -c 'grep -v vpn\.isp\.lab /etc/hosts >/tmp/hosts.new; cat /tmp/hosts.new >/etc/hosts'
unanswered=$(timed_restart)
echo "rc wan restart: $answered s with the name answered, $unanswered s with no DNS server answering"
# Each server's own time-out (5 s a try, two tries) would add 30 s.
[ $((unanswered - answered)) -le 12 ] || fail "the silent DNS servers held rc wan restart $((unanswered - answered)) s longer"
expect_match "pppd is given the name as configured" '^pptp_server vpn\.isp\.lab$' "$(router cat /etc/option.pptp)"

router rc wan stop >/dev/null 2>&1
wait_until_eq 30 "no pppd_1 runs in the end" 0 processes_named pppd_1
