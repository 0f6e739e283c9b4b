# The photo-app package updater, forced (/tmp/kwilt_force_check) under the lab's time factor 5 (the
# list's 12 s must hold a TLS handshake on a loaded machine), against the ISP's HTTPS update server
# (lab/lib/update_servers.sh) on firmware V1.0.1.10 with no package kept. A corrupt archive (busybox
# tar's status 1) is dropped; of a list with two packages differing in their build and one needing a
# newer firmware, the best suitable one is fetched over verified HTTPS, kept in /tmp/RWFS/kwilt and
# marked ready, and "rc kwilt start" runs its start script. (The watchdog's start beside minidlna is
# shown by unit tests: the lab runs no minidlna.)
source "$(dirname "$LAB")/lib/update_servers.sh"

needs_applets_and_configuration rc_kwilt
served=$update_www/sw-apps/kwilt/r7lab
work=$LAB_RUN/photo_app
best=kwilt-v1.0-x-v1.0.1.0-2.tar.gz

# package NAME LABEL: a gzip'd tar of a start script that notes its action and its label.
package() {
    mkdir -p "$work/$2"
    printf '#!/bin/sh\necho "kwilt daemon $1 %s" >>/lab/log/standins\n' "$2" >"$work/$2/daemon"
    chmod 755 "$work/$2/daemon"
    tar -C "$work/$2" --owner=0 --group=0 -czf "$served/$1" daemon || fail "tar could not pack $1"
}
ready_run() { router nvram get kwilt_ready_run; }
updater_gone() { [ "$(processes_named apppkgd)" = 0 ]; }
run_updater() {
    router killall apppkgd >/dev/null 2>&1 || true
    wait_until 30 "no other apppkgd" updater_gone
    router nvram set kwilt_ready_run= >/dev/null
    router_faster 5 sh -c '/sbin/apppkgd </dev/null >/dev/console 2>&1 &'
    wait_until 120 "the check settled" prints 1 ready_run
}

step "the update server; the router forced ready, on firmware V1.0.1.10"
update_servers_start
wan1_lease >/dev/null || fail "no lease from the ISP"
mkdir -p "$served" "$work"
router sh -c 'printf "kwilt_https=100.64.0.1\nkwilt_ftp=100.64.0.1\nca_bundle=%s\n" "$1" >/etc/agents.conf' - "$update_ca_bundle"
router sh -c 'echo autoupg_productname=r7lab >>/etc/factory_data; echo V1.0.1.10_1.0.1 >/etc/version'
router sh -c 'mkdir -p /tmp/RWFS/kwilt && rm -f /tmp/RWFS/kwilt/*.gz && touch /tmp/kwilt_force_check'

step "a corrupt archive is dropped"
head -c 4096 /dev/urandom >"$served/kwilt-v2.0-x-v1.0.1.0-1.tar.gz"
printf 'file=kwilt-v2.0-x-v1.0.1.0-1.tar.gz\r\n' >"$served/fileinfo.txt"
run_updater
expect_match "the test unpack failed" '^tar result=1' "$(console_log)"
expect_eq "nothing kept" "" "$(router sh -c 'ls /tmp/RWFS/kwilt/ | grep gz$' || true)"

step "the best suitable listed package is kept"
package kwilt-v1.0-x-v1.0.1.0-1.tar.gz build-1
package "$best" build-2
package kwilt-v3.0-x-v1.0.2.0-1.tar.gz needs-newer-firmware
printf 'file=%s\nfile=%s\nfile=%s\n' kwilt-v1.0-x-v1.0.1.0-1.tar.gz "$best" kwilt-v3.0-x-v1.0.2.0-1.tar.gz \
    >"$served/fileinfo.txt"
run_updater
expect_eq "the chosen name" "$best" "$(router nvram get kwilt_pkg_name)"
expect_eq "the kept package" "$best" "$(router ls /tmp/RWFS/kwilt/)"
expect_match "fetched over HTTPS" "^https download kwilt ok$" "$(console_log)"

step "rc kwilt start runs the kept package's start script"
router rc kwilt start >/dev/null 2>&1
wait_until 30 "the app's start script ran" sh -c "grep -qx 'kwilt daemon start build-2' '$LAB_RUN/root/lab/log/standins'"
router killall apppkgd >/dev/null 2>&1 || true
