# The MAC access control as the start sequence and the front end run it: "rc accessctl_block restart"
# loads the module (the lab's insmod makes its control file, rmmod removes it) and writes the mode and
# the list, one line each, in order; access-point mode puts the bypass line first; the feature off
# unloads it on restart and leaves a loaded module on start; a hostile list item is skipped.

needs_applets_and_configuration rc_accessctl_block

control=/var/vendor/module/accessctl_block
lines() { router cat "$control"; }

step "block list of two MACs with an empty item between them"
for setting in macblock_enable=1 block_state=1 wifi_ap_mode=0 lan_bridge_enable=0 \
    'mac_block_list=02:1a:b0:00:00:01;;02:1A:B0:00:00:02'; do
    router nvram set "$setting" >/dev/null
done
expect_status "the module is not loaded at first" 1 router test -e "$control"
before=$(command_log rc_accessctl_block | wc -l)
router rc accessctl_block restart >/dev/null 2>&1
expect_eq "the lines in order" "block_state=1
block_list=0-02:1a:b0:00:00:01
block_list=1-02:1A:B0:00:00:02" "$(lines)"
expect_eq "rmmod, then insmod" "/sbin/rmmod /lib/modules/accessctl_block.ko
/sbin/insmod /lib/modules/accessctl_block.ko" "$(command_log rc_accessctl_block | tail -n +$((before + 1)))"

step "access-point mode, allow list, a hostile item"
router nvram set wifi_ap_mode=1 >/dev/null
router nvram set block_state=0 >/dev/null
router sh -c 'nvram set "mac_allow_list=02:1a:b0:00:00:02;\$(touch /tmp/pwned);02:1a:b0:00:00:01" >/dev/null'
router rc accessctl_block restart >/dev/null 2>&1
expect_eq "bypass first, the hostile item skipped" "need_bypass_dhcp_arp=1
block_state=0
block_list=0-02:1a:b0:00:00:02
block_list=1-02:1a:b0:00:00:01" "$(lines)"
expect_status "nothing of the item ran" 1 router test -e /tmp/pwned
expect_match "the item was refused on the console" 'MAC .*touch /tmp/pwned.* refused' "$(console_log)"

step "feature off: start leaves the loaded module, restart unloads it"
router nvram set macblock_enable=0 >/dev/null
router rc accessctl_block start >/dev/null 2>&1
expect_status "still loaded after start" 0 router test -e "$control"
router rc accessctl_block restart >/dev/null 2>&1
expect_status "unloaded after restart" 1 router test -e "$control"
expect_eq "the usage" "accessctl_block [start|stop|restart]" "$(router rc accessctl_block 2>&1 | tail -n 1)"
