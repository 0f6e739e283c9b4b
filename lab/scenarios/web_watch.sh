# The web-server watchdog, as the start sequence runs it, under the lab's time factor 20 (a check
# every 3 s): the web server killed, "rc httpd restart" runs at the fifth check without it, a new
# mini_httpd is there, and the watchdog then leaves it alone.

needs_applets_and_configuration rc_httpd rc_lan

# The web server's processes (the start may run more than one instance), one id a line.
server_pids() { router sh -c 'for f in /proc/[0-9]*/comm; do [ "$(cat "$f" 2>/dev/null)" = mini_httpd ] && { p=${f#/proc/}; echo "${p%/comm}"; }; done' | sort; }
server_runs() { [ -n "$(server_pids)" ]; }
server_gone() { [ -z "$(server_pids)" ]; }
checks() { command_log webwatchd | grep -c '^/sbin/ps$'; }
restarts() { command_log webwatchd | grep -c '^/usr/sbin/rc httpd restart$'; }
checks_at_least() { [ "$(checks)" -ge "$1" ]; }
restarted() { [ "$(restarts)" -ge 1 ]; }

step "the web server on LAN group 1"
lan_group1
router rc httpd start >/dev/null 2>&1
wait_until 20 "mini_httpd runs" server_runs
old=$(server_pids)

step "the watchdog, a check a second"
router killall webwatchd >/dev/null 2>&1
router_faster 20 sh -c '/sbin/webwatchd </dev/null >/dev/null 2>&1 &'
wait_until 40 "the watchdog checks" checks_at_least $(($(checks) + 2))
expect_eq "no restart while the server runs" 0 "$(restarts)"

step "the server killed"
router killall mini_httpd
wait_until 10 "the server is gone" server_gone
gone_at=$(checks)
wait_until 60 "rc httpd restart ran" restarted
# The first check after the kill is miss 1 (it may have come before the wait above saw the server gone).
restart_after=$(command_log webwatchd | awk '/^\/sbin\/ps$/ { n++ } /^\/usr\/sbin\/rc httpd restart$/ { print n; exit }')
misses=$((restart_after - gone_at))
[ "$misses" -ge 4 ] && [ "$misses" -le 5 ] || fail "the restart came $misses checks after the server was gone, not at the fifth miss"
echo "ok: the restart came at the fifth miss"
# The restart rebuilds the firewall before it starts the server: long on a loaded machine.
wait_until 180 "a new mini_httpd runs" server_runs
expect_eq "it is a new process" "" "$(comm -12 <(echo "$old") <(server_pids))"

step "the server back: no further restarts"
after=$(restarts)
seen=$(checks)
wait_until 60 "three more checks" checks_at_least $((seen + 3))
expect_eq "restarts" "$after" "$(restarts)"
router killall webwatchd >/dev/null 2>&1
