# The photo-app package updater, forced (/tmp/kwilt_force_check) under the lab's time factor 5 (the
# list's 12 s must hold a TLS handshake on a loaded machine), against the ISP's HTTPS update server
# (lab/lib/update_servers.sh) on the firmware version the image carries (/etc/version) with no package
# kept. A corrupt archive is dropped; of a list with two packages differing in their build and one
# needing a newer firmware, the best suitable one is fetched over verified HTTPS, kept in
# /tmp/RWFS/kwilt and marked ready, and "rc kwilt start" runs its start script. Then, as an attacker
# on the ISP's side would try it: a package the HTTPS server redirects to plain HTTP, a server with a
# self-signed certificate, and packages with a "../" member, an absolute member or a member under a
# link that leaves the folder: nothing of them runs, the app's live folder and the kept package are
# as they were (file lists and digests), and the console says why. A newer whole package still
# installs and runs. (The watchdog's start beside minidlna is shown by unit tests: the lab runs no
# minidlna.)
source "$(dirname "$LAB")/lib/update_servers.sh"
source "$(dirname "$LAB")/lib/photo_app.sh"

needs_applets_and_configuration rc_kwilt
kept_label=build-2

step "the update server; the router forced ready, on the firmware version the image carries"
photo_app_prepare
best=kwilt-v1.0-x-v$fw-2.tar.gz

step "a corrupt archive is dropped"
head -c 4096 /dev/urandom >"$served/kwilt-v2.0-x-v$fw-1.tar.gz"
list "kwilt-v2.0-x-v$fw-1.tar.gz"
run_updater
wait_until 30 "its member list does not read" console_says "^apppkgd: kwilt-v2\.0-x-v$fw-1\.tar\.gz refused: "
expect_eq "nothing kept" "" "$(router sh -c 'ls /tmp/RWFS/kwilt/ | grep gz$' || true)"

step "the best suitable listed package is kept"
package "kwilt-v1.0-x-v$fw-1.tar.gz" build-1
package "$best" build-2
package "kwilt-v3.0-x-v$newer_fw-1.tar.gz" needs-newer-firmware
list "kwilt-v1.0-x-v$fw-1.tar.gz" "$best" "kwilt-v3.0-x-v$newer_fw-1.tar.gz"
run_updater
expect_eq "the chosen name" "$best" "$(router nvram get kwilt_pkg_name)"
expect_eq "the kept package" "$best" "$(router ls /tmp/RWFS/kwilt/)"
wait_until 30 "fetched over HTTPS" console_says "^https download kwilt ok$"
expect_eq "the kept package is the owner's alone" "600" "$(router stat -c %a "/tmp/RWFS/kwilt/$best")"
expect_eq "no staging folder left" "" "$(router sh -c 'ls -d /tmp/kwilt.staging-* 2>/dev/null' || true)"

step "rc kwilt start runs the kept package's start script"
app_starts build-2

step "a package the HTTPS server redirects to plain HTTP"
package "kwilt-v2.0-x-v$fw-redirect.tar.gz" redirected
refused "kwilt-v2.0-x-v$fw-redirect.tar.gz" redirected \
    "redirect to http://100\.64\.0\.1/sw-apps/kwilt/r7lab/kwilt-v2\.0-x-v$fw-redirect\.tar\.gz not followed \(not HTTPS\)"

step "a server with a self-signed certificate"
package "kwilt-v2.0-x-v$fw-3.tar.gz" self-signed
router sh -c 'printf "kwilt_https=100.64.0.1:%s\nkwilt_ftp=100.64.0.1\nca_bundle=%s\n" "$1" "$2" >/etc/agents.conf' \
    - "$update_self_signed_port" "$update_ca_bundle"
refused "kwilt-v2.0-x-v$fw-3.tar.gz" self-signed "not over verified HTTPS \(curl status 60 at https://100\.64\.0\.1:$update_self_signed_port/"
router sh -c 'printf "kwilt_https=100.64.0.1\nkwilt_ftp=100.64.0.1\nca_bundle=%s\n" "$1" >/etc/agents.conf' - "$update_ca_bundle"

step "a package with a ../ member"
package "kwilt-v2.0-x-v$fw-4.tar.gz" dot-dot "../escaped-dot-dot"
refused "kwilt-v2.0-x-v$fw-4.tar.gz" dot-dot "refused: member \.\./escaped-dot-dot is not inside the folder"

step "a package with an absolute member"
package "kwilt-v2.0-x-v$fw-5.tar.gz" absolute "/tmp/escaped-absolute"
refused "kwilt-v2.0-x-v$fw-5.tar.gz" absolute "refused: member /tmp/escaped-absolute is not inside the folder"

step "a package with a link that leaves the folder and a member under it"
package "kwilt-v2.0-x-v$fw-6.tar.gz" link "lib>/tmp" "lib/escaped-link"
refused "kwilt-v2.0-x-v$fw-6.tar.gz" link "refused: (link lib leaves the folder|member lib/escaped-link lies under a link)"

step "a newer whole package still installs and runs"
package "kwilt-v3.0-x-v$fw-1.tar.gz" whole
list "kwilt-v3.0-x-v$fw-1.tar.gz"
run_updater
expect_eq "the kept package" "kwilt-v3.0-x-v$fw-1.tar.gz" "$(router ls /tmp/RWFS/kwilt/)"
app_starts whole
router killall apppkgd >/dev/null 2>&1 || true
