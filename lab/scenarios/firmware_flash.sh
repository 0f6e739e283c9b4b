# Firmware flash inside the router, as the automatic upgrader does it: the image is checked against
# the board's production block, the services that run are stopped, the upgrade stages are published
# in the configuration, and the partition map line reaches the upgrade writer (an ordinary file the
# lab stands in for /proc/upgrade_file). Nothing restarts the router.
#
# The upgrade waits as it does on the board (two "/bin/sleep 15" and 3 s of its own), under the lab's
# time factor 15: its 33 s pass in about 2.

board=LAB-BOARD-0001
writer=/var/vendor/proc/upgrade_file
block=/var/vendor/dev/mtdblock0
map="/dev/mtdblock2 2097152 4194304 /dev/mtdblock3 6291456 41943040 /dev/mtdblock4 48234496 2097152"
map+=" /dev/mtdblock5 50331648 2097152 /dev/mtdblock6 52428800 2097152 /dev/mtdblock7 54525952 2097152"
map+=" /dev/mtdblock8 56623104 2097152 /dev/mtdblock9 58720256 2097152 /dev/mtdblock10 60817408 2097152"
map+=" /dev/mtdblock11 62914560 2097152 /dev/mtdblock12 65011712 2097152 /dev/mtdblock13 67108864 2097152"
map+=" /dev/mtdblock14 69206016 2097152 /dev/mtdblock15 71303168 2097152"
# Daemons the upgrade stops by name, at the paths the start sequence runs them from.
daemons="/bin/klogd /usr/sbin/crond /sbin/lan_monitor /usr/sbin/multi_pb_app /usr/sbin/dvcfgmgr /sbin/access_logd"

running() { router pidof "${1##*/}" >/dev/null 2>&1; }

step "the board's production block, its configuration and two images"
# A booted router has a working copy of its configuration; until the boot applets make one, an empty
# one stands in.
router sh -c '[ -e /tmp/nvram ] || : >/tmp/nvram'
router /usr/sbin/fwimage_build device-block "$block" --board "$board" || fail "cannot write $block"
router /usr/sbin/fwimage_build image /tmp/img --board "$board" --payload 65536 || fail "cannot build /tmp/img"
router /usr/sbin/fwimage_build image /tmp/foreign.img --board OTHER-BOARD --payload 4096 ||
    fail "cannot build /tmp/foreign.img"

step "an image for another board is refused and stops nothing"
expect_status "fwflash_probe of a foreign image" 1 router /usr/sbin/fwflash_probe /tmp/foreign.img
expect_match "the console shows the mismatch" 'HW ID Check mismatch!' "$(console_log)"
expect_eq "the writer got nothing" "" "$(router cat "$writer")"
expect_status "no upgrade is marked" 1 router test -e /tmp/upgrading

step "services that run before the upgrade"
for daemon in $daemons; do
    running "$daemon" || router "$daemon"
    wait_until 5 "${daemon##*/} runs" running "$daemon"
done

step "the upgrade"
expect_status "fwflash_probe of the board's image" 0 router_faster 15 /usr/sbin/fwflash_probe /tmp/img
expect_eq "the upgrade waited twice, 15 s each" 2 "$(standin_log | grep -cx '/bin/sleep 15')"
expect_eq "the partition map line the writer got" "/tmp/img $map" "$(router cat "$writer")"
expect_eq "the writer got one line" 1 "$(router cat "$writer" | wc -l)"
for daemon in $daemons; do
    expect_status "${daemon##*/} stopped" 1 running "$daemon"
done
expect_eq "the upgrade stages in order" "kill_them kill_if rmmod flash_earse" \
    "$(command_log | sed -n 's|^/usr/sbin/nvram set upgrade=||p' | tr '\n' ' ' | sed 's/ $//')"
expect_eq "the last stage in the configuration" flash_earse "$(router /usr/sbin/nvram get upgrade)"
expect_eq "defaults reloaded at the next boot" 1 "$(router /usr/sbin/nvram get upgrade_default)"
expect_eq "the reboot reason" 6 "$(router /usr/sbin/nvram get VQR_rebootReason)"
expect_match "the upgrade writer was loaded" '^/bin/insmod /lib/modules/kernel_upgrade.ko$' "$(standin_log)"
expect_match "the console shows the last stop step done" 'kill_if done!' "$(console_log)"
expect_no_match "nothing restarted the router" 'reboot' "$(standin_log)"
expect_no_match "no failed hand-over" 'write_mtd fail' "$(console_log)"
expect_status "a second upgrade is refused while this one runs" 1 router /usr/sbin/fwflash_probe /tmp/img
expect_match "the console says why" 'an upgrade is already under way' "$(console_log)"
