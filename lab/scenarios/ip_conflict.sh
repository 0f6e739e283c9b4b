# The address-conflict check of each WAN up: a LAN set inside the ISP's subnet is moved clear of it
# when WAN 1 comes up ("rc wan up 1" runs "rc_ip_assign_chk start" first), the services of the LAN
# address restart in order, the marker the WAN up and the DNS hijack look for is made, and a LAN host
# renews into the new subnet and reaches the ISP host through NAT. Without a conflict nothing restarts.

needs_applets_and_configuration rc_ip_assign_chk rc_wan rc_lan rc_dhcpd rc_firewall

step "LAN group 1 at 100.64.0.254/24, inside the ISP's subnet, serving .200 to .220"
lan_group1 --firewall lan_ipaddr=100.64.0.254 dhcp_start_ip=100.64.0.200 dhcp_end_ip=100.64.0.220
expect_match "lan1 has a lease of the LAN's pool" '^address=100\.64\.0\.2[0-2][0-9]/24$' "$(cat "$LAB_RUN/lan1/lease")"

step "WAN 1 a DHCP client on eth3, leased by the ISP"
wan_ip=$(wan1_dhcp_lease) || fail "no lease from the ISP"

check_commands() { command_log rc_ip_assign_chk; }

step "rc wan up 1: the check finds the conflict"
router rc wan up 1 >/dev/null 2>&1
expect_eq "the LAN address moved to the first free subnet" "192.168.0.254" "$(router nvram get lan_ipaddr)"
expect_eq "the pool moved with it" "192.168.0.200 192.168.0.220" \
    "$(router nvram get dhcp_start_ip) $(router nvram get dhcp_end_ip)"
expect_status "the marker /tmp/lan_ip_auto_changed exists" 0 router test -e /tmp/lan_ip_auto_changed
expect_eq "the services restarted in order" "$(golden svcmux/ip_assign_chk/testdata/restarts.txt)" "$(check_commands)"
expect_match "group1 has the new address" 'inet 192\.168\.0\.254/24' "$(router ip -4 addr show dev group1)"
expect_no_match "group1 has not kept the old one" '100\.64\.0\.254' "$(router ip -4 addr show dev group1)"
expect_match "the DNS hijack restarted for the moved LAN" '^/usr/sbin/svcmux/rc_dnshj restart$' "$(command_log rc_wan)"
expect_match "the WAN is up" '^[1-9][0-9]*$' "$(router nv get wan uptime_ 1)"

step "lan1 renews into the new subnet and reaches the ISP host"
lan_host_asks_anew lan1
wait_until 60 "lan1 has a lease of the new pool" grep -qE '^address=192\.168\.0\.2[0-2][0-9]/24$' "$LAB_RUN/lan1/lease"
expect_match "its router is the router's new address" '^router=192\.168\.0\.254$' "$(cat "$LAB_RUN/lan1/lease")"
wait_until 20 "lan1 reaches the ISP host" on lan1 ping -c 1 -W 1 100.64.0.1

step "another WAN up without a conflict restarts nothing"
router rm -f /tmp/lan_ip_auto_changed
before=$(check_commands | wc -l)
router rc wan up 1 >/dev/null 2>&1
expect_eq "no command of the check" "$before" "$(check_commands | wc -l)"
expect_eq "the LAN address stayed" "192.168.0.254" "$(router nvram get lan_ipaddr)"
expect_status "no marker" 1 router test -e /tmp/lan_ip_auto_changed
expect_match "the check listed the WAN and its DNS server" "wan\\[0\\] $wan_ip/255\\.255\\.255\\.0" "$(console_log)"
