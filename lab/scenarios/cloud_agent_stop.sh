# The cloud agent's applet with real processes and the real iptables. "rc zNebra stop" ends the
# starter and the agents (two of them ignore SIGTERM and end by the KILL after the 3 s wait);
# "rc zNebra apworkaround_start ADDR" sends the router's own HTTP requests to its LAN address on to a
# LAN host (lan1, then lan2: one rule), "apworkaround_stop" takes the chain away, and a hostile address
# or LAN address runs nothing. The agents are lab scripts under the agents' names.

needs_applets_and_configuration rc_zNebra
lan_group1

# A process NAME (a script of that name) that stays; with "hardy" it ignores SIGTERM.
agent() {
    router sh -c 'mkdir -p /tmp/lab/agents && { echo "#!/bin/sh"; [ -z "$2" ] || echo "trap \"\" TERM";
        echo "while :; do sleep 1; done"; } >"/tmp/lab/agents/$1" && chmod 755 "/tmp/lab/agents/$1" &&
        { "/tmp/lab/agents/$1" </dev/null >/dev/null 2>&1 & }' - "$1" "${2:-}"
}
agents="zagent nas_service run_server.sh pondp2p remote cgi_processor"
all_running() {
    local name
    for name in cloudagentmon $agents; do [ "$(processes_named "$name")" -ge 1 ] || return 1; done
}
none_running() {
    local name
    for name in cloudagentmon $agents; do [ "$(processes_named "$name")" = 0 ] || return 1; done
}

step "rc zNebra start on a registered router, then the agents it would have started"
# Registered, the starter stays for minutes waiting for the cloud tunnel.
router nvram set ombrel_registration_owner=owner-1 >/dev/null
router rc zNebra start >/dev/null 2>&1
wait_until_eq 30 "the starter runs" 1 processes_named cloudagentmon
expect_eq "the start cleared the action type" 0 "$(router nvram get ombrel_actiontype)"
agent zagent hardy
agent pondp2p hardy
for name in nas_service run_server.sh remote cgi_processor; do agent "$name"; done
wait_until 30 "all run" all_running

step "rc zNebra stop ends every one, the SIGTERM-proof ones by the KILL"
expect_status "stop" 0 router_faster 3 rc zNebra stop
wait_until 30 "none is left" none_running
router rc zNebra start >/dev/null 2>&1
router rc zNebra start >/dev/null 2>&1
wait_until_eq 30 "two starts leave one starter" 1 processes_named cloudagentmon
router_faster 3 rc zNebra stop >/dev/null 2>&1
wait_until 30 "and the stop ends it" none_running

step "the access-point workaround: the router's requests to its LAN address reach lan1, then lan2"
address_of() { sed -n 's|^address=\([^/]*\)/.*|\1|p' "$LAB_RUN/$1/lease"; }
lan1=$(address_of lan1)
lan2=$(address_of lan2)
for host in lan1 lan2; do
    mkdir -p "$LAB_RUN/$host/www"
    echo "page of $host" >"$LAB_RUN/$host/www/index.html"
    on "$host" sh -c 'busybox httpd -p 80 -h "$1" </dev/null >/dev/null 2>&1' - "$LAB_RUN/$host/www"
done
page() { router curl -s -m 4 http://192.168.1.1/index.html; }
chain() { router /usr/sbin/xtables-nft-multi iptables -t nat -S ZNEBRA_AP_WORKAROUND 2>/dev/null; }
hooks() { router /usr/sbin/xtables-nft-multi iptables -t nat -S OUTPUT | grep -c -- '-j ZNEBRA_AP_WORKAROUND$'; }
expect_status "no such chain before" 1 router /usr/sbin/xtables-nft-multi iptables -t nat -S ZNEBRA_AP_WORKAROUND
router rc zNebra apworkaround_start "$lan1"
expect_eq "lan1 answers the router's request" "page of lan1" "$(page)"
router rc zNebra apworkaround_start "$lan2"
expect_eq "lan2 answers now" "page of lan2" "$(page)"
expect_eq "one rule, to lan2" \
    "-A ZNEBRA_AP_WORKAROUND -d 192.168.1.1/32 -p tcp -m tcp --dport 80 -j DNAT --to-destination $lan2:80" \
    "$(chain | grep -- '^-A')"
expect_eq "one hook in OUTPUT" 1 "$(hooks)"

step "apworkaround_stop"
router rc zNebra apworkaround_stop
expect_status "no chain" 1 router /usr/sbin/xtables-nft-multi iptables -t nat -S ZNEBRA_AP_WORKAROUND
expect_eq "no hook" 0 "$(hooks)"
expect_no_match "the router's request stays on the router" '^page of lan' "$(page)"

step "hostile addresses run nothing"
before=$(command_log rc_zNebra | wc -l)
router rc zNebra apworkaround_start '10.0.0.5 ;reboot'
router rc zNebra apworkaround_start 255.255.255.255
router nvram set 'lan_ipaddr=192.168.1.1;reboot' >/dev/null
router rc zNebra apworkaround_start "$lan1"
router nvram set lan_ipaddr=192.168.1.1 >/dev/null
expect_eq "no command ran" "$before" "$(command_log rc_zNebra | wc -l)"
expect_status "no chain" 1 router /usr/sbin/xtables-nft-multi iptables -t nat -S ZNEBRA_AP_WORKAROUND
expect_match "the console names the address" '^ip address invalid, 10\.0\.0\.5 ;reboot$' "$(console_log)"
expect_match "and the LAN address" '^ip address invalid, 192\.168\.1\.1;reboot$' "$(console_log)"
expect_eq "no reboot was asked" 0 "$(grep -c reboot "$LAB_RUN/root/lab/log/standins")"
