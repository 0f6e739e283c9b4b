# WAN 1 as a PPTP connection with a fixed intranet address: "rc wan restart" sets the intranet side
# (the address, table 30 with its rule, the PPP_INTRANET source NAT, checked in the kernel and the
# real iptables), writes /etc/option.pptp owner-only and starts the tunnel's pppd through start_ppp_1;
# pppd's ip-up brings layer 3 up; "rc wan stop" leaves no pppd or starter.
#
# The lab's kernel has no PPP and no GRE demultiplexing for PPTP: the tunnel itself is simulated by
# the lab's pppd stand-in, which parses the option file as pppd does and makes ppp1 on a TUN device.

if not_built_yet rc_wan; then
    skip "rc_wan is not built into the service controller yet"
fi
cannot_show "PPTP: this kernel has no PPP support; the tunnel's link is simulated by the lab's pppd stand-in"

step "a loaded configuration with WAN 1 a PPTP connection with a fixed intranet address"
if ! router test -e /tmp/nvram; then
    not_built_yet rc_init || fail "rc_init ran but left no /tmp/nvram"
    router /bin/cp /etc/default /tmp/nvram || fail "cannot restore /etc/default"
fi
password='pw"d\ %x connect /bin/false'
for pair in wan_wanAcType=Ethernet wan_mode=pptpc wan_enable=1 wan_mtu=1400 wan_dod=1 pptpc_idletime=0 \
    wan_l2_ifname=eth3 pptpc_fix_ip=100.64.0.60 pptpc_subnet_mask=255.255.255.0 pptpc_gateway=100.64.0.1 \
    pptpc_server=100.64.0.1 'pptpc_user=bob "the" user' "pptpc_password=$password"; do
    router nvram set "$pair" >/dev/null
done
router ip link set eth3 up


step "rc wan restart"
router rc wan restart >/dev/null 2>&1
wait_until 20 "WAN 1 comes up through pppd's ip-up" wan1_is_up
expect_match "eth3 has the intranet address" '100\.64\.0\.60/24' "$(router ip -4 -o addr show dev eth3)"
expect_match "the intranet network looks up table 30" 'to 100\.64\.0\.0/24 lookup 30' "$(router ip rule show)"
expect_match "table 30 goes through the intranet gateway" '^default via 100\.64\.0\.1 dev eth3' \
    "$(router ip route show table 30)"
nat=$(router iptables -t nat -S)
expect_match "PPP_INTRANET is hooked into POSTROUTING" '^-A POSTROUTING -j PPP_INTRANET$' "$nat"
expect_match "its rule sends the fixed address" \
    '^-A PPP_INTRANET -d 100\.64\.0\.0/24 -o eth3 -j SNAT --to-source 100\.64\.0\.60$' "$nat"
expect_eq "the gateway file" 100.64.0.1 "$(router cat /tmp/gateway)"
expect_eq "the option file is its owner's only" 600 "$(router stat -c %a /etc/option.pptp)"
expect_eq "pppd was given the option file" "/var/w/pppd_1 file /etc/option.pptp" "$(router nv get wan pppd_cmd_ 1)"
expect_eq "pppd_1 runs" 1 "$(processes_named pppd_1)"
expect_eq "pppd got the user name unchanged" 1 "$(router cat /lab/log/pppd | grep -cF "user 'bob \"the\" user' ")"
set -- $(printf '%s' "$password" | cksum)
expect_eq "pppd got the password unchanged" 1 "$(router cat /lab/log/pppd | grep -cF "password cksum $1 $2")"
expect_match "ppp1 is up" '10\.64\.1\.2 peer 10\.64\.1\.1' "$(router ip -4 -o addr show dev ppp1)"

step "rc wan stop"
router rc wan stop >/dev/null 2>&1
wait_until_eq 30 "no pppd_1 runs" 0 processes_named pppd_1
expect_eq "no start_ppp_1 runs" 0 "$(processes_named start_ppp_1)"
expect_eq "WAN 1 is down" 0 "$(wan1_uptime)"
