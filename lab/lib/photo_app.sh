# The photo-app package updater against the ISP's HTTPS update server (lab/lib/update_servers.sh,
# sourced first), for the photo-app scenarios: apppkgd forced ready (/tmp/kwilt_force_check) under
# the lab's time factor 5 (the list's 12 s must hold a TLS handshake on a loaded machine), on the
# firmware version the image carries (/etc/version), with the packages it is to find published at
# $served.
#
#   photo_app_prepare         the server, WAN 1, the settings; sets version, fw (a firmware just older
#                             than the running one, which the packages need) and newer_fw
#   package NAME LABEL [MEMBER...]
#                             publishes a gzip'd tar: a start script "daemon" that notes its action and
#                             its label, then the members: "dir/x" a file, "name>target" a link,
#                             "name=>target" a hard link, "name|" a named pipe, "name%4755" a file of
#                             that mode, "@zero" a lone zero block, "@longname:BYTES" a GNU long-name
#                             header of that many bytes (before the member that follows it)
#   list NAME...              the server's list names these packages
#   run_updater               apppkgd started afresh (the running one ended), once the check settled;
#                             PHOTO_APP_MEMORY (KiB) bounds its address space, as the board's RAM does
#   live_state                the app's live folder (but the updater's copy of the list) and the kept
#                             package: every entry with its type, mode and size, and every file's md5
#   app_starts LABEL          "rc kwilt start" runs the start script of the package of that label
#   refused NAME LABEL WHY    the listed package is refused: the console says WHY, nothing of it runs,
#                             the live folders are as they were and "rc kwilt start" runs the kept
#                             package, of label $kept_label

served=$update_www/sw-apps/kwilt/r7lab
PHOTO_APP_MEMORY=${PHOTO_APP_MEMORY:-}

photo_app_prepare() {
    update_servers_start
    wan1_lease >/dev/null || fail "no lease from the ISP"
    mkdir -p "$served"
    version=$(router cat /etc/version)
    expect_match "the image carries its version" '^V[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+_[0-9]+\.[0-9]+\.[0-9]+$' "$version"
    # Packages for a firmware just older than the running one (so that the installed one's check
    # gives up after the second failed try) and one for a firmware newer than it.
    fw=${version#V}
    fw=${fw%%_*}
    [ "${fw##*.}" -gt 0 ] || fail "the image's version $fw leaves no older build for the packages"
    fw=${fw%.*}.$((${fw##*.} - 1))
    newer_fw=$((${fw%%.*} + 1)).0.0.0
    router sh -c 'printf "kwilt_https=100.64.0.1\nkwilt_ftp=100.64.0.1\nca_bundle=%s\n" "$1" >/etc/agents.conf' - "$update_ca_bundle"
    router sh -c 'echo autoupg_productname=r7lab >>/etc/factory_data'
    router sh -c 'mkdir -p /tmp/RWFS/kwilt && chmod 755 /tmp/RWFS && rm -f /tmp/RWFS/kwilt/*.gz && touch /tmp/kwilt_force_check'
}

package() {
    local name=$1 label=$2
    shift 2
    python3 - "$served/$name" "$label" "$@" <<'PY' || fail "python could not pack $1"
import gzip, sys, tarfile
path, label, members = sys.argv[1], sys.argv[2], sys.argv[3:]
def header(name, data=b"", kind=tarfile.REGTYPE, link="", mode=0o755):
    info = tarfile.TarInfo(name)
    info.uid = info.gid = 0
    info.type, info.linkname, info.mode, info.size = kind, link, mode, len(data)
    return info.tobuf(tarfile.GNU_FORMAT) + data + b"\0" * (-len(data) % 512)
def script(text):
    return ("#!/bin/sh\n%s\n" % text).encode()
escaped = script("echo escaped %s >>/lab/log/standins" % label)
with gzip.open(path, "wb", compresslevel=6) as out:
    out.write(header("daemon", script('echo "kwilt daemon $1 %s" >>/lab/log/standins' % label)))
    out.write(header("www/", kind=tarfile.DIRTYPE))
    out.write(header("www/index.html", ("<p>%s</p>\n" % label).encode(), mode=0o644))
    for member in members:
        if member == "@zero":
            out.write(b"\0" * 512)
        elif member.startswith("@longname:"):
            size = int(member.split(":")[1])
            info = tarfile.TarInfo("././@LongLink")
            info.type, info.size = tarfile.GNUTYPE_LONGNAME, size
            out.write(info.tobuf(tarfile.GNU_FORMAT))
            for _ in range(size // (1 << 20)):
                out.write(b"n" * (1 << 20))
            out.write(b"n" * (size % (1 << 20)) + b"\0" * (-size % 512))
        elif "=>" in member:
            name, link = member.split("=>")
            out.write(header(name, kind=tarfile.LNKTYPE, link=link))
        elif ">" in member:
            name, link = member.split(">")
            out.write(header(name, kind=tarfile.SYMTYPE, link=link))
        elif member.endswith("|"):
            out.write(header(member[:-1], kind=tarfile.FIFOTYPE, mode=0o644))
        elif "%" in member:
            name, mode = member.split("%")
            out.write(header(name, escaped, mode=int(mode, 8)))
        else:
            out.write(header(member, escaped))
    out.write(b"\0" * 1024)
PY
}

ready_run() { router nvram get kwilt_ready_run; }
updater_gone() { [ "$(processes_named apppkgd)" = 0 ]; }
updater_runs() { [ "$(processes_named apppkgd)" = 1 ]; }
run_updater() {
    router killall apppkgd >/dev/null 2>&1 || true
    wait_until 30 "no other apppkgd" updater_gone
    router nvram set kwilt_ready_run= >/dev/null
    router_faster 5 sh -c '[ -z "$1" ] || ulimit -v "$1"; /sbin/apppkgd </dev/null >/dev/console 2>&1 &' - \
        "$PHOTO_APP_MEMORY"
    wait_until 120 "the check settled" prints 1 ready_run
}
list() { printf 'file=%s\n' "$@" >"$served/fileinfo.txt"; }
live_state() { router_tree /tmp/kwilt | grep -v kwilt_app_list; router_tree /tmp/RWFS/kwilt; }
# The console's reader writes its log a little after the router's line.
console_says() { console_log | grep -Eq -- "$1"; }
starts_of() { standin_log | grep -c "^kwilt daemon start $1\$"; }
ran_again() { [ "$(starts_of "$1")" -gt "$2" ]; }
app_starts() {
    local before
    before=$(starts_of "$1")
    router rc kwilt start >/dev/null 2>&1
    wait_until 30 "the start script of $1 ran" ran_again "$1" "$before"
}
refused() {
    local before
    before=$(live_state)
    expect_match "the live folder holds the kept app" '^\./daemon regular file 755 ' "$before"
    list "$1"
    run_updater
    wait_until 30 "the console says why" console_says "$3"
    expect_eq "the live folder and the kept package are as they were" "$before" "$(live_state)"
    app_starts "$kept_label"
    expect_no_match "nothing of the refused package ran" " $2\$" "$(standin_log)"
    expect_status "nothing was written outside the folder" 1 router sh -c 'ls /tmp/escaped* /escaped* 2>/dev/null | grep -q .'
}
