# WAN 1 as an L2TP connection through the real path. With a DHCP intranet side: "rc wan restart"
# starts udhcpc_1 with the L2TP script; the ISP's lease runs "rc wan l2tp 1", which writes
# /etc/openl2tpd.conf (owner-only, the password's '%' doubled) and /etc/ppp/options, resolves the
# server's name with the host route to it through the intranet gateway, and starts openl2tpd, whose
# pppd waits on demand until SIGUSR1 dials; pppd's ip-up brings layer 3 up. With a fixed intranet
# address: table 30, its rule and the PPP_INTRANET source NAT in the kernel and the real iptables.
# "rc wan stop" leaves no openl2tpd, pppd, DHCP client or password file.
#
# The lab's kernel has no PPP and no L2TP: the link itself is simulated. openl2tpd is the lab's
# stand-in, which checks its configuration as the daemon's commands and runs the session's pppd
# stand-in (under the plain name pppd) with /etc/ppp/options; no L2TP or PPP frame reaches the ISP.

needs_applets_and_configuration rc_wan
cannot_show "L2TP: this kernel has no PPP or L2TP support; the tunnel's link is simulated by the lab's openl2tpd and pppd stand-ins"

step "WAN 1 an on-demand L2TP connection with a DHCP intranet side"
user='al%ice $(touch /tmp/pwned1)'
password='pa%ss`touch /tmp/pwned2` connect /bin/false'
for pair in wan_wanAcType=Ethernet wan_mode=l2tp wan_enable=1 wan_mtu=1400 wan_dod=1 l2tp_dod=1 \
    l2tp_idletime=5 wan_l2_ifname=eth3 l2tp_fix_ip= l2tp_gateway= l2tp_server=lns.isp.lab product_name=QR-100 \
    "l2tp_user=$user" "l2tp_password=$password"; do
    router nvram set "$pair" >/dev/null
done
router sh -c 'echo "198.51.100.7 lns.isp.lab" >>/etc/hosts'
router ip link set eth3 up

ppp_log() { router cat /lab/log/pppd 2>/dev/null; }
armed() { ppp_log | grep -q '^pppd 1: armed on demand on ppp1$'; }
quoted() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

step "rc wan restart: the intranet lease starts the tunnel"
router rc wan restart >/dev/null 2>&1
wait_until_eq 20 "openl2tpd runs" 1 processes_named openl2tpd
wait_until_eq 30 "its pppd runs" 1 processes_named pppd
expect_match "the intranet client was started with the L2TP script" \
    '^/var/w/udhcpc_1 -i eth3 -s /etc/udhcpc.l2tp.script -w 1 -o /tmp/w/info_1&$' "$(command_log)"
expect_eq "one udhcpc_1 runs" 1 "$(processes_named udhcpc_1)"
expect_match "eth3 has the ISP's lease" '100\.64\.0\.[0-9]+/24' "$(router ip -4 -o addr show dev eth3)"
expect_eq "the daemon was started by the second stage" 1 "$(command_log | grep -cx '/usr/sbin/openl2tpd -f -D&')"
expect_eq "the configuration is its owner's only" 600 "$(router stat -c %a /etc/openl2tpd.conf)"
expect_eq "the configuration as written" \
    "$(golden svcmux/wan/testdata/openl2tpd_demand.txt name=QR-100 server=198.51.100.7 idle=300 \
        "user=${user//%/%%}" "password=${password//%/%%}")" "$(router cat /etc/openl2tpd.conf)"
expect_status "the tunnel is marked on demand" 0 router test -e /tmp/l2tp_dod_mode
expect_eq "pppd's options as written" \
    "$(golden svcmux/wan/testdata/ppp_options_l2tp_wan1.txt 'link=idle 300 demand' mtu=1400)" \
    "$(router cat /etc/ppp/options)"
expect_match "the server is reached through the intranet gateway" '^198\.51\.100\.7 via 100\.64\.0\.1 dev eth3' \
    "$(router ip route show 198.51.100.7)"
expect_eq "/etc/services has the TCP line" 1 "$(router grep -cx 'l2tp 1701/tcp l2f' /etc/services)"
expect_eq "/etc/services has the UDP line" 1 "$(router grep -cx 'l2tp 1701/udp l2f' /etc/services)"
expect_eq "forwarding is on" 1 "$(router cat /proc/sys/net/ipv4/ip_forward)"
expect_eq "the pid file names the daemon" "$(router sh -c 'grep -lx openl2tpd /proc/[0-9]*/comm | cut -d/ -f3')" \
    "$(router cat /var/run/openl2tpd.pid)"
expect_eq "wan_ifname" ppp1 "$(router nvram get wan_ifname)"

step "the on-demand pppd dials on SIGUSR1"
wait_until 10 "pppd is armed" armed
expect_eq "WAN 1 is not up before the dial" no "$(wan1_is_up && echo yes || echo no)"
router killall -USR1 pppd
wait_until 20 "WAN 1 comes up through pppd's ip-up" wan1_is_up
expect_match "ppp1 has the lab's address" '10\.64\.1\.2 peer 10\.64\.1\.1' "$(router ip -4 -o addr show dev ppp1)"
expect_match "table 101's default goes through ppp1" '^default via 10\.64\.1\.1 dev ppp1' \
    "$(router ip route show table 101)"

step "the values reached the daemon unchanged and ran nothing"
expect_eq "nothing of the values ran" "" "$(router sh -c 'ls /tmp/pwned* 2>/dev/null')"
expect_eq "openl2tpd got the user name unchanged" 1 "$(ppp_log | grep -cF "session user $(quoted "$user") ")"
set -- $(printf '%s' "$password" | cksum)
expect_eq "openl2tpd got the password unchanged" 1 "$(ppp_log | grep -cF "openl2tpd: tunnel 'QR-100' to 198.51.100.7 persist no, session user $(quoted "$user") password cksum $1 $2")"
for where in "the command log:$(command_log)" "the stand-in log:$(standin_log)" "the console:$(console_log)"; do
    expect_no_match "the password is not in ${where%%:*}" 'pwned2' "${where#*:}"
done

step "rc wan stop"
router rc wan stop >/dev/null 2>&1
wait_until_eq 30 "no openl2tpd runs" 0 processes_named openl2tpd
wait_until_eq 30 "no pppd runs" 0 processes_named pppd
expect_eq "no udhcpc_1 runs" 0 "$(processes_named udhcpc_1)"
expect_status "no password file is left" 1 router test -e /etc/openl2tpd.conf
expect_status "no pid file is left" 1 router test -e /var/run/openl2tpd.pid
expect_eq "WAN 1 is down" 0 "$(wan1_uptime)"
expect_status "ppp1 is gone" 1 router ip link show ppp1

step "a fixed intranet address, always on"
for pair in wan_dod=0 l2tp_dod=0 l2tp_idletime=0 l2tp_fix_ip=100.64.0.61 l2tp_subnet_mask=255.255.255.0 \
    l2tp_gateway=100.64.0.1 l2tp_server=100.64.0.1; do
    router nvram set "$pair" >/dev/null
done
router rc wan restart >/dev/null 2>&1
wait_until 20 "WAN 1 comes up through pppd's ip-up" wan1_is_up
expect_match "eth3 has the intranet address" '100\.64\.0\.61/24' "$(router ip -4 -o addr show dev eth3)"
expect_match "the intranet network looks up table 30" 'to 100\.64\.0\.0/24 lookup 30' "$(router ip rule show)"
expect_match "table 30 goes through the intranet gateway" '^default via 100\.64\.0\.1 dev eth3' \
    "$(router ip route show table 30)"
nat=$(router iptables -t nat -S)
expect_match "PPP_INTRANET is hooked into POSTROUTING" '^-A POSTROUTING -j PPP_INTRANET$' "$nat"
expect_match "its rule sends the fixed address" \
    '^-A PPP_INTRANET -d 100\.64\.0\.0/24 -o eth3 -j SNAT --to-source 100\.64\.0\.61$' "$nat"
expect_eq "persist=yes" 1 "$(router grep -cx 'persist=yes' /etc/openl2tpd.conf)"
expect_status "no demand marker" 1 router test -e /tmp/l2tp_dod_mode
expect_eq "/etc/services still has each line once" 2 "$(router grep -c '^l2tp 1701/' /etc/services)"
router rc wan stop >/dev/null 2>&1
wait_until_eq 30 "no openl2tpd runs" 0 processes_named openl2tpd
expect_status "no password file is left" 1 router test -e /etc/openl2tpd.conf
