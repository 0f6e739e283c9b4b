# The firewall restarted while /tmp (the router's own tmpfs) fills up under its rule script: the cut
# script is not run, the kernel keeps the rule set in force, forwarding stays on and the console says
# why; once /tmp has room again, a restart builds the same rule set.
# The router boots from lab/stored.conf.

if not_built_yet rc_firewall || not_built_yet rc_wan; then
    skip "the firewall and WAN applets are not built into the service controller yet"
fi

rules() { router /usr/sbin/xtables-nft-multi iptables-save -t "$1" | grep '^[-:]' | sed 's/\[[0-9]*:[0-9]*\]//'; }
rule_set() { rules filter && rules nat; }
lan1_reaches_the_isp() { on lan1 ping -c1 -W2 100.64.0.1; }
an_up_ended() { [ "$(wan_ups_ended)" -gt 0 ]; }

step "the router is online by itself, a LAN client reaches the ISP host through the NAT"
wait_until 90 "WAN 1 is up" wan1_is_up
wait_until 60 "lan1 has a lease from the router" grep -q '^address=192\.168\.1\.1[0-4][0-9]/' "$LAB_RUN/lan1/lease"
wait_until 60 "lan1 pings the ISP host" lan1_reaches_the_isp
wait_until 60 "WAN 1's up has run to its end" an_up_ended
in_force=$(rule_set)
expect_match "INPUT has its rules" '^-A INPUT -j ACCEPT_RULES$' "$in_force"
expect_match "FORWARD has its rules" '^-A FORWARD -j FWD_SPI$' "$in_force"

step "/tmp fills up with 8 KiB left, less than the restart's script"
router sh -c 'dd if=/dev/zero of=/tmp/fill bs=4096 2>/dev/null; true'
fill_size=$(router stat -c %s /tmp/fill)
router truncate -s $((fill_size - 8192)) /tmp/fill
expect_status "a file of 16 KiB does not fit in /tmp" 1 router dd if=/dev/zero of=/tmp/probe bs=4096 count=4
router rm -f /tmp/probe

step "rc firewall restart with /tmp full: nothing run, the rules in force kept, the console says why"
expect_status "rc firewall restart" 0 router rc firewall restart
expect_eq "the rule set is the one in force" "$in_force" "$(rule_set)"
expect_eq "forwarding is on" "1" "$(router cat /proc/sys/net/ipv4/ip_forward)"
expect_status "no cut script is left at /tmp/rule" 1 router test -e /tmp/rule
expect_status "lan1 still pings the ISP host" 0 lan1_reaches_the_isp
expect_status "lan1 still reaches the router's web interface" 0 on lan1 curl -s -o /dev/null -m 5 http://192.168.1.1/
expect_match "the console" '^firewall: /tmp/rule could not be written whole; not run, the rules in force are kept$' \
    "$(console_log)"

step "/tmp has room again: rc firewall restart builds the same rule set"
router rm -f /tmp/fill
expect_status "rc firewall restart" 0 router rc firewall restart
expect_eq "the rule set after the restart" "$in_force" "$(rule_set)"
expect_status "lan1 pings the ISP host" 0 lan1_reaches_the_isp
