# The analytics-engine updater as "rc VQR start" runs it, under the lab's time factor 60, against the
# ISP's HTTPS update server (lab/lib/update_servers.sh), which publishes a newer engine sealed with
# the lab's key. A local user made /tmp/VQR before the updater started, with a script of theirs as
# curl_for_VQR, and keeps putting it back: the updater makes the folder its own and nothing of the
# user's runs. An engine whose md5 is not the published one installs nothing, nor does the right one
# when the HTTPS server redirects its fileinfo.txt to plain HTTP; the right one is fetched over
# verified HTTPS, decrypted with the router's key file, unzipped over the engine's folder (a file
# of the owner's there stays) and started through "rc VQR start_new_binary", and runs.
source "$(dirname "$LAB")/lib/update_servers.sh"

needs_applets_and_configuration rc_VQR

step "the update server publishes an engine; WAN 1 up, set-up done"
stop_monitors
update_servers_start
engine_prepare
wan1_lease >/dev/null || fail "no lease from the ISP"
router sh -c 'echo 1 >/tmp/wan_uptime'

step "a local user's /tmp/VQR, made before the updater starts, with a curl_for_VQR of theirs"
router killall agentupd >/dev/null 2>&1 || true
wait_until 30 "no agentupd" agentupd_gone
router rm -rf /tmp/VQR /tmp/users
as_local_user 'mkdir -m 777 /tmp/VQR /tmp/users &&
    printf "#!/bin/sh\nid -u >/tmp/users/ran_as\nexec /usr/sbin/curl \"\$@\"\n" >/tmp/users/curl &&
    chmod 755 /tmp/users/curl && ln -s /tmp/users/curl /tmp/VQR/curl_for_VQR' || fail "the local user could not make them"
# Whenever root puts its own link there, the user puts theirs back.
user_loop=$(as_local_user 'while :; do
    [ "$(readlink /tmp/VQR/curl_for_VQR)" = /tmp/users/curl ] ||
        { ln -sf /tmp/users/curl /tmp/VQR/.c && mv -f /tmp/VQR/.c /tmp/VQR/curl_for_VQR; }
    sleep 0.1; done >/dev/null 2>&1 & echo $!')
router sh -c 'mkdir -p /tmp/RWFS/VQR && echo "the owner'"'"'s setting" >/tmp/RWFS/VQR/engine.conf'

step "an engine whose md5 is not the published one"
engine_publish 0123456789abcdef0123456789abcdef
router_faster 60 sh -c 'rc VQR start >/dev/console 2>&1'
wait_until 120 "the first cycle ended" agentupd_cycles_ended 1
expect_eq "/tmp/VQR is root's folder, closed to others" "directory 0 755" "$(router stat -c '%F %u %a' /tmp/VQR)"
expect_eq "its curl link is root's" "/usr/sbin/curl" "$(router readlink /tmp/VQR/curl_for_VQR)"
expect_status "nothing of the user's ran" 1 router test -e /tmp/users/ran_as
expect_match "fileinfo.txt over HTTPS" \
    '^Try to download <fileinfo\.txt> from <100\.64\.0\.1/sw-apps/router-analytics/r7320/>' "$(console_log)"
expect_match "the package was fetched" '^Try to download <engine-V1\.2\.3\.4\.bin> from <100\.64\.0\.1/' "$(console_log)"
expect_status "no engine installed" 1 router test -e /tmp/RWFS/VQR/VQR_sys_monitor
expect_no_match "nothing decrypted" 'pkgunseal' "$(command_log)"

step "the published engine, its fileinfo.txt redirected to plain HTTP, at the next cycle (SIGUSR1)"
engine_publish "$engine_md5"
redirected=$update_www/sw-apps/router-analytics/r7320-redirect
mkdir -p "$redirected"
cp "$engine_served/fileinfo.txt" "$engine_served/$engine_file" "$redirected/"
router nvram set product_name=R7320-redirect >/dev/null
router killall -USR1 agentupd
wait_until 120 "the second cycle ended" agentupd_cycles_ended 2
expect_match "the console says why" \
    'VQR_fileinfo\.txt: redirect to http://100\.64\.0\.1/sw-apps/router-analytics/r7320-redirect/fileinfo\.txt not followed \(not HTTPS\)' \
    "$(console_log)"
expect_status "no engine installed" 1 router test -e /tmp/RWFS/VQR/VQR_sys_monitor
expect_no_match "nothing decrypted" 'pkgunseal' "$(command_log)"
router nvram set product_name=R7320 >/dev/null

step "the published engine, at the next cycle (SIGUSR1)"
router killall -USR1 agentupd
wait_until 120 "the new engine runs" engine_runs
expect_match "decrypted with the key file, no key on the command line" \
    '^/usr/sbin/pkgunseal -f /tmp/VQR/VQR_binary -o /tmp/VQR/VQR_binary_output\.zip$' "$(command_log)"
expect_match "started by the analytics applet" '^/usr/sbin/rc VQR start_new_binary$' "$(command_log)"
expect_eq "the engine's version" V1.2.3.4 "$(router /tmp/RWFS/VQR/VQR_sys_monitor -V)"
expect_no_match "the key in no log" "$engine_key" "$(command_log)$(console_log)"
expect_eq "the owner's file in the engine's folder stays" "the owner's setting" "$(router cat /tmp/RWFS/VQR/engine.conf)"
expect_status "nothing of the local user's ran" 1 router test -e /tmp/users/ran_as
router kill "$user_loop"
router killall agentupd VQR_sys_monitor >/dev/null 2>&1 || true
