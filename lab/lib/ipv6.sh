# The ISP's IPv6 side and what the IPv6 scenarios look at (sourced after lib/scenario.sh):
#
#   isp6_up PREFIX       the ISP's address on its link, Debian's radvd (default route, the link's prefix,
#                        managed and other flags) and Debian's dhcp6s: an address, DNS, SIP and NTP
#                        servers, and PREFIX (a /64 inside ISP6_DELEGATED) delegated to the router's
#                        DUID (its WAN MAC, as the router's identity file gives it); the delegated
#                        prefixes are routed through the router's link-local address
#   isp6_delegate PREFIX the server delegates PREFIX from now on (restarted)
#   isp6_dns_up          a DNS server on the ISP's IPv6 address (Debian's dnsmasq): every name under
#                        isp.lab is that address
#   router_link_local    the router's WAN link-local address (EUI-64 of eth3's MAC)
#   eui64 MAC            the host part a MAC gives an address, as ip prints it (7856:89ff:fe6e:299a)
#   wan1_up_first        WAN 1 up (its start gives eth3 the WAN's MAC, which the router's DUID is
#                        made of), before the ISP's server learns the DUID
#   has_address IF ADDR LEN        the router's IF holds ADDR/LEN
#   lan1_address_in PREFIX         lan1 solicits an announcement and holds PREFIX<its EUI-64>/64
#                                  (PREFIX as "fd00:64:1:1:"; radvd's own period is minutes)
#   lan1_default_via_router        lan1's default route is the router's LAN link-local address
#   prefix_file_is TEXT            /var/ip6prefix holds TEXT
#   delegated_to_lan P             waits until group1 holds P:<its EUI-64>/64 and the event script
#                                  handed "P::/64" to the LAN side (P as fd00:64:1:1)
#   ipv6_daemons / no_ipv6_daemons the DHCPv6 daemons and radvd that run in the router
#
# Every daemon keeps its files in the ISP's folder or on a tmpfs of the ISP's own mount namespace,
# never in the machine's /var/lib or /run. The prefixes are ULA: the router's firewall drops
# documentation sources (2001:db8::/32) on its WAN.

ISP6_ADDR=fd00:64::1
ISP6_LINK=fd00:64::/64
ISP6_ROUTER_ADDR=fd00:64::100
ISP6_DELEGATED=fd00:64:1::/48

isp6_dir() { echo "$LAB_RUN/isp"; }

router_mac() { router cat /sys/class/net/eth3/address; }

eui64() {
    local a
    IFS=: read -r -a a <<<"$1"
    printf '%x:%x:%x:%x' $(((0x${a[0]} ^ 2) << 8 | 0x${a[1]})) $((0x${a[2]} << 8 | 0xff)) \
        $((0xfe << 8 | 0x${a[3]})) $((0x${a[4]} << 8 | 0x${a[5]}))
}

router_link_local() {
    local mac
    mac=$(router_mac) || return 1
    echo "fe80::$(eui64 "$mac")"
}

isp6_server_conf() {
    local prefix=$1 duid
    duid=$(router_mac) || return 1
    cat <<CONF
option domain-name-servers $ISP6_ADDR;
option sip-server-address $ISP6_ADDR;
option ntp-servers $ISP6_ADDR;
host router {
	duid $duid;
	address $ISP6_ROUTER_ADDR infinity;
	prefix $prefix infinity;
};
interface eth0 {
	allow rapid-commit;
	address-pool isp 3600;
};
pool isp { range fd00:64::200 to fd00:64::2ff; };
CONF
}

isp6_start_server() {
    local dir
    dir=$(isp6_dir)
    on isp sh -c '/usr/sbin/dhcp6s -c "$1/dhcp6s.conf" -P "$1/dhcp6s.pid" eth0 >>"$1/dhcp6s.log" 2>&1' - "$dir" ||
        fail "the ISP's dhcp6s did not start (see $dir/dhcp6s.log)"
    wait_until 20 "the ISP's dhcp6s runs" isp6_server_runs
}

isp6_server_runs() {
    local pid
    pid=$(cat "$(isp6_dir)/dhcp6s.pid" 2>/dev/null) && [ -n "$pid" ] && on isp kill -0 "$pid"
}

isp6_stop_server() {
    local pid
    pid=$(cat "$(isp6_dir)/dhcp6s.pid" 2>/dev/null) || return 0
    on isp kill "$pid" 2>/dev/null
    wait_until 20 "the ISP's dhcp6s ended" isp6_gone "$pid"
    rm -f "$(isp6_dir)/dhcp6s.pid"
}

isp6_gone() { ! on isp kill -0 "$1"; }

isp6_up() {
    local dir prefix=$1 link_local
    dir=$(isp6_dir)
    link_local=$(router_link_local) || fail "no MAC on the router's eth3"
    on isp sysctl -qw net.ipv6.conf.eth0.accept_ra=0
    on isp ip -6 addr add "$ISP6_ADDR/64" dev eth0 nodad
    # The daemons' identity files and pid files stay in this namespace.
    on isp mount -t tmpfs -o size=1m,mode=0755 lab-isp6 /var/lib/dhcpv6
    on isp ip -6 route replace "$ISP6_DELEGATED" via "$link_local" dev eth0
    cat >"$dir/radvd.conf" <<CONF
interface eth0 {
	AdvSendAdvert on;
	AdvManagedFlag on;
	AdvOtherConfigFlag on;
	MinRtrAdvInterval 3;
	MaxRtrAdvInterval 10;
	prefix $ISP6_LINK {
		AdvOnLink on;
		AdvAutonomous on;
	};
};
CONF
    chmod 644 "$dir/radvd.conf"
    on isp sh -c '/usr/sbin/radvd -C "$1/radvd.conf" -p "$1/radvd.pid" -m logfile -l "$1/radvd.log"' - "$dir" ||
        fail "the ISP's radvd did not start (see $dir/radvd.log)"
    isp6_server_conf "$prefix" >"$dir/dhcp6s.conf" || fail "no MAC on the router's eth3"
    isp6_start_server
}

isp6_delegate() {
    isp6_stop_server
    isp6_server_conf "$1" >"$(isp6_dir)/dhcp6s.conf" || fail "no MAC on the router's eth3"
    isp6_start_server
}

lan_link_local() { router ip -6 -o addr show dev group1 scope link | awk '{ split($4, a, "/"); print a[1]; exit }'; }
lan1_mac() { on lan1 ip -o link show dev eth0 | sed -n 's|.* link/ether \([0-9a-f:]*\) .*|\1|p'; }
has_address() { router ip -6 -o addr show dev "$1" | grep -q " inet6 $2/$3 "; }
lan1_address_in() {
    on lan1 rdisc6 -1 -w 500 eth0 >/dev/null 2>&1
    on lan1 ip -6 -o addr show dev eth0 scope global | grep -q " inet6 $1$(eui64 "$(lan1_mac)")/64 "
}
lan1_default_via_router() {
    on lan1 ip -6 route show default | grep -q "^default via $(lan_link_local) dev eth0"
}
prefix_file_is() { [ "$(router cat /var/ip6prefix 2>/dev/null)" = "$1" ]; }
ipv6_daemons() { router sh -c 'for n in dhcp6c dhcp6c_infoonly dhcp6s radvd; do pidof $n >/dev/null && echo $n; done'; }
no_ipv6_daemons() { [ -z "$(ipv6_daemons)" ]; }

wan1_up_first() {
    step "WAN 1 up first: its start gives eth3 the WAN's MAC, which the router's DUID is made of"
    router rc wan restart >/dev/null 2>&1
    wait_until 60 "WAN 1 is up" wan1_is_up
}

delegated_to_lan() {
    wait_until 60 "group1 has the delegated prefix with its EUI-64" has_address group1 \
        "$1:$(eui64 "$(router cat /sys/class/net/group1/address)")" 64
    wait_until 30 "the event script handed the prefix to the LAN side" prefix_file_is "$1::/64 pltime -1 vltime -1"
}

isp6_dns_up() {
    on isp sh -c '/usr/sbin/dnsmasq --conf-file=/dev/null --keep-in-foreground --no-resolv --no-hosts --user=root \
        --group=root --listen-address="$2" --bind-interfaces --address=/isp.lab/"$2" --pid-file="$1/dnsmasq6.pid" \
        >>"$1/dnsmasq6.log" 2>&1 </dev/null &' - "$(isp6_dir)" "$ISP6_ADDR"
    wait_until 20 "the ISP's IPv6 DNS server answers" isp6_dns_answers
}

isp6_dns_answers() { on isp busybox nslookup -type=aaaa www.isp.lab "$ISP6_ADDR" >/dev/null 2>&1; }
