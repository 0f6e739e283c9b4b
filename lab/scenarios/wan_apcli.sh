# An AP-client uplink: WAN 2 rides the 2.4 GHz AP-client interface apcli0, here a veth to a DHCP server
# of the ISP host standing for the remote access point's network (there is no radio: the AP-client
# library is our stand-in, whose link state the scenario sets). Link down: the client is started all the
# same (the board's link monitor brings the link up later) but nothing leases; link up: the WAN leases
# through apcli0 by the real path; stop: the client ends and the link is stopped.

needs_applets_and_configuration rc_wan

uplink_pool=10.77.0
step "the remote AP's network: apcli0 to the ISP host, a DHCP server on $uplink_pool.0/24 there"
link_router apcli0 isp ap0
on isp ip addr add "$uplink_pool.1/24" dev ap0
on isp ip link set ap0 up
ap_dir=$LAB_RUN/isp/ap
mkdir -p "$ap_dir"
cat >"$ap_dir/udhcpd.conf" <<CONF
interface ap0
start $uplink_pool.100
end $uplink_pool.150
lease_file $ap_dir/udhcpd.leases
pidfile $ap_dir/udhcpd.pid
option subnet 255.255.255.0
option router $uplink_pool.1
option dns $uplink_pool.1
option lease 600
CONF
: >"$ap_dir/udhcpd.leases"
on isp sh -c 'busybox udhcpd -f "$1/udhcpd.conf" >>"$1/udhcpd.log" 2>&1 </dev/null &' - "$ap_dir"

# The AP-client WAN serves LAN group 1 in place of the Ethernet WAN.
for pair in wan_enable=0 wan_group= wan_group2=1 wan_wanAcType2=APCLI wan_mode2=dhcpc wan_enable2=1 \
    apcli_wan_mode=ip; do
    router nvram set "$pair" >/dev/null
done
router mkdir -p /tmp/apcli

clients() { router sh -c 'grep -lx udhcpc_2 /proc/[0-9]*/comm 2>/dev/null | wc -l'; }
uptime_2() {
    local seconds
    seconds=$(router nv get wan uptime_ 2)
    echo "${seconds:-0}"
}
wan2_up() { [ "$(uptime_2)" -gt 0 ] 2>/dev/null; }
apcli_calls() { router cat /tmp/apcli/calls 2>/dev/null; }

step "the AP-client link is down (no peer on apcli0): rc wan restart 2"
on isp ip link set ap0 down
discovers() { router sh -c 'cat /lab/log/udhcpc 2>/dev/null' | grep -c 'broadcasting discover'; }
discovers_before=$(discovers)
router sh -c 'echo 0 >/tmp/apcli/link_1'
router rc wan restart 2 >/dev/null 2>&1
expect_match "the library was asked to start band 1" '^apcli_link_start_interface 1$' "$(apcli_calls)"
expect_match "the failed link was said" 'start L2 fail, need start bridge anyway' "$(console_log)"
expect_eq "the client waits on apcli0 all the same" 1 "$(clients)"
more_discovers() { [ "$(discovers)" -ge $((discovers_before + 2)) ]; }
wait_until 30 "the client's first discovers went out on the dead link" more_discovers
expect_eq "WAN 2 has no up time" 0 "$(uptime_2)"

step "the link is up: rc wan restart 2 leases through apcli0"
on isp ip link set ap0 up
router sh -c 'echo 1 >/tmp/apcli/link_1'
router rc wan restart 2 >/dev/null 2>&1
wait_until 30 "WAN 2 comes up from the remote AP's lease" wan2_up
expect_eq "one DHCP client runs as udhcpc_2" 1 "$(clients)"
expect_match "it was started on apcli0" '^/var/w/udhcpc_2 -i apcli0 ' "$(command_log)"
expect_match "the link monitor was started for the IP mode" '^apcli_start_apcli_link_monitor 1 0$' "$(apcli_calls)"
for key in "wan_l2if_ apcli0" "wan_actype_ APCLI" "wanif_ apcli0" "gw_ $uplink_pool.1"; do
    set -- $key
    expect_eq "runtime key $1" "$2" "$(router nv get wan "$1" 2)"
done
expect_match "apcli0 has the leased address" "inet $uplink_pool\\.1[0-4][0-9]/24" \
    "$(router ip -4 -o addr show dev apcli0)"
expect_status "the router reaches the remote AP's gateway" 0 router ping -c 1 -W 2 "$uplink_pool.1"

step "rc wan stop 2: the client ends, the link is stopped"
router rc wan stop 2 >/dev/null 2>&1
wait_until_eq 30 "no udhcpc_2 is left" 0 clients
expect_match "the library was asked to stop band 1" '^apcli_link_stop_interface 1$' "$(apcli_calls)"
expect_eq "WAN 2's interface is cleared" "" "$(router nv get wan wanif_ 2)"

step "rc wan apcli_scan 2: the 2.4 GHz survey is listed to the caller, every band's link monitor stops"
router sh -c 'printf "Upstairs 6 -52\nNeighbour 11 -81\n" >/tmp/apcli/survey_1; : >/tmp/apcli/calls'
expect_eq "the listed remote APs" "Upstairs 6 -52
Neighbour 11 -81" "$(router rc wan apcli_scan 2 2>/dev/null)"
expect_eq "the library's calls in order" "apcli_scan_init 1 3
apcli_scan 1 3 0
apcli_get_apclist 1 3
apcli_list_ap
apcli_stop_apcli_link_monitor 1
apcli_stop_apcli_link_monitor 2
apcli_stop_apcli_link_monitor 3" "$(apcli_calls)"
expect_eq "no client was started by the scan" 0 "$(clients)"
