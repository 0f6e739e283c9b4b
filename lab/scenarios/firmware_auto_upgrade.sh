# The automatic firmware upgrade as cron starts it ("rc check_fw fwautoupd" at 01:00), against the
# ISP's HTTPS update server (lab/lib/update_servers.sh; /etc/update_servers names
# https://100.64.0.1/fw/). The router's clock starts at 01:00 under the lab's time factor 60 and its
# random source draws 01:02: the upgrader waits for that minute, fetches the document and the image
# over verified HTTPS, and a newer [Major] image reaches the upgrade writer (an ordinary file the lab
# stands in for /proc/upgrade_file; nothing restarts the router). An image whose md5 is not the
# published one, or one for another board, stops it; so does a document over plain HTTP.
source "$(dirname "$LAB")/lib/update_servers.sh"

needs_applets_and_configuration rc_check_fw
board=LAB-BOARD-0001
writer=/var/vendor/proc/upgrade_file
image=K7320-V1.0.2.0.img
one_am=$(date -u -d 'today 01:00:00' +%s)

# The upgrader's verdicts on the console (the image check's coloured lines end in a colour reset that
# the next line follows).
verdicts() { console_log | sed 's/^.*\x1b\[0m//' | grep -E '^(need not upg|upgrade failed|upgrading\.\.\.)$'; }
finished() { [ "$(verdicts | wc -l)" -ge "$1" ]; }
attempts=0
# Runs the upgrader as cron does and waits for its verdict.
upgrade_run() {
    attempts=$((attempts + 1))
    router env SVCMUX_TIME_FACTOR=60 "SVCMUX_TIME_START=$one_am" rc check_fw fwautoupd >/dev/null
    wait_until 120 "the upgrader's attempt $attempts ended" finished "$attempts"
}
publish() {
    local md5=$1 file=$2
    printf '[Major]\r\nfile=%s\r\nmd5=%s\r\nsize=%s\r\n[Minor]\r\nfile=K7320-V9.0.0.0.img\r\n' "$image" "$md5" \
        "$(stat -c %s "$file")" >"$update_www/fw/fileinfo.txt"
    cp "$file" "$update_www/fw/$image"
}
last_verdict() { verdicts | tail -n 1; }
writer_has_the_image() { router cat "$writer" | grep -q '^/tmp/img /dev/mtdblock2 2097152 4194304 '; }

step "the update servers, WAN 1 up, the running firmware V1.0.1.10, the upgrade drawn for 01:02"
stop_monitors
update_servers_start
mkdir -p "$update_www/fw"
router sh -c 'echo https://100.64.0.1/fw/ >/etc/update_servers; echo V1.0.1.10_1.0.1 >/etc/version; echo UTC0 >/etc/TZ'
for setting in tc_auto_update_enable_2=Y wan_mode=dhcpc default_wan=1 \
    autoupg_fileinfo_in_nv=https://100.64.0.1/fw/fileinfo.txt; do
    router nvram set "$setting" >/dev/null
done
wan1_lease >/dev/null || fail "no lease from the ISP"
router sh -c 'rm -f /dev/random && printf "\000\000\000\000\002\000\000\000" >/dev/random'
router /usr/sbin/fwimage_build device-block /var/vendor/dev/mtdblock0 --board "$board" || fail "no device block"
router /usr/sbin/fwimage_build image /tmp/lab-good.img --board "$board" --payload 65536 || fail "no image"
router /usr/sbin/fwimage_build image /tmp/lab-other.img --board OTHER-BOARD --payload 65536 || fail "no image"
router cat /tmp/lab-good.img >"$LAB_RUN/good.img"
router cat /tmp/lab-other.img >"$LAB_RUN/other.img"
good_md5=$(md5sum <"$LAB_RUN/good.img" | cut -c1-32)

step "an image whose md5 is not the published one"
publish 0123456789abcdef0123456789abcdef "$LAB_RUN/good.img"
upgrade_run
expect_eq "the verdict" "upgrade failed" "$(last_verdict)"
expect_match "the console says why" 'firmware image refused: its md5 is not the published one' "$(console_log)"
expect_eq "the writer got nothing" "" "$(router cat "$writer")"

step "an image for another board"
publish "$(md5sum <"$LAB_RUN/other.img" | cut -c1-32)" "$LAB_RUN/other.img"
upgrade_run
expect_eq "the verdict" "upgrade failed" "$(last_verdict)"
expect_match "the console says why" 'firmware image refused: not a whole image for this board' "$(console_log)"
expect_eq "the writer got nothing" "" "$(router cat "$writer")"

step "a document over plain HTTP is refused"
publish "$good_md5" "$LAB_RUN/good.img"
router nvram set autoupg_fileinfo_in_nv=http://100.64.0.1/fw/fileinfo.txt >/dev/null
upgrade_run
expect_eq "the verdict" "need not upg" "$(last_verdict)"
expect_match "the console says why" 'not of an update server: http://100\.64\.0\.1/fw/fileinfo\.txt' "$(console_log)"
router nvram set autoupg_fileinfo_in_nv=https://100.64.0.1/fw/fileinfo.txt >/dev/null

step "a newer image, published whole"
upgrade_run
expect_eq "the verdict" "upgrading..." "$(last_verdict)"
expect_match "it waited for 01:02" '^upgrade time 1:2 \.waiting for upgrade\.\.\.$' "$(console_log)"
expect_match "the image came over verified HTTPS" \
    "^/usr/bin/curl .*--proto =https .*--cacert /etc/update_ca\.pem --output /tmp/img\.part-[0-9a-f]{16} --url https://100\.64\.0\.1/fw/$image\$" \
    "$(command_log fwautoupd)"
# The flash routine stops the services before it hands the image over.
wait_until 60 "the writer got the image and the partition map" writer_has_the_image
expect_no_match "nothing restarted the router" 'reboot' "$(standin_log)"
