# The OpenVPN servers of a router with a static WAN address, with Debian's openvpn: "rc openvpn
# prepare" takes the fallback set from the folder `openvpn_cert_dir` names (use_openvpn_mtd_file 0) or
# the flash partition's set (1), private keys 0600; "rc openvpn start" writes the five files, bridges
# tap0 into group1 and starts both servers. The ISP host connects with the router's /etc/client.conf:
# its tap gets a lease from the router's DHCP server and reaches lan1; with client_phone.ovpn it gets
# 192.168.2.x and lan1's reply comes back through table 101. "rc openvpn stop" leaves no server and no
# tap0. The test keys are made here (2048-bit: Debian's OpenSSL refuses 1024), none are in the tree.

needs_applets_and_configuration rc_openvpn rc_wan rc_lan rc_dhcpd

step "LAN group 1, lan1 on it; WAN 1 at the static address 100.64.0.50"
lan_group1
lan1_ip=$(sed -n 's|^address=\(.*\)/.*|\1|p' "$LAB_RUN/lan1/lease")
for pair in wan_wanAcType=Ethernet wan_mode=ip wan_enable=1 wan_mtu=1500 fix_ipaddr=100.64.0.50 \
    fix_netmask=255.255.255.0 fix_gateway=100.64.0.1 wan_fix_dns=1 wan_dns1=100.64.0.1 ddns_enable=0; do
    router nvram set "$pair" >/dev/null
done
router ip link set eth3 up
router rc wan restart 1 >/dev/null 2>&1
expect_status "the router reaches the ISP host" 0 router ping -c 1 -W 2 100.64.0.1

step "a certificate set made for this test"
keys=$LAB_RUN/vpn-keys
mkdir -p "$keys"
(
    cd "$keys" || exit 1
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=lab-ca -keyout ca.key -out ca.crt
    for who in server client; do
        openssl req -newkey rsa:2048 -nodes -subj "/CN=lab-$who" -keyout "$who.key" -out "$who.csr"
        openssl x509 -req -in "$who.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -out "$who.crt"
    done
    # The servers' files name it dh1024.pem; its parameters are 2048-bit.
    openssl dhparam -dsaparam -out dh1024.pem 2048
) >/dev/null 2>&1 || fail "openssl could not make the set"
set_files="ca.crt server.crt server.key client.crt client.key dh1024.pem"
router mkdir -p /var/vpnset
for f in $set_files; do router sh -c 'cat >"/var/vpnset/$1"' - "$f" <"$keys/$f"; done
mode() { router stat -c %a "$1"; }

step "rc openvpn prepare without a flash set: the folder of openvpn_cert_dir"
router nvram set openvpn_cert_dir=/var/vpnset >/dev/null
router rc openvpn prepare >/dev/null 2>&1
expect_eq "use_openvpn_mtd_file" "0" "$(router nvram get use_openvpn_mtd_file)"
expect_eq "the set is in /tmp/openvpn" "$(cat "$keys/ca.crt")" "$(router cat /tmp/openvpn/ca.crt)"
expect_eq "server.key is the owner's only" "600" "$(mode /tmp/openvpn/server.key)"
expect_eq "client.key is the owner's only" "600" "$(mode /tmp/openvpn/client.key)"

step "rc openvpn prepare with a set in the flash partition"
{
    printf '# openvpn certificate set\n'
    for f in $set_files; do
        printf 'file %s %s\n' "$f" "$(wc -c <"$keys/$f")"
        cat "$keys/$f"
    done
    printf 'end\n'
} | router sh -c 'cat >/var/vendor/dev/mtdblock25'
router rm -rf /tmp/openvpn
router rc openvpn prepare >/dev/null 2>&1
expect_eq "use_openvpn_mtd_file" "1" "$(router nvram get use_openvpn_mtd_file)"
expect_eq "the flash set is in /tmp/openvpn" "$(cat "$keys/server.crt")" "$(router cat /tmp/openvpn/server.crt)"
expect_status "no keys folder is left" 1 router test -e /tmp/openvpn/keys
expect_eq "server.key is the owner's only" "600" "$(mode /tmp/openvpn/server.key)"

step "the firewall's openings of the servers, by hand (the firewall's VPN family is not built here)"
for rule in "INPUT -p udp --dport 1194 -j ACCEPT" "INPUT -p udp --dport 1195 -j ACCEPT" "FORWARD -i tun0 -j ACCEPT" \
    "FORWARD -o tun0 -j ACCEPT"; do
    # shellcheck disable=SC2086
    router /usr/sbin/xtables-nft-multi iptables -I $rule
done

step "rc openvpn start"
for pair in openvpn_enable=1 openvpn_type=0 openvpn_tap_protocol=udp openvpn_tap_port=1194 \
    openvpn_tun_protocol=udp openvpn_tun_port=1195; do
    router nvram set "$pair" >/dev/null
done
servers() { router sh -c 'grep -l "^openvpn_app_qrv" /proc/[0-9]*/comm 2>/dev/null | wc -l'; }
router rc openvpn start >/dev/null 2>&1
wait_until_eq 20 "both servers run" 2 servers
tap=(proto=udp port=1194 net=192.168.1.0 mask=255.255.255.0 remote=100.64.0.50)
tun=(proto=udp port=1195 net=192.168.1.0 mask=255.255.255.0 remote=100.64.0.50)
expect_eq "/etc/server.conf" "$(golden svcmux/openvpn/testdata/server.conf "${tap[@]}")" "$(router cat /etc/server.conf)"
expect_eq "/etc/server_phone.conf" "$(golden svcmux/openvpn/testdata/server_phone.conf "${tun[@]}")" \
    "$(router cat /etc/server_phone.conf)"
expect_eq "/etc/client.ovpn" "$(golden svcmux/openvpn/testdata/client.ovpn "${tap[@]}")" "$(router cat /etc/client.ovpn)"
expect_eq "/etc/client.conf" "$(golden svcmux/openvpn/testdata/client.conf "${tap[@]}")" "$(router cat /etc/client.conf)"
expect_eq "/etc/client_phone.ovpn" "$(golden svcmux/openvpn/testdata/client_phone.ovpn "${tun[@]}")" \
    "$(router cat /etc/client_phone.ovpn)"
expect_eq "tap0 is a port of group1" "group1" "$(router sh -c 'basename "$(readlink /sys/class/net/tap0/master)"')"
expect_match "the phone subnet is in table 101" '^192\.168\.2\.0/24 dev tun0' "$(router ip route show table 101)"
expect_match "the remote was logged" 'OPENVPN remote: 100\.64\.0\.50, wan_mode: ip' "$(console_log)"

# A client on the ISP host from one of the router's client files, with the set's client key.
client_dir=$LAB_RUN/vpn-client
mkdir -p "$client_dir"
cp "$keys/ca.crt" "$keys/client.crt" "$keys/client.key" "$client_dir/"
start_client() {
    router cat "/etc/$1" >"$client_dir/$1"
    on isp sh -c 'cd "$1" && openvpn --config "$2" --daemon --writepid "$1/pid" --log "$1/log"' - "$client_dir" "$1"
}
# Gone, or ended and not yet reaped by the ISP host's init.
client_gone() {
    on isp sh -c 's=$(sed -n "s/^State:[[:space:]]*\([A-Z]\).*/\1/p" "/proc/$1/status" 2>/dev/null); [ -z "$s" ] || [ "$s" = Z ]' \
        - "$(cat "$client_dir/pid")"
}
stop_client() {
    on isp sh -c 'kill "$(cat "$1/pid")"' - "$client_dir" 2>/dev/null
    wait_until 30 "the client ended" client_gone
}

step "the ISP host connects over TAP with /etc/client.conf"
start_client client.conf
wait_until 60 "the tunnel is up" grep -q 'Initialization Sequence Completed' "$client_dir/log"
printf '#!/bin/sh\n[ "$1" = bound ] && ip addr add "$ip/$mask" dev "$interface"\nexit 0\n' >"$client_dir/lease.sh"
chmod 755 "$client_dir/lease.sh"
# A bridged client's tap has no address of the server's, so openvpn leaves it down: udhcpc waits for its link.
on isp ip link set tap0 up
expect_status "the tap gets a lease of the router's DHCP server" 0 \
    on isp busybox udhcpc -n -q -i tap0 -t 10 -T 2 -s "$client_dir/lease.sh"
expect_match "the address is in the LAN's pool" 'inet 192\.168\.1\.1[0-4][0-9]/24' "$(on isp ip -4 addr show dev tap0)"
wait_until 20 "the ISP host reaches lan1 through the tunnel" on isp ping -c 1 -W 1 "$lan1_ip"
stop_client

step "the ISP host connects over TUN with /etc/client_phone.ovpn"
rm -f "$client_dir/log"
start_client client_phone.ovpn
wait_until 60 "the tunnel is up" grep -q 'Initialization Sequence Completed' "$client_dir/log" 2>/dev/null
tun_addr=$(on isp ip -4 -o addr show | awk '$2 ~ /^tun/ { split($4, a, "/"); print a[1] }')
expect_match "the phone gets an address of 192.168.2.0/24" '^192\.168\.2\.[0-9]+$' "$tun_addr"
wait_until 20 "lan1's reply returns through table 101" on isp ping -c 1 -W 1 "$lan1_ip"
stop_client

step "rc openvpn stop"
router rc openvpn stop >/dev/null 2>&1
wait_until_eq 10 "no server runs" 0 servers
expect_status "no tap0" 1 router test -e /sys/class/net/tap0
