# The firmware check against the ISP's HTTPS update server (lab/lib/update_servers.sh;
# /etc/update_servers names https://100.64.0.1/fw/), on the firmware version the image carries. With
# WAN 1 up, "rc check_fw start" returns and its background child fetches the update-information
# document with curl over verified HTTPS: a document naming a newer image sets find_new_version to 1,
# an older one to 0, and a missing document (a failed download) writes 0 over 1. A document location
# of another server, or over plain HTTP, is refused: curl does not run.
source "$(dirname "$LAB")/lib/update_servers.sh"

needs_applets_and_configuration rc_check_fw
www=$update_www
mkdir -p "$www/fw"

document() {
    printf '[Major]\r\nfile=K7320-V%s.img\r\nmd5=0123456789abcdef0123456789abcdef\r\nsize=1048576\r\n' "$1" \
        >"$www/fw/fileinfo.txt"
}
# Runs the check with find_new_version set to $1 first and waits for the child's new check time.
check_from() {
    local before
    router nvram set "find_new_version=$1" >/dev/null
    router nvram set upg_fw_check_time=0 >/dev/null
    router rc check_fw start >/dev/null
    wait_until 60 "the background check recorded its time" checked
}
checked() { [ "$(router nvram get upg_fw_check_time)" != 0 ]; }
new_version_is() { [ "$(router nvram get find_new_version)" = "$1" ]; }
check_child_ended() { ! router pidof rc_check_fw >/dev/null; }

step "WAN 1 up with an address from the ISP; the firmware version the image carries"
stop_monitors
update_servers_start
for setting in wan_mode=dhcpc wan_ifname=eth3 default_wan=1 wifi_ap_mode=0 \
    autoupg_fileinfo_in_nv=https://100.64.0.1/fw/fileinfo.txt; do
    router nvram set "$setting" >/dev/null
done
version=$(router cat /etc/version)
IFS=. read -r major minor third fourth <<<"${version:1}"
fourth=${fourth%%_*}
[ "$third" -gt 0 ] || fail "the image's version $version leaves no older image for the check"
router ip link set eth3 up
wan1_lease >/dev/null || fail "no lease from the ISP"
router nv set wan uptime_ 1 100

step "a newer image on the update server"
document "$major.$minor.$((third + 1)).0"
check_from 0
wait_until 30 "find_new_version is 1" new_version_is 1
expect_eq "the new version noted" "V$major.$minor.$((third + 1)).0" "$(router cat /etc/new_version)"
expect_match "curl fetched the document as one word over verified HTTPS" \
    '^/usr/bin/curl .*--proto =https .*--output /tmp/LastestVersion\.part-[0-9a-f]{16} --url https://100\.64\.0\.1/fw/fileinfo\.txt$' \
    "$(command_log rc_check_fw)"
expect_match "the document is in place" '^\[Major\]' "$(router cat /tmp/LastestVersion)"
expect_eq "no temporary file left" "" "$(router sh -c 'ls /tmp | grep "^LastestVersion\.part-"')"

step "an older image, and one newer by its fourth number only"
document "$major.$minor.$((third - 1)).99"
check_from 1
wait_until 30 "find_new_version is 0" new_version_is 0
document "$major.$minor.$third.$((fourth + 1))"
check_from 1
wait_until 30 "find_new_version is 0 again" new_version_is 0

step "no document on the server: the failed download writes 0 over 1"
rm -f "$www/fw/fileinfo.txt"
check_from 1
wait_until 30 "find_new_version is 0" new_version_is 0

step "a document location of another server, or over plain HTTP, is refused"
document "$major.$minor.$((third + 1)).0"
for location in https://100.64.0.1:8245/fw/fileinfo.txt http://100.64.0.1/fw/fileinfo.txt; do
    router nvram set "autoupg_fileinfo_in_nv=$location" >/dev/null
    curls_before=$(command_log rc_check_fw | grep -c '^/usr/bin/curl ')
    check_from 1
    wait_until 30 "find_new_version is 0" new_version_is 0
    expect_eq "curl did not run" "$curls_before" "$(command_log rc_check_fw | grep -c '^/usr/bin/curl ')"
    expect_match "the console names the refused location" "not of an update server: $location" "$(console_log)"
done

step "no WAN up and no usable address: no check"
router nv set wan uptime_ 1 0
router rm -f /tmp/wan_uptime
router nvram set upg_fw_check_time=7 >/dev/null
router rc check_fw start >/dev/null
wait_until 20 "the check's child ended" check_child_ended
expect_eq "the check time is untouched" "7" "$(router nvram get upg_fw_check_time)"
