# IPv6 over a PPPoE session of its own, as "rc ipv6 restart" starts it: the pppd_ip6 line with the
# password only in its owner's option file, pppd's ipv6-up hook runs "rc ipv6 ipv6pppup start", which
# restarts the DHCPv6 client through "rc dhcp6c restart" on ppp6; "rc ipv6 stop" leaves no pppd_ip6,
# no link and no password file. A user name, service name and password full of shell and option
# syntax reach pppd as one value each and run nothing.
#
# The lab's kernel has no PPP: pppd is the lab's stand-in, which parses the line and the option file
# as pppd does, makes ppp6 on a TUN device with link-local addresses and runs /etc/ppp/ipv6-up; no
# PPP frame reaches the ISP host, so the DHCPv6 client on ppp6 gets no answer.
source "$(dirname "$LAB")/lib/ipv6.sh"

needs_applets_and_configuration rc_ipv6
cannot_show "PPP: this kernel has no PPP support; the IPv6 PPP link ppp6 is simulated by the lab's pppd stand-in"
stop_monitors
router_with_group1

user='al ice"$(touch /tmp/pwned1)`touch /tmp/pwned2`;x\'"'"'y'
service='isp six; touch /tmp/pwned3 #'
password='pa"ss\ $(touch /tmp/pwned4) connect /bin/false'
secrets=/etc/ppp/ip6_secrets
for setting in ip6_mode=pppoe wan_l2_ifname=eth3 ipv6ipv4ppp_one_session=0 ipv6_ppp_stateless=0 wan_mtu=1492 \
    "ip6_pppoe_username=$user" "ip6_pppoe_service=$service" "ip6_pppoe_passwd=$password"; do
    router nvram set "$setting" >/dev/null
done
router ip link set eth3 up
pppd_log() { router cat /lab/log/pppd 2>/dev/null; }

step "rc ipv6 restart: the IPv6 pppd on eth3"
router rc ipv6 restart >/dev/null 2>&1
wait_until 20 "pppd_ip6 runs" prints 1 processes_named pppd_ip6
quoted() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
expect_eq "the pppd_ip6 line" \
    "/tmp/pppd_ip6 plugin /lib/rp-pppoe.so eth3 -ip +ipv6 unit 6 persist user $(quoted "$user") file $secrets mru 1492 nodetach maxfail 0 rp_pppoe_service $(quoted "$service") lcp-echo-failure 6 lcp-echo-interval 10 &" \
    "$(command_log rc_ipv6 | grep '^/tmp/pppd_ip6 ')"
expect_eq "/tmp/pppd_ip6 is pppd under its own name" /usr/sbin/pppd "$(router readlink /tmp/pppd_ip6)"
expect_eq "the password file is its owner's only" 600 "$(router stat -c %a "$secrets")"

step "the hostile values reached pppd as one value each and ran nothing"
expect_eq "nothing of the values ran" "" "$(router sh -c 'ls /tmp/pwned* 2>/dev/null')"
expect_eq "pppd got the user name unchanged" 1 "$(pppd_log | grep -cF "user $(quoted "$user") ")"
expect_eq "pppd got the service name unchanged" 1 "$(pppd_log | grep -cF "service $(quoted "$service") ")"
set -- $(printf '%s' "$password" | cksum)
expect_eq "pppd got the password unchanged" 1 "$(pppd_log | grep -cF "password cksum $1 $2")"
for where in "the command log:$(command_log)" "the stand-in log:$(standin_log)" "the console:$(console_log)"; do
    expect_no_match "the password is not in ${where%%:*}" 'pwned4' "${where#*:}"
done

step "ipv6-up: rc ipv6 ipv6pppup start, then rc dhcp6c restart, the DHCPv6 client on ppp6"
ppp6_link_local() { router ip -6 -o addr show dev ppp6 | grep -q " inet6 fe80::6:2 peer fe80::6:1/128 "; }
wait_until 20 "ppp6 has its link-local addresses" ppp6_link_local
expect_match "pppd ran ipv6-up" 'pppd 6: IPv6 link up on ppp6, /etc/ppp/ipv6-up' "$(pppd_log)"
wait_until 30 "the hook asked the front end for the client's restart" \
    grep -q "^rc_ipv6: /usr/sbin/rc dhcp6c restart &$" "$LAB_RUN/root/lab/log/commands"
wait_until 30 "the DHCPv6 client was started on ppp6" grep -q "^/usr/sbin/dhcp6c -c /etc/dhcp6c.conf ppp6$" \
    "$LAB_RUN/root/lab/log/standins"
expect_match "its file names ppp6" "^interface ppp6 \{" "$(router cat /etc/dhcp6c.conf)"

step "rc ipv6 stop leaves no pppd_ip6, link or password file"
router rc ipv6 stop >/dev/null 2>&1
wait_until 30 "no pppd_ip6 runs" prints 0 processes_named pppd_ip6
expect_status "no /tmp/pppd_ip6 is left" 1 router test -L /tmp/pppd_ip6
expect_status "no password file is left" 1 router test -e "$secrets"
wait_until 20 "ppp6 is gone" sh -c '! "$0" exec --name "$1" -- ip link show ppp6 >/dev/null 2>&1' "$LAB" "$LAB_NAME"
expect_match "pppd ran ipv6-down" 'pppd 6: IPv6 link down, /etc/ppp/ipv6-down' "$(pppd_log)"
