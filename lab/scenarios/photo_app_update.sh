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

needs_applets_and_configuration rc_kwilt
served=$update_www/sw-apps/kwilt/r7lab
work=$LAB_RUN/photo_app

# package NAME LABEL [MEMBER...]: a gzip'd tar of a start script that notes its action and its label,
# followed by the members given ("../x", "/abs/x", "link>target" for a link, "dir/x" for a file).
package() {
    local name=$1 label=$2
    shift 2
    python3 - "$served/$name" "$label" "$@" <<'PY' || fail "python could not pack $1"
import io, sys, tarfile
path, label, members = sys.argv[1], sys.argv[2], sys.argv[3:]
def add(archive, name, data=b"", link=None):
    info = tarfile.TarInfo(name)
    info.uid = info.gid = 0
    if link is not None:
        info.type, info.linkname = tarfile.SYMTYPE, link
    else:
        info.mode, info.size = 0o755, len(data)
    archive.addfile(info, io.BytesIO(data) if link is None else None)
with tarfile.open(path, "w:gz", format=tarfile.GNU_FORMAT) as archive:
    add(archive, "daemon", ('#!/bin/sh\necho "kwilt daemon $1 %s" >>/lab/log/standins\n' % label).encode())
    for member in members:
        name, _, link = member.partition(">")
        add(archive, name, ("#!/bin/sh\necho escaped %s >>/lab/log/standins\n" % label).encode(), link or None)
PY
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
list() { printf 'file=%s\n' "$@" >"$served/fileinfo.txt"; }
# The app's live folder (but the updater's copy of the list) and the kept package.
live_state() { router_tree /tmp/kwilt | grep -v kwilt_app_list; router_tree /tmp/RWFS/kwilt; }
# The console's reader writes its log a little after the router's line.
console_says() { console_log | grep -Eq -- "$1"; }
starts_of() { standin_log | grep -c "^kwilt daemon start $1\$"; }
ran_again() { [ "$(starts_of "$1")" -gt "$2" ]; }
# The app as "rc kwilt start" runs it: the kept package's start script, once more.
app_starts() {
    local before
    before=$(starts_of "$1")
    router rc kwilt start >/dev/null 2>&1
    wait_until 30 "the start script of $1 ran" ran_again "$1" "$before"
}
# refused NAME LABEL WHY: the updater refuses the listed package; nothing of it runs and the live
# folders stay as they were.
refused() {
    local before
    before=$(live_state)
    expect_match "the live folder holds the kept app" '^\./daemon regular file 755 ' "$before"
    list "$1"
    run_updater
    wait_until 30 "the console says why" console_says "$3"
    expect_eq "the live folder and the kept package are as they were" "$before" "$(live_state)"
    app_starts build-2
    expect_no_match "nothing of the refused package ran" " $2\$" "$(standin_log)"
    expect_status "nothing was written outside the folder" 1 router sh -c 'ls /tmp/escaped* /escaped* 2>/dev/null | grep -q .'
}

step "the update server; the router forced ready, on the firmware version the image carries"
update_servers_start
wan1_lease >/dev/null || fail "no lease from the ISP"
mkdir -p "$served" "$work"
version=$(router cat /etc/version)
expect_match "the image carries its version" '^V[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+_[0-9]+\.[0-9]+\.[0-9]+$' "$version"
# Packages for a firmware just older than the running one (so that the installed one's check gives up
# after the second failed try) and one for a firmware newer than it.
fw=${version#V}
fw=${fw%%_*}
[ "${fw##*.}" -gt 0 ] || fail "the image's version $fw leaves no older build for the packages"
fw=${fw%.*}.$((${fw##*.} - 1))
newer_fw=$((${fw%%.*} + 1)).0.0.0
best=kwilt-v1.0-x-v$fw-2.tar.gz
router sh -c 'printf "kwilt_https=100.64.0.1\nkwilt_ftp=100.64.0.1\nca_bundle=%s\n" "$1" >/etc/agents.conf' - "$update_ca_bundle"
router sh -c 'echo autoupg_productname=r7lab >>/etc/factory_data'
router sh -c 'mkdir -p /tmp/RWFS/kwilt && rm -f /tmp/RWFS/kwilt/*.gz && touch /tmp/kwilt_force_check'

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
    "not over verified HTTPS \(curl status 1 at http://100\.64\.0\.1/sw-apps/kwilt/r7lab/kwilt-v2\.0-x-v$fw-redirect\.tar\.gz\)"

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
package "kwilt-v2.0-x-v$fw-6.tar.gz" link "www>/tmp" "www/escaped-link"
refused "kwilt-v2.0-x-v$fw-6.tar.gz" link "refused: (link www leaves the folder|member www/escaped-link lies under a link)"

step "a newer whole package still installs and runs"
package "kwilt-v3.0-x-v$fw-1.tar.gz" whole
list "kwilt-v3.0-x-v$fw-1.tar.gz"
run_updater
expect_eq "the kept package" "kwilt-v3.0-x-v$fw-1.tar.gz" "$(router ls /tmp/RWFS/kwilt/)"
app_starts whole
router killall apppkgd >/dev/null 2>&1 || true
