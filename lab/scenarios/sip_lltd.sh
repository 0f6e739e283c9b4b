# The SIP ALG switch and the LLTD responder as the start sequence runs them: "rc sip_alg start" writes
# 1, or 0 with `dis_sip_alg` 1, to the SIP ALG's switch (an ordinary file here, keeping every notice);
# "rc lltd start" runs lld2 on the LAN bridge (a stand-in that logs and stays: no Debian package speaks
# LLTD), "rc lltd stop" ends it and removes its pid files.

needs_applets_and_configuration rc_sip_alg rc_lltd

switch=/var/vendor/proc/sipalg_enable
lld2s() { processes_named lld2; }

step "rc sip_alg start, on and off"
router nvram set dis_sip_alg=0 >/dev/null
router rc sip_alg start >/dev/null 2>&1
router nvram set dis_sip_alg=1 >/dev/null
router rc sip_alg start >/dev/null 2>&1
expect_eq "the switch's notices in order" "1
0" "$(router tail -n 2 "$switch")"

step "rc lltd start, restart and stop"
router nvram set lan_if=group1 >/dev/null
# The boot's start sequence started one already.
router rc lltd stop >/dev/null 2>&1
wait_until_eq 30 "no lld2" 0 lld2s
router rc lltd start >/dev/null 2>&1
wait_until_eq 30 "lld2 runs" 1 lld2s
expect_match "on the LAN bridge" '^/usr/bin/lld2 group1$' "$(standin_log)"
router touch /var/run/lld2.pid /var/run/lld2_group1.pid
router rc lltd restart >/dev/null 2>&1
wait_until_eq 30 "one lld2 after the restart" 1 lld2s
router touch /var/run/lld2.pid
router rc lltd stop >/dev/null 2>&1
wait_until_eq 30 "no lld2" 0 lld2s
expect_eq "no pid file left" "" "$(router sh -c 'ls /var/run/lld2*.pid 2>/dev/null')"
