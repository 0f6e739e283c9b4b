# WAN 1 as a PPPoE connection through the real path: "rc wan restart" writes the pppd line and the
# password file and starts start_ppp_1, which runs pppd_1 through one shell pass; pppd's ip-up
# reports "rc wan up 1"; "rc wan stop" ends only WAN 1's pppd and leaves no starter, pppd or
# password file. A user name, service name and password full of shell and option syntax reach pppd
# as one value each and run nothing. On demand, pppd arms ppp1, leaves /tmp/w/demand_1 and reports
# "rc wan demand_up 1"; SIGUSR1 dials. PPPoE discovery is real: "pppoe -A" finds Debian's
# pppoe-server in the ISP host with the configured service name.
#
# The lab's kernel has no PPP: the PPP link itself is simulated. pppd is the lab's stand-in, which
# parses the line and the option files as pppd does, makes ppp1 on a TUN device with a lab address
# and runs /etc/ppp/ip-up and ip-down; no PPP frame is exchanged with the ISP host.

if not_built_yet rc_wan; then
    skip "rc_wan is not built into the service controller yet"
fi
cannot_show "PPP: this kernel has no PPP support; the PPP link is simulated by the lab's pppd stand-in"

step "a loaded configuration with WAN 1 an always-on PPPoE connection on the Ethernet port"
if ! router test -e /tmp/nvram; then
    not_built_yet rc_init || fail "rc_init ran but left no /tmp/nvram"
    router /bin/cp /etc/default /tmp/nvram || fail "cannot restore /etc/default"
fi
user='al ice"$(touch /tmp/pwned1)`touch /tmp/pwned2`;x\'"'"'y'
service='isp one; touch /tmp/pwned3 #'
password='pa"ss\ $(touch /tmp/pwned4) connect /bin/false'
for pair in wan_wanAcType=Ethernet wan_mode=pppoe wan_enable=1 wan_mtu=1492 wan_dod=1 pppoe_idle=0 \
    "pppoe_username=$user" "pppoe_service=$service" "pppoe_password=$password"; do
    router nvram set "$pair" >/dev/null
done
router ip link set eth3 up

pppd_log() { router cat /lab/log/pppd 2>/dev/null; }

step "rc wan restart"
router rc wan restart >/dev/null 2>&1
wait_until 20 "WAN 1 comes up through pppd's ip-up" wan1_is_up
expect_eq "one start_ppp_1 runs" 1 "$(processes_named start_ppp_1)"
expect_eq "one pppd_1 runs" 1 "$(processes_named pppd_1)"
expect_match "rc_wan started the starter under its WAN's name" '^/var/w/start_ppp_1 1 &$' "$(command_log)"
expect_eq "the layer-3 interface" ppp1 "$(router nv get wan wanif_ 1)"
expect_eq "wan_ifname" ppp1 "$(router nvram get wan_ifname)"
expect_eq "the PPP list" 1 "$(router nv get wan wancon_pppins_ 1)"
expect_match "ppp1 has the lab's address" '10\.64\.1\.2 peer 10\.64\.1\.1' "$(router ip -4 -o addr show dev ppp1)"
expect_match "table 101's default goes through ppp1" '^default via 10\.64\.1\.1 dev ppp1' \
    "$(router ip route show table 101)"
# The up time is recorded before the up has written the resolver's file.
wait_until_eq 20 "/etc/resolv.conf has the peer's DNS server" "nameserver 100.64.0.1" router cat /etc/resolv.conf

step "the hostile values reached pppd as one value each and ran nothing"
expect_eq "nothing of the values ran" "" "$(router sh -c 'ls /tmp/pwned* 2>/dev/null')"
quoted() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
expect_eq "pppd got the user name unchanged" 1 "$(pppd_log | grep -cF "user $(quoted "$user") ")"
expect_eq "pppd got the service name unchanged" 1 "$(pppd_log | grep -cF "service $(quoted "$service") ")"
set -- $(printf '%s' "$password" | cksum)
expect_eq "pppd got the password unchanged" 1 "$(pppd_log | grep -cF "password cksum $1 $2")"
secrets=/etc/ppp/wan_secrets_1
expect_eq "the password file is its owner's only" 600 "$(router stat -c %a "$secrets")"
for where in "the pppd line:$(router nv get wan pppd_cmd_ 1)" "the command log:$(command_log)" \
    "the stand-in log:$(standin_log)" "the console:$(console_log)"; do
    expect_no_match "the password is not in ${where%%:*}" 'pwned4' "${where#*:}"
done

step "a second WAN's pppd is not touched by WAN 1's stop"
# It waits on a pipe no one writes, without forking: a loop's forked sleep would be a second process
# named pppd_2 for an instant.
router sh -c 'mkfifo /tmp/pppd_2.wait && printf "#!/bin/sh\nread -r _ </tmp/pppd_2.wait\n" >/tmp/pppd_2 &&
    chmod +x /tmp/pppd_2 && /tmp/pppd_2 >/dev/null 2>&1 &'
wait_until_eq 30 "pppd_2 runs" 1 processes_named pppd_2

step "rc wan stop"
router rc wan stop >/dev/null 2>&1
wait_until_eq 30 "no pppd_1 runs" 0 processes_named pppd_1
expect_eq "no start_ppp_1 runs" 0 "$(processes_named start_ppp_1)"
expect_eq "pppd_2 still runs" 1 "$(processes_named pppd_2)"
expect_status "no password file is left" 1 router test -e "$secrets"
expect_eq "WAN 1 is down" 0 "$(wan1_uptime)"
expect_eq "no layer-3 interface is recorded" "" "$(router nv get wan wanif_ 1)"
expect_status "ppp1 is gone" 1 router ip link show ppp1
expect_match "pppd ran ip-down" 'link down, /etc/ppp/ip-down' "$(pppd_log)"
router killall pppd_2

step "dial on demand: pppd arms ppp1, leaves the demand file and reports demand_up; SIGUSR1 dials"
router nvram set pppoe_idle=5 >/dev/null
router rc wan restart >/dev/null 2>&1
wait_until_eq 20 "WAN 1 is armed" 1 router nv get wan demand_up_ 1
expect_match "the pppd line waits on demand, idle in seconds" ' idle 300 demand ' "$(router nv get wan pppd_cmd_ 1)"
expect_eq "the demand file" "$(printf 'local 10.112.112.112\nremote 10.112.112.114')" "$(router cat /tmp/w/demand_1)"
expect_eq "the demand addresses in the runtime store" "10.112.112.112 10.112.112.114" \
    "$(router nv get wan demand_local_ 1) $(router nv get wan demand_remote_ 1)"
expect_eq "WAN 1 is not up before the dial" no "$(wan1_is_up && echo yes || echo no)"
router sh -c '/usr/bin/killall -SIGUSR1 pppd_1 >/dev/null 2>&1'
wait_until 20 "WAN 1 comes up through pppd's ip-up" wan1_is_up
expect_eq "the WAN is no longer only armed" 0 "$(router nv get wan demand_up_ 1)"
expect_match "pppd dialled on SIGUSR1" 'pppd 1: SIGUSR1: dialling' "$(pppd_log)"
router rc wan stop >/dev/null 2>&1
wait_until_eq 30 "no pppd_1 runs" 0 processes_named pppd_1

step "PPPoE discovery is real: Debian's pppoe-server in the ISP host answers the configured service name"
on isp sh -c 'pppoe-server -F -I eth0 -C lab-ac -S "$1" >/dev/null 2>&1 & echo $! >/tmp/lab-pppoe-server.pid' - "$service"
discovery() { router sh -c 'pppoe -A -t 1 -I eth3 -S "$(nvram get pppoe_service)" 2>&1'; }
found=$(discovery)
for try in 1 2 3; do
    case "$found" in *Access-Concentrator*) break ;; esac
    found=$(discovery)
done
expect_match "pppoe -A finds the concentrator" 'Access-Concentrator: lab-ac' "$found"
expect_eq "it offers the configured service name" 1 "$(printf '%s\n' "$found" | grep -cF "Service-Name: $service")"
expect_eq "another service name finds none" 0 \
    "$(router sh -c 'pppoe -A -t 1 -I eth3 -S "other service" 2>&1' | grep -c 'Access-Concentrator')"
on isp sh -c 'kill "$(cat /tmp/lab-pppoe-server.pid)"'
