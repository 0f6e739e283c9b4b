# The web-server watchdog, as the start sequence runs it, under the lab's time factor (a check a
# second): the web server killed, "rc httpd restart" runs at the fifth check without it, a new
# mini_httpd is there, and the watchdog then leaves it alone.

needs_applets_and_configuration rc_httpd rc_lan

server_pid() { router sh -c 'for f in /proc/[0-9]*/comm; do [ "$(cat "$f" 2>/dev/null)" = mini_httpd ] && { p=${f#/proc/}; echo "${p%/comm}"; }; done' | head -n 1; }
server_runs() { [ -n "$(server_pid)" ]; }
server_gone() { [ -z "$(server_pid)" ]; }
checks() { command_log webwatchd | grep -c '^/sbin/ps$'; }
restarts() { command_log webwatchd | grep -c '^/usr/sbin/rc httpd restart$'; }

step "the web server on LAN group 1"
lan_group1
router rc httpd start >/dev/null 2>&1
wait_until 20 "mini_httpd runs" server_runs
old=$(server_pid)

step "the watchdog, a check a second"
router killall webwatchd >/dev/null 2>&1
router_faster 60 sh -c '/sbin/webwatchd </dev/null >/dev/null 2>&1 &'
wait_until 20 "the watchdog checks" test "$(checks)" -ge 2
expect_eq "no restart while the server runs" 0 "$(restarts)"

step "the server killed"
router kill "$old"
wait_until 10 "the server is gone" server_gone
gone_at=$(checks)
wait_until 60 "rc httpd restart ran" test "$(restarts)" -ge 1
# The first check after the kill is miss 1 (it may have come before the wait above saw the server gone).
restart_after=$(command_log webwatchd | awk '/^\/sbin\/ps$/ { n++ } /^\/usr\/sbin\/rc httpd restart$/ { print n; exit }')
misses=$((restart_after - gone_at))
[ "$misses" -ge 4 ] && [ "$misses" -le 5 ] || fail "the restart came $misses checks after the server was gone, not at the fifth miss"
echo "ok: the restart came at the fifth miss"
wait_until 20 "a new mini_httpd runs" server_runs
expect_eq "it is a new process" 1 "$([ "$(server_pid)" != "$old" ] && echo 1)"

step "the server back: no further restarts"
after=$(restarts)
seen=$(checks)
wait_until 20 "three more checks" test "$(checks)" -ge $((seen + 3))
expect_eq "restarts" "$after" "$(restarts)"
router killall webwatchd >/dev/null 2>&1
