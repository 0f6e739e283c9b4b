# Uplink QoS with the real tc and iptables: a WAN up with QoS on builds the HTB tree on eth3 (root 1:,
# 1:1 and four classes at the computed rates, pfifo leaves), sends the priority module its rules and
# marks forwarded packets with DSCP; restart leaves one set of DSCP rules, stop leaves none and no HTB. Hardware NAT ends
# unloaded while QoS is on, and the traffic meter's stop does not load it.
#
# What this lab cannot show: the tc fw classifier is missing from this kernel (the four filter
# commands fail, so every packet takes the default class), the priority module's marks (its netlink
# protocol 20 does not exist: the messages go to a file), hardware NAT and the modules themselves
# (insmod and rmmod are stand-ins), and 802.1Q VLANs (no 8021q here: lab.vlan runs rc_vlan's scripts
# on carrier-less stand-in interfaces).

needs_applets_and_configuration rc_qos rc_hw_nat rc_traffic_meter rc_wan rc_firewall
cannot_show "the tc fw classifier, the priority module's marks, hardware NAT, 802.1Q VLANs"
stop_monitors

step "a NAT router with WAN 1 on eth3; QoS on, bandwidth control at 10 M, three rules"
router_with_group1 || fail "cannot set up the router"
# Records of type, name, target, ports and priority: LAN port 1 at 2, ICMP (ports 0+0) at 1, TCP 80 at 0.
rules=$'4\x02port\x021\x02\x022\x010\x02ping\x02icmp\x020+0\x021\x010\x02web\x02http\x0280\x020'
for setting in qos_enable=1 bwcontrol_enable=1 qos_uplink_rate=10 qos_rate_unit=M "apply_qos_rules=$rules"; do
    router nvram set "$setting" >/dev/null || fail "cannot set $setting"
done
router rc firewall init >/dev/null 2>&1
router rc firewall group 1 >/dev/null 2>&1
router ip link set eth3 up
wan_ip=$(wan1_lease) || fail "no lease from the ISP"

step "rc wan up 1 starts QoS"
router_faster 20 rc wan up 1 >/dev/null 2>&1
# This lab's tc prints no HTB options, so the rates are read from the commands that set them.
classes=$(router tc class show dev eth3)
expect_match "1:1 is the root class" 'class htb 1:1 root' "$classes"
tc_lines=$(command_log rc_qos)
expect_match "1:1 runs at the uplink rate" 'classid 1:1 htb rate 10240kbit ceil 10240kbit' "$tc_lines"
for c in "1:10 101 4608 0" "1:20 102 3072 1" "1:30 103 1536 2" "1:40 104 1024 3"; do
    set -- $c
    expect_match "class $1 with its leaf $2" "class htb $1 parent 1:1 leaf $2" "$classes"
    expect_match "class $1 at its share, borrowing up to the rate" \
        "classid $1 htb rate $3kbit ceil 10240kbit prio $4 quantum 1500" "$tc_lines"
done
qdiscs=$(router tc qdisc show dev eth3)
expect_match "the root is HTB" 'qdisc htb 1: root' "$qdiscs"
for leaf in "101: 1:10 45" "102: 1:20 30" "103: 1:30 15" "104: 1:40 10"; do
    set -- $leaf
    expect_match "pfifo leaf $1 under $2" "qdisc pfifo $1 parent $2" "$qdiscs"
    expect_match "pfifo leaf $1 holds $3 packets" "parent $2 handle $1 pfifo limit $3\$" "$tc_lines"
done
expect_match "the fw filters were asked for (this kernel refuses them)" \
    'tc filter add dev eth3 parent 1: protocol all handle 1 fw classid 1:10' "$(command_log rc_qos)"

mangle() { router /usr/sbin/xtables-nft-multi iptables -t mangle -S FORWARD | grep -- '-j DSCP'; }
dscp_set='-A FORWARD -o eth3 -p icmp -j DSCP --set-dscp 0x20
-A FORWARD -o eth3 -m mark --mark 0x1 -j DSCP --set-dscp 0x30
-A FORWARD -o eth3 -m mark --mark 0x2 -j DSCP --set-dscp 0x20
-A FORWARD -o eth3 -m mark --mark 0x4 -j DSCP --set-dscp 0x10'
expect_eq "mangle FORWARD holds one DSCP set, ICMP at priority 1" "$dscp_set" "$(mangle)"
expect_eq "the record of the DSCP rules" "eth3:1" "$(router nv get firewall qos_wanif_ 0)"
expect_eq "conntrack accounting is on" 1 "$(router cat /proc/sys/net/netfilter/nf_conntrack_acct)"
expect_eq "/proc/qos was switched on" "1," "$(router cat /var/vendor/proc/qos)"

step "lan1's pings reach the ISP host marked DSCP 0x20 (priority 1)"
on isp iptables -I INPUT -p icmp --icmp-type echo-request -m dscp --dscp 0x20
# Packets an HTB class of eth3 has sent.
sent_by() { router /usr/sbin/tc -s class show dev eth3 | awk -v c="$1" '$1 == "class" { f = ($3 == c) } f && $1 == "Sent" { print $4; exit }'; }
default_before=$(sent_by 1:30)
expect_status "lan1 pings the ISP host" 0 on lan1 ping -c 3 -W 2 100.64.0.1
marked=$(on isp iptables -nvxL INPUT | awk '/DSCP match 0x20/ { print $1; exit }')
expect_eq "the ISP host counted three marked pings" 3 "$marked"
expect_status "without the fw filters the pings took the default class 1:30" 0 \
    test $(($(sent_by 1:30) - default_before)) -ge 3
for c in 1:10 1:20 1:40; do expect_eq "class $c sent nothing" 0 "$(sent_by $c)"; done

messages=$(router od -An -v -tx1 /var/vendor/priority/messages | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
set -- $messages
expect_eq "hello, reset and one rule per item: 16 + 3 x 32 bytes" 112 "$#"
words=("$@")
at() { echo "${words[@]:$1:$2}"; }
expect_eq "hello: length 16, type 19, request" "10 00 00 00 13 00 01 00" "$(at 0 8)"
expect_eq "reset: type 17, kind 6, value 6" "10 00 00 00 11 00 01 00 | 06 00 00 00 06 00 00 00" \
    "$(at 16 8) | $(at 32 8)"
expect_eq "LAN port 1 at priority 2 is sent as port 2" "01 00 00 00 02 00 00 00 00 00 00 00 02 00 00 00" \
    "$(at 64 16)"
expect_eq "TCP 80 at priority 0" "05 00 00 00 06 00 50 00 50 00 00 00 00 00 00 00" "$(at 96 16)"

step "rc qos restart: one DSCP set"
router_faster 20 rc qos restart >/dev/null 2>&1
expect_eq "mangle FORWARD still holds one set" "$dscp_set" "$(mangle)"
expect_match "the HTB tree is back" 'class htb 1:1 root' "$(router tc class show dev eth3)"

step "hardware NAT stays off while QoS is on"
hw_nat_lines() { command_log | grep -E 'hw_nat(\.ko)?$|hw_nat_register'; }
expect_eq "the last hardware-NAT step unloaded it" "/bin/rmmod hw_nat" \
    "$(hw_nat_lines | grep -v hw_nat_register | tail -n 1)"
before=$(command_log | wc -l)
router_faster 20 rc traffic_meter stop >/dev/null 2>&1
expect_no_match "rc traffic_meter stop loads no hardware NAT" 'insmod .*hw_nat' "$(command_log | tail -n +$((before + 1)))"
router nvram set default_wan=1 >/dev/null
before=$(command_log rc_traffic_meter | wc -l)
router rc traffic_meter wan 2 up >/dev/null 2>&1
expect_eq "the meter's up of WAN 2 runs nothing while WAN 1 is the default" "$before" \
    "$(command_log rc_traffic_meter | wc -l)"

step "the traffic meter: its daemon starts once, a second start wakes it"
router nvram set tm_enable=1 >/dev/null
router_faster 20 rc traffic_meter start >/dev/null 2>&1
wait_until_eq 10 "one meter daemon runs" 1 processes_named traffic_meter
router_faster 20 rc traffic_meter start >/dev/null 2>&1
expect_eq "still one" 1 "$(processes_named traffic_meter)"
wait_until 10 "the daemon heard SIGUSR2" sh -c 'grep -qx "# traffic_meter: signal 12" "$1"' - \
    "$LAB_RUN/root/lab/log/standins"
expect_eq "the kernel module was loaded once" 1 "$(command_log | grep -c '^/sbin/insmod /lib/modules/tm_kernel.ko$')"
router nvram set tm_enable=0 >/dev/null
router_faster 20 rc traffic_meter start >/dev/null 2>&1
wait_until_eq 10 "the meter turned off ends its daemon" 0 processes_named traffic_meter

step "rc qos stop: no HTB, no DSCP rule, accounting off"
router_faster 20 rc qos stop >/dev/null 2>&1
expect_no_match "no HTB on eth3" 'htb' "$(router tc qdisc show dev eth3)"
expect_eq "no DSCP rule in mangle FORWARD" "" "$(mangle)"
expect_eq "conntrack accounting is off" 0 "$(router cat /proc/sys/net/netfilter/nf_conntrack_acct)"
expect_eq "/proc/qos was switched off last" "0," "$(router tail -n 1 /var/vendor/proc/qos)"
