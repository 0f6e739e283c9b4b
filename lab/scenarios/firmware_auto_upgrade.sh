# The automatic firmware upgrade as cron starts it ("rc check_fw fwautoupd" at 01:00), against the
# ISP's HTTPS update server (lab/lib/update_servers.sh; /etc/update_servers names
# https://100.64.0.1/fw/). The router's clock starts at 01:00 under the lab's time factor 60 and its
# random source draws 01:02: the upgrader waits for that minute, fetches the document and the image
# over verified HTTPS, and a newer [Major] image reaches the upgrade writer (an ordinary file the lab
# stands in for /proc/upgrade_file; nothing restarts the router). The running firmware's version is
# the one the image carries (/etc/version). An image whose md5 is not the published one, or one for
# another board, stops it; so do an image older than the running firmware or equal to it, a document
# over plain HTTP, a document or an image the HTTPS server redirects to plain HTTP or to another
# HTTPS server with a valid certificate that /etc/update_servers does not name, and a server with a
# self-signed certificate: nothing is flashed, and the console says why. A local user's folder at
# /tmp/img and file at /tmp/upgrading, made before the upgrade, neither stop it nor reach the writer.
source "$(dirname "$LAB")/lib/update_servers.sh"

needs_applets_and_configuration rc_check_fw
board=LAB-BOARD-0001
writer=/var/vendor/proc/upgrade_file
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
# publish MD5 FILE [NAME]: the document names the image NAME (the newer one by default) with the md5.
publish() {
    local md5=$1 file=$2 name=${3:-$newer}
    printf '[Major]\r\nfile=%s\r\nmd5=%s\r\nsize=%s\r\n[Minor]\r\nfile=K7320-V9.0.0.0.img\r\n' "$name" "$md5" \
        "$(stat -c %s "$file")" >"$update_www/fw/fileinfo.txt"
    cp "$file" "$update_www/fw/$name"
}
# not_flashed WHAT [WHY]: the upgrader's attempt ends without an image for the writer, and the console
# says why (the reason comes before the verdict).
not_flashed() {
    upgrade_run
    expect_eq "the verdict" "$1" "$(last_verdict)"
    [ -z "${2:-}" ] || expect_match "the console says why" "$2" "$(console_log)"
    expect_eq "the writer got nothing" "" "$(router cat "$writer")"
}
last_verdict() { verdicts | tail -n 1; }
writer_has_the_image() { router cat "$writer" | grep -q '^/tmp/img /dev/mtdblock2 2097152 4194304 '; }

step "the update servers, WAN 1 up, the firmware version the image carries, the upgrade drawn for 01:02"
stop_monitors
update_servers_start
mkdir -p "$update_www/fw"
version=$(router cat /etc/version)
expect_match "the image carries its version" '^V[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+_[0-9]+\.[0-9]+\.[0-9]+$' "$version"
IFS=. read -r major minor third fourth <<<"${version:1}"
fourth=${fourth%%_*}
# Images by the first three numbers, which alone decide: one newer, one equal (a later fourth number)
# and one older than the running firmware.
newer=K7320-V$major.$minor.$((third + 1)).0.img
equal=K7320-V$major.$minor.$third.$((fourth + 1)).img
older=K7320-V$((major - 1)).9.9.0.img
[ "$major" -gt 0 ] || fail "the image's version $version leaves no older firmware"
router sh -c 'echo https://100.64.0.1/fw/ >/etc/update_servers; echo UTC0 >/etc/TZ'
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
not_flashed "upgrade failed" 'firmware image refused: its md5 is not the published one'

step "an image for another board"
publish "$(md5sum <"$LAB_RUN/other.img" | cut -c1-32)" "$LAB_RUN/other.img"
not_flashed "upgrade failed" 'firmware image refused: not a whole image for this board'

step "an image older than the running firmware, and one equal to it"
publish "$good_md5" "$LAB_RUN/good.img" "$older"
not_flashed "need not upg"
expect_eq "the older image's version was read" "V$((major - 1)).9.9.0" "$(router cat /etc/new_version)"
expect_no_match "the older image was not fetched" "--url https://100\.64\.0\.1/fw/$older\$" "$(command_log fwautoupd)"
publish "$good_md5" "$LAB_RUN/good.img" "$equal"
not_flashed "need not upg"
expect_eq "the equal image's version was read" "V$major.$minor.$third.$((fourth + 1))" "$(router cat /etc/new_version)"
expect_no_match "the equal image was not fetched" "--url https://100\.64\.0\.1/fw/$equal\$" "$(command_log fwautoupd)"

step "a document over plain HTTP is refused"
publish "$good_md5" "$LAB_RUN/good.img"
router nvram set autoupg_fileinfo_in_nv=http://100.64.0.1/fw/fileinfo.txt >/dev/null
not_flashed "need not upg" 'not of an update server: http://100\.64\.0\.1/fw/fileinfo\.txt'

step "a document the HTTPS server redirects to plain HTTP"
cp "$update_www/fw/fileinfo.txt" "$update_www/fw/fileinfo-redirect.txt"
router nvram set autoupg_fileinfo_in_nv=https://100.64.0.1/fw/fileinfo-redirect.txt >/dev/null
not_flashed "need not upg" \
    'download from https://100\.64\.0\.1/fw/fileinfo-redirect\.txt not verified \(curl status 0 at https://100\.64\.0\.1/fw/fileinfo-redirect\.txt, redirected to http://100\.64\.0\.1/fw/fileinfo-redirect\.txt: not HTTPS\)'
router nvram set autoupg_fileinfo_in_nv=https://100.64.0.1/fw/fileinfo.txt >/dev/null

step "an image the HTTPS server redirects to plain HTTP"
redirected=${newer%.img}-redirect.img
publish "$good_md5" "$LAB_RUN/good.img" "$redirected"
not_flashed "upgrade failed" \
    "download from https://100\.64\.0\.1/fw/$redirected not verified \(curl status 0 at https://[^ ]*, redirected to http://[^ ]*: not HTTPS\)"

step "an image the update server redirects to another HTTPS server, which /etc/update_servers does not name"
# updates.isp.lab is the ISP's host under a name of its certificate: verified, but no update server.
router sh -c 'echo "100.64.0.1 updates.isp.lab" >>/etc/hosts'
elsewhere=${newer%.img}-elsewhere.img
publish "$good_md5" "$LAB_RUN/good.img" "$elsewhere"
cp "$LAB_RUN/good.img" "$update_www/fw/$newer"
not_flashed "upgrade failed" \
    "download from https://100\.64\.0\.1/fw/$elsewhere not verified \(curl status 0 at https://100\.64\.0\.1/fw/$elsewhere, redirected to https://updates\.isp\.lab/fw/$newer: another server\)"

step "a server with a self-signed certificate"
publish "$good_md5" "$LAB_RUN/good.img"
router sh -c 'echo "https://100.64.0.1:$1/fw/" >/etc/update_servers' - "$update_self_signed_port"
router nvram set "autoupg_fileinfo_in_nv=https://100.64.0.1:$update_self_signed_port/fw/fileinfo.txt" >/dev/null
not_flashed "need not upg" "not verified \(curl status 60 at https://100\.64\.0\.1:$update_self_signed_port/fw/fileinfo\.txt\)"
router sh -c 'echo https://100.64.0.1/fw/ >/etc/update_servers'
router nvram set autoupg_fileinfo_in_nv=https://100.64.0.1/fw/fileinfo.txt >/dev/null

step "a local user's folder at /tmp/img and file at /tmp/upgrading, made before the upgrade"
router rm -rf /tmp/img /tmp/upgrading
as_local_user 'mkdir -m 777 /tmp/img && echo "We are upgrading..." >/tmp/upgrading' || fail "the local user could not make them"
publish "$good_md5" "$LAB_RUN/good.img"

step "a newer image, published whole"
upgrade_run
expect_match "the local user's marker was no upgrade" \
    "^/tmp/upgrading is not a file of root's closed to others: removed\$" "$(console_log)"
expect_match "nor was the local user's folder an image" "^/tmp/img is not a file of root's closed to others: removed\$" \
    "$(console_log)"
expect_eq "the verdict" "upgrading..." "$(last_verdict)"
expect_match "it waited for 01:02" '^upgrade time 1:2 \.waiting for upgrade\.\.\.$' "$(console_log)"
expect_match "the image came over verified HTTPS" \
    "^/usr/bin/curl .*--proto =https .*--cacert /etc/update_ca\.pem .*--output /tmp/img\.part-[0-9a-f]{16} --url https://100\.64\.0\.1/fw/$newer\$" \
    "$(command_log fwautoupd)"
# The flash routine stops the services before it hands the image over.
wait_until 60 "the writer got the image and the partition map" writer_has_the_image
expect_no_match "nothing restarted the router" 'reboot' "$(standin_log)"
