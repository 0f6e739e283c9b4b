# IPv6 automatic detection as "rc ipv6 restart" runs it: the controller leaves a detection process
# (line 2 of /var/run/ipv6.pid) that runs the detection tool and starts the mode of its verdict.
# "dhcp": the DHCPv6 client takes the ISP's prefix and lan1 forms an address from it; "6to4" is acted
# on only when the tool, run again with "-f 1", says it a second time; "bridge" writes the bridge
# module's interface lines, switches the flow cache off for IPv6 and stops radvd; "rc ipv6 stop" ends
# a detection that never gets a verdict, and the stop unloads the module.
#
# The detection tool is the lab's stand-in: it gives the verdict this scenario asks for and probes
# nothing. The child's sleeps run under the lab's time factor.
source "$(dirname "$LAB")/lib/ipv6.sh"

needs_applets_and_configuration rc_ipv6
cannot_show "bridging: this kernel has no ipv6_br module; the lab keeps its file as an ordinary one"
cannot_show "the 6to4 tunnel: this kernel has no sit; only the detection's steps are shown"
stop_monitors
router_with_group1

bridge_file=/var/vendor/module/ipv6_br
ask_verdict() { router sh -c 'echo "$1" >/lab/state/ipv6_wizard' - "$1"; }
detection_pid() { router sed -n 2p /var/run/ipv6.pid; }
detection_ended() { ! router kill -0 "$1" 2>/dev/null; }
wizard_runs() { standin_log | grep -c "^/usr/sbin/ipv6_wizard $1\$"; }
wizard_ran_at_least() { [ "$(wizard_runs "$1")" -ge "$2" ]; }

wan1_up_first
step "the ISP: Debian's radvd and dhcp6s, delegating fd00:64:1:1::/64 to the router's DUID"
isp6_up fd00:64:1:1::/64
for setting in ip6_mode=auto ip6_lan_mode=2 wan_l2_ifname=eth3 ipv6_dhcpc_no_na=0; do
    router nvram set "$setting" >/dev/null
done

step "verdict dhcp: the DHCPv6 client takes the ISP's prefix, lan1 an address from it"
ask_verdict dhcp
router_faster 10 rc ipv6 restart >/dev/null 2>&1
child=$(detection_pid)
expect_match "the controller recorded the detection process" '^[0-9]+$' "$child"
wait_until 60 "the detection ran the tool for the DHCP WAN" prints 1 wizard_runs "-m dhcpc"
delegated_to_lan fd00:64:1:1
wait_until 30 "lan1 has fd00:64:1:1::EUI-64/64" lan1_address_in fd00:64:1:1:
wait_until 20 "the detection process ended after starting the mode" detection_ended "$child"
expect_match "it said what it found" "detect IP6_DHCP" "$(console_log)"

step "verdict 6to4, twice: the tool runs again with -f 1, then 6to4 starts"
ask_verdict 6to4
router_faster 10 rc ipv6 restart >/dev/null 2>&1
wait_until 60 "the tool was asked again with -f 1" prints 1 wizard_runs "-m dhcpc -f 1"
wait_until 60 "the second 6to4 verdict started 6to4" grep -q "detect IP6_6TO4" "$LAB_RUN/console.log"
expect_match "the first verdict was only noted" "detected 6to4, try again 1" "$(console_log)"

step "verdict bridge: the module's interface lines, the flow cache's switch, no radvd"
ask_verdict bridge
router_faster 10 rc ipv6 restart >/dev/null 2>&1
wait_until 60 "the bridge module is switched on" router grep -qx 1 "$bridge_file"
expect_eq "the WAN and the LAN ports are added, then the switch" \
    "$(printf 'addif=eth3\naddif=eth1\naddif=eth2\naddif=eth3\naddif=eth4')" \
    "$(router grep '^addif=' "$bridge_file" | grep -v '^addif=ra')"
expect_match "the module was loaded" "^/sbin/insmod /lib/modules/ipv6_br.ko" "$(standin_log)"
expect_match "the flow cache leaves IPv6 alone" "^/sbin/fc config --ipv6 0" "$(standin_log)"
wait_until 20 "radvd was stopped" prints "" router pidof radvd
expect_status "radvd's file is gone" 1 router test -e /etc/radvd.conf

step "no verdict: the detection goes on until rc ipv6 stop ends it"
ask_verdict none
runs_before=$(wizard_runs "-m dhcpc")
router_faster 10 rc ipv6 restart >/dev/null 2>&1
child=$(detection_pid)
wait_until 60 "the tool was started again after nothing" wizard_ran_at_least "-m dhcpc" $((runs_before + 2))
expect_status "the detection still runs" 0 router kill -0 "$child"
router rc ipv6 stop >/dev/null 2>&1
wait_until 20 "rc ipv6 stop ended the detection" detection_ended "$child"
expect_status "the stop unloaded the bridge module" 1 router test -e "$bridge_file"
expect_match "and gave IPv6 back to the flow cache" "^/sbin/fc config --ipv6 1" "$(standin_log)"
expect_status "no marker is left" 1 router test -e /tmp/ipv6_detecting

step "an IPv4 WAN type without detection starts no process"
router nvram set wan_mode=l2tp >/dev/null
router rc ipv6 restart >/dev/null 2>&1
expect_eq "the pid file holds the controller only" 1 "$(router sh -c 'wc -l </var/run/ipv6.pid')"
expect_match "it said why" "ipv4 wan mode 'l2tp' does not support ipv6 auto detect." "$(console_log)"
router rc ipv6 stop >/dev/null 2>&1
router nvram set wan_mode=dhcpc >/dev/null
