# The web interface's language pack from the ISP's HTTPS update server (lab/lib/update_servers.sh;
# /etc/update_servers names https://100.64.0.1/fw/). "rc download_stringtable start" fetches the
# update-information document, finds the configured language's section and fetches the pack it names,
# both over verified HTTPS: a pack whose checksum differs from the section's is not written, nor is a
# document over plain HTTP or a pack the server redirects to plain HTTP; a matching one is written to
# the language flash area (/var/vendor/dev/language), linked for the web interface and its download
# removed; with the language in flash nothing is fetched.
source "$(dirname "$LAB")/lib/update_servers.sh"

needs_applets_and_configuration rc_download_stringtable
www=$update_www
mkdir -p "$www/fw"
area=/var/vendor/dev/language
pack=$(printf 'language=English\nhome=Home\nlogout=Log out\n')

# The document: the language's section names lang_en.txt with the digest given.
# document MD5 [FILE]: the language's section names FILE (lang_en.txt by default) with the digest.
document() {
    printf '[Major]\r\nfile=K7320-V1.0.2.0.img\r\nmd5=0123456789abcdef0123456789abcdef\r\nsize=1048576\r\n' \
        >"$www/fw/fileinfo.txt"
    printf '[Language_English]\r\nfile=%s\r\nmd5=%s\r\nsize=%s\r\n' "${2:-lang_en.txt}" "$1" \
        "$(printf '%s\n' "$pack" | wc -c)" >>"$www/fw/fileinfo.txt"
}
pack_md5() { printf '%s\n' "$pack" | md5sum | cut -d' ' -f1; }
# The console's reader writes its log a little after the router's line.
console_says() { console_log | grep -Eq -- "$1"; }
area_head() { router head -c 16 "$area"; }

step "WAN 1 up with an address from the ISP; the language English, its download enabled"
stop_monitors
update_servers_start
for setting in wan_mode=dhcpc wan_ifname=eth3 default_wan=1 wiz_language=English enable_guistringtable=1 \
    autoupg_fileinfo_in_nv=https://100.64.0.1/fw/fileinfo.txt; do
    router nvram set "$setting" >/dev/null
done
router ip link set eth3 up
wan1_lease >/dev/null || fail "no lease from the ISP"
printf '%s\n' "$pack" >"$www/fw/lang_en.txt"

step "a pack whose checksum differs from its section's: not written"
document 0123456789abcdef0123456789abcdef
expect_status "start" 0 router rc download_stringtable start
expect_match "curl fetched the pack by its file name over verified HTTPS" \
    '^/usr/bin/curl .*--proto =https .*--cacert /etc/update_ca\.pem .*--url https://100\.64\.0\.1/fw/lang_en\.txt$' \
    "$(command_log rc_download_stringtable)"
expect_no_match "the flash area is still blank" 'language=' "$(area_head)"
expect_status "no link for the web interface" 1 router test -L /tmp/gui_language

step "a matching pack named by a document over plain HTTP: not fetched, not written"
document "$(pack_md5)"
router nvram set autoupg_fileinfo_in_nv=http://100.64.0.1/fw/fileinfo.txt >/dev/null
expect_status "start" 0 router rc download_stringtable start
wait_until 30 "the console says why" console_says 'not of an update server: http://100\.64\.0\.1/fw/fileinfo\.txt'
expect_no_match "the flash area is still blank" 'language=' "$(area_head)"
router nvram set autoupg_fileinfo_in_nv=https://100.64.0.1/fw/fileinfo.txt >/dev/null

step "a matching pack the HTTPS server redirects to plain HTTP: not written"
printf '%s\n' "$pack" >"$www/fw/lang_en-redirect.txt"
document "$(pack_md5)" lang_en-redirect.txt
expect_status "start" 0 router rc download_stringtable start
wait_until 30 "the console says why" console_says \
    'download from https://100\.64\.0\.1/fw/lang_en-redirect\.txt not verified \(curl status 0 at https://[^ ]*, redirected to http://[^ ]*: not HTTPS\)'
expect_no_match "the flash area is still blank" 'language=' "$(area_head)"
expect_status "no link for the web interface" 1 router test -L /tmp/gui_language

step "a pack that matches: written, linked, its download removed"
document "$(pack_md5)"
out=$(router rc download_stringtable start)
expect_eq "what it says" "$(printf 'Write Language Pack to FLASH.\nCreate link files')" \
    "$(grep -e '^Write Language' -e '^Create link' <<<"$out")"
expect_eq "the pack is in the flash area" "$pack" "$(router head -c "$(printf '%s' "$pack" | wc -c)" "$area")"
expect_eq "the web interface's link" "$area" "$(router readlink /tmp/gui_language)"
expect_status "the download is gone" 1 router test -e /tmp/gui

step "the language in flash: nothing fetched"
curls=$(command_log rc_download_stringtable | grep -c '^/usr/bin/curl ')
expect_match "it says where the language is" \
    "DUT GUI Language English is in MTD $area\\. No need download from server\\." \
    "$(router rc download_stringtable start)"
expect_eq "curl did not run" "$curls" "$(command_log rc_download_stringtable | grep -c '^/usr/bin/curl ')"

step "the web server's files follow the chosen language: its pack linked, another language unlinked"
router rm -f /tmp/gui_language
router rc httpd create >/dev/null 2>&1
expect_eq "English, in flash: linked again" "$area" "$(router readlink /tmp/gui_language)"
router nvram set wiz_language=German >/dev/null
router rc httpd create >/dev/null 2>&1
expect_status "German, not in flash: no link" 1 router test -L /tmp/gui_language
