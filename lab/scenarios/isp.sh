# The ISP host as the WAN sees it: its DHCP server leases to the router's WAN port (a real server, a
# real client, the host name arriving unchanged) and its HTTP server answers once the address is on
# the port. The DHCP client runs under the per-WAN name the system gives it (/var/w/udhcpc_1), and
# that name is what killall and the process list see.

step "the WAN port is up (the board's init does this; the scenario does while it is not built)"
if ! router ip -br link show eth3 | grep -qw UP; then
    not_built_yet rc_board_init || fail "eth3 is down after boot"
    router ip link set eth3 up
fi
wan_mac=$(router ip -br link show eth3 | awk '{ print $3 }')

step "a DHCP client on eth3 under the name of WAN 1"
router sh -c 'mkdir -p /var/w /tmp/lab && ln -sf /usr/sbin/udhcpc /var/w/udhcpc_1'
router sh -c 'cat >/tmp/lab/dhcp.script <<"SCRIPT"
#!/bin/sh
case "$1" in bound|renew) ip addr replace "$ip/$mask" dev "$interface"; echo "$ip" >/tmp/lab/leased ;; esac
SCRIPT
chmod +x /tmp/lab/dhcp.script'
router sh -c '/var/w/udhcpc_1 -f -i eth3 -x hostname:lab-router -t 10 -T 1 -s /tmp/lab/dhcp.script \
    >/tmp/lab/udhcpc.log 2>&1 </dev/null & echo $! >/tmp/lab/udhcpc.pid'
wait_until 15 "the router leases an address from the ISP" router test -s /tmp/lab/leased
leased=$(router cat /tmp/lab/leased)
expect_match "the address is in the ISP's pool" '^100\.64\.0\.(1[0-9][0-9])$' "$leased"
# udhcpd rewrites its lease file as it leases: a read meanwhile can be short, so read until it is whole.
isp_leases() { busybox dumpleases -f "$LAB_RUN/isp/udhcpd.leases" 2>/dev/null; }
isp_has_the_lease() { isp_leases | grep -q "^$wan_mac "; }
wait_until 10 "the ISP's lease file has the lease" isp_has_the_lease
leases=$(isp_leases)
expect_match "the ISP leased it to eth3 under the router's host name" \
    "^$wan_mac +$leased +lab-router " "$leases"

step "the client carries the instance name"
pid=$(router cat /tmp/lab/udhcpc.pid)
expect_eq "its process name" "udhcpc_1" "$(router cat "/proc/$pid/comm")"
expect_match "its command line starts with the instance path" '^/var/w/udhcpc_1' \
    "$(router sh -c "tr '\\0' ' ' </proc/$pid/cmdline")"
expect_status "pidof finds it by that name" 0 router pidof udhcpc_1

step "the ISP's web server answers on the leased address"
expect_eq "the ISP's page" "lab isp" "$(router wget -q -O - "http://100.64.0.1/")"

step "killall stops exactly that client"
expect_status "killall udhcpc_1" 0 router killall udhcpc_1
wait_until 5 "the client is gone" bash -c '! "$LAB" exec --name "$LAB_NAME" -- pidof udhcpc_1'
