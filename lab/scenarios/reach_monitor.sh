# The reachability monitor under the lab's time factor 60 (a period every 10 s), with WAN 1's
# default route through the ISP, which is also the public host it pings (/etc/reachmon_host): while
# the ISP answers both durations stay 0; with the ISP's link down each grows 10 a period.

needs_applets_and_configuration

duration() { router sh -c "sed -n 's/^$1=//p' /tmp/nvram.bcm"; }
periods_seen() { [ "$(duration VQR_gwDisconnDuration)" = "$1" ]; }
pings_at_least() { [ "$(command_log reachmon | grep -c '^/bin/ping -c 3 ')" -ge "$1" ]; }

step "WAN 1 up, its default route through the ISP"
stop_monitors
wan1_lease >/dev/null || fail "no lease from the ISP"
router ip route replace default via 100.64.0.1 dev eth3

step "the monitor while the ISP answers"
router_faster 60 sh -c '/usr/sbin/reachmon </dev/null >/dev/null 2>&1 &'
wait_until 60 "a first period stored the gateway duration" periods_seen 0
wait_until 60 "a second period pinged again" pings_at_least 4
expect_eq "the gateway duration" 0 "$(duration VQR_gwDisconnDuration)"
expect_eq "the internet duration" 0 "$(duration VQR_internetDisconnDuration)"
expect_match "the gateway pinged as a checked address" "^/bin/ping -c 3 '100\.64\.0\.1' 2>/dev/null$" \
    "$(command_log reachmon)"

step "the ISP's link down: 10 more a period"
on isp ip link set eth0 down
# A ping that gets no answer waits its own 10 s, which the time factor does not shorten.
wait_until 180 "the gateway duration grew to 10" periods_seen 10
wait_until 180 "and to 20" periods_seen 20
internet=$(duration VQR_internetDisconnDuration)
[ "$internet" -ge 10 ] || fail "the internet duration stayed $internet"
echo "ok: the internet duration grew too ($internet)"

router killall reachmon
on isp ip link set eth0 up
