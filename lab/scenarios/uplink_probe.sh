# The uplink probe against real DHCP servers on the WAN segment. The ISP's pool (100.64.0.x, public by
# the probe's rule) answers both probing MACs and gives verdict 0 at once. A home router's server on
# a private pool, with a further host behind a bridge in the ISP host answering ARP, gives 1; without
# that host the rule "router equal to DNS" decides. A second probe during a run exits 1 and touches
# nothing; every run ends with "rc wan start".

needs_applets_and_configuration rc_wan

# The last byte of the WAN MAC is ff: the second probing MAC wraps to 00 without a carry.
probe_mac=02:15:b0:00:10:ff
router nvram set "wan_macaddr=$probe_mac" >/dev/null
router ip link set eth3 up

isp=$LAB_RUN/isp
probe_out=$LAB_RUN/uplinkprobe.out
run_probe() { router /usr/sbin/uplinkprobe >"$probe_out" 2>&1; }
output() { cat "$probe_out"; }
verdict() { router cat /tmp/uplinkprobe.out; }
key() { router nvram get "$1"; }
wan_starts() { command_log uplinkprobe | grep -c '^/usr/sbin/rc wan start$'; }
last_command() { command_log uplinkprobe | tail -n 1; }

# A DHCP server of a home router in the ISP host, on the bridge brw; DNS is its second argument.
home_server() {
    [ ! -s "$isp/home.pid" ] || on isp sh -c 'kill "$(cat "$1")"' - "$isp/home.pid"
    rm -f "$isp/home.pid"
    cat >"$isp/home.conf" <<CONF
interface brw
start 192.168.7.100
end 192.168.7.150
max_leases 50
lease_file $isp/home.leases
pidfile $isp/home.pid
option subnet 255.255.255.0
option router 192.168.7.1
option dns $1
option lease 600
CONF
    : >"$isp/home.leases"
    on isp sh -c 'busybox udhcpd -f -a 100 "$1" >>"$2" 2>&1 </dev/null &' - "$isp/home.conf" "$isp/home.log"
    wait_until 10 "the home router's DHCP server runs (DNS $1)" test -s "$isp/home.pid"
}

step "the ISP's pool: both MACs get public offers, verdict 0 at once"
expect_status "the probe ends well" 0 run_probe
expect_eq "verdict" 0 "$(verdict)"
expect_match "an offer to the WAN MAC" '^Receive DHCPOFFER to WAN Mac$' "$(output)"
expect_match "an offer to the second MAC" '^Receive DHCPOFFER to WAN Mac\+1$' "$(output)"
offer1=$(key wan_mac_ip)
offer2=$(key wan_mac_plus_ip)
expect_match "the WAN MAC's offer is from the ISP's pool" '^100\.64\.0\.1[0-9][0-9]$' "$offer1"
expect_match "the second MAC's offer is from the ISP's pool" '^100\.64\.0\.1[0-9][0-9]$' "$offer2"
[ "$offer1" != "$offer2" ] || fail "the two MACs were offered the same address $offer1"
echo "ok: two different offers ($offer1, $offer2)"
expect_eq "the offer's mask, router and DNS" "255.255.255.0 100.64.0.1 100.64.0.1" \
    "$(key wan_subnet) $(key wan_router) $(key wan_dns_tmp)"
expect_no_match "no host scan" 'will run' "$(output)"
expect_eq "the probing MAC stays on eth3" "$probe_mac" "$(router cat /sys/class/net/eth3/address)"
expect_eq "the run ends with rc wan start" "/usr/sbin/rc wan start" "$(last_command)"
expect_eq "no pid file after the run" 1 "$(router test -e /var/run/uplinkprobe.pid; echo $?)"

step "a home router on the WAN segment: a private pool, and another host behind a bridge"
on isp sh -c 'kill "$(cat "$1")"' - "$isp/udhcpd.pid"
on isp ip link add brw type bridge stp_state 0
on isp ip link set eth0 master brw
on isp ip addr add 192.168.7.1/24 dev brw
on isp ip link set brw up
# The further host: a network namespace of its own in the ISP host, its veth a port of the bridge.
host_pid=$(on isp sh -c 'unshare --net sleep 100000 </dev/null >/dev/null 2>&1 & echo $!')
wait_until 10 "the further host has a network of its own" on isp sh -c \
    '[ "$(readlink /proc/$1/ns/net)" != "$(readlink /proc/self/ns/net)" ]' - "$host_pid"
on isp ip link add xh0 type veth peer name eth0 netns "$host_pid"
on isp ip link set xh0 master brw
on isp ip link set xh0 up
on isp nsenter -t "$host_pid" -n sh -c 'ip link set lo up && ip link set eth0 up && ip addr add 192.168.7.30/24 dev eth0'
home_server 192.168.7.2
router sh -c 'printf "192.168.7.1\n192.168.7.30\n" >/lab/hostscan.list'
expect_status "the probe ends well" 0 run_probe
expect_eq "verdict" 1 "$(verdict)"
offer1=$(key wan_mac_ip)
expect_match "the WAN MAC's offer is private" '^192\.168\.7\.1[0-9][0-9]$' "$offer1"
expect_match "the host scan ran on the offer's checked values" \
    "^/usr/sbin/hostscan -i eth3 -t 192\\.168\\.7\\.1 -m 255\\.255\\.255\\.0 -x 1 -d 1 -p ${offer1//./\\.}\$" \
    "$(standin_log)"
expect_match "the gateway in the list is skipped" '^---- this ip = gateway ip,skip it----$' "$(output)"
expect_match "the further host answered ARP" '^Valid arp reply receved for this address$' "$(output)"
expect_no_match "the router rule did not decide" 'no OTHER host' "$(output)"
expect_eq "the run ends with rc wan start" "/usr/sbin/rc wan start" "$(last_command)"

step "without the further host, router equal to DNS decides"
on isp kill "$host_pid"
router sh -c ': >/lab/hostscan.list'
home_server 192.168.7.1
expect_status "the probe ends well" 0 run_probe
expect_eq "router and DNS the same: verdict" 1 "$(verdict)"
expect_match "said so" '^but gw and dns same, done with ap$' "$(output)"
home_server 192.168.7.2
expect_status "the probe ends well" 0 run_probe
expect_eq "router and DNS differ: verdict" 0 "$(verdict)"
expect_match "said so" '^gw and dns not same, done with router$' "$(output)"

step "a second probe during a run exits 1 and touches nothing"
# A silent host in the list keeps the first probe asking it for ARP answers for half a minute.
router sh -c 'echo 192.168.7.40 >/lab/hostscan.list'
scans() { standin_log | grep -c '^/usr/sbin/hostscan '; }
more_scans_than() { [ "$(scans)" -gt "$1" ]; }
wan_starts_are() { [ "$(wan_starts)" -eq "$1" ]; }
starts_before=$(wan_starts)
scans_before=$(scans)
router sh -c '/usr/sbin/uplinkprobe >/tmp/lab-first-probe.out 2>&1 </dev/null &'
wait_until 30 "the first probe scans for hosts" more_scans_than "$scans_before"
first_pid=$(router cat /var/run/uplinkprobe.pid)
offer1=$(key wan_mac_ip)
second=$(router sh -c '/usr/sbin/uplinkprobe; echo "exit status $?"' 2>&1)
expect_eq "the second probe says why and exits 1" "The process is already running
exit status 1" "$second"
expect_eq "the pid file is still the first probe's" "$first_pid" "$(router cat /var/run/uplinkprobe.pid)"
expect_eq "the offer's key is untouched" "$offer1" "$(key wan_mac_ip)"
expect_eq "no second host scan" "$((scans_before + 1))" "$(scans)"
wait_until 90 "the first probe ends" router sh -c '! test -e /var/run/uplinkprobe.pid'
wait_until 10 "the first probe started the WAN" wan_starts_are $((starts_before + 1))
expect_eq "a silent host while the gateway answers: router and DNS differ, verdict" 0 "$(verdict)"

step "every run ended with rc wan start"
expect_eq "runs that started the WAN" 5 "$(wan_starts)"
