# The boot's firmware check under the lab's time factor 50 (its 100 s wait passes in 2 s): with WAN 1
# up it runs "rc_check_fw start" once, whose check records its time; with no WAN up it gives up
# after its 21 rounds and runs nothing.

needs_applets_and_configuration rc_check_fw

kicks() { command_log fwcheckkick | grep -c '^/usr/sbin/svcmux/rc_check_fw start$'; }
kicked() { [ "$(kicks)" -ge 1 ]; }
kick_ended() { ! router pidof fwcheckkick >/dev/null; }
checked() { [ "$(router nvram get upg_fw_check_time)" != 0 ]; }

step "no WAN up: the kick gives up"
stop_monitors
router nv set wan uptime_ 1 0 >/dev/null
router nvram set upg_fw_check_time=0 >/dev/null
router_faster 50 sh -c '/usr/sbin/fwcheckkick </dev/null >/dev/null 2>&1 &'
wait_until 60 "the kick ended" kick_ended
expect_eq "no check ran" 0 "$(kicks)"

step "WAN 1 up"
for setting in wan_mode=dhcpc wan_ifname=eth3 default_wan=1 \
    autoupg_fileinfo_in_nv=https://100.64.0.1/fw/fileinfo.txt; do
    router nvram set "$setting" >/dev/null
done
router nv set wan uptime_ 1 100 >/dev/null
router_faster 50 sh -c '/usr/sbin/fwcheckkick </dev/null >/dev/null 2>&1 &'
wait_until 60 "the kick ran the firmware check" kicked
wait_until 60 "the check recorded its time" checked
wait_until 30 "the kick ended" kick_ended
expect_eq "the check ran once" 1 "$(kicks)"
