# The photo-app package updater (lab/lib/photo_app.sh) against packages and folders an attacker
# makes: a package from the update server, and a local user of the router (uid 65534, as the web
# server runs) who makes names in /tmp. apppkgd runs in an address space of the board's size (128
# MiB), as on the board.
# - A local user's link /tmp/kwilt to /etc, made before the updater starts: the updater makes its
#   own folder and writes nothing through the link.
# - A package whose first member is followed by a lone zero block and then a named pipe, a link to
#   /etc/passwd, a hard link to a root-only file outside the folder and a set-user-ID file: busybox's
#   tar unpacks them all, so the check reads them too and refuses the package; nothing of it is live
#   or runs, and the console says why.
# - A package with a "." member that is a link, and one with a long-name header of 300 MiB: refused,
#   and apppkgd keeps running.
# - The published whole package still installs afterwards, over the live folder: a file of the old
#   tree that the package does not carry stays.
source "$(dirname "$LAB")/lib/update_servers.sh"
source "$(dirname "$LAB")/lib/photo_app.sh"

needs_applets_and_configuration rc_kwilt
PHOTO_APP_MEMORY=131072
kept_label=kept

step "the update server; the router forced ready, on the firmware version the image carries"
photo_app_prepare

step "a local user's link /tmp/kwilt to /etc, made before the updater starts"
router killall apppkgd >/dev/null 2>&1 || true
wait_until 30 "the boot's apppkgd ended" updater_gone
router rm -rf /tmp/kwilt
as_local_user 'ln -s /etc /tmp/kwilt' || fail "the local user could not make the link"
expect_eq "the link is the local user's" "symbolic link 65534" "$(router stat -c '%F %u' /tmp/kwilt)"
package "kwilt-v1.0-x-v$fw-1.tar.gz" kept
list "kwilt-v1.0-x-v$fw-1.tar.gz"
run_updater
expect_eq "/tmp/kwilt is root's folder, closed to others" "directory 0 755" \
    "$(router stat -c '%F %u %a' /tmp/kwilt)"
expect_status "nothing written through the link" 1 router sh -c 'ls /etc/version.txt /etc/kwilt_app_list.txt /etc/daemon 2>/dev/null | grep -q .'
wait_until 30 "the console says why" console_says '^/tmp/kwilt is not a folder of root.s closed to others: made afresh$'
expect_eq "the package is kept" "kwilt-v1.0-x-v$fw-1.tar.gz" "$(router ls /tmp/RWFS/kwilt/)"
app_starts kept

step "a package hiding a pipe, a link out, a hard link out and a set-user-ID file behind a lone zero block"
router sh -c 'umask 077 && echo root-only >/tmp/root_secret'
package "kwilt-v2.0-x-v$fw-1.tar.gz" zero-block @zero "fifo|" "passwd>/etc/passwd" "secret=>../../root_secret" \
    "su%4755"
refused "kwilt-v2.0-x-v$fw-1.tar.gz" zero-block \
    "^apppkgd: kwilt-v2\.0-x-v$fw-1\.tar\.gz refused: member fifo is a device, a pipe or another special file$"
expect_status "no pipe, link, hard link or set-user-ID file in the app's folder" 1 \
    router sh -c 'ls /tmp/kwilt/fifo /tmp/kwilt/passwd /tmp/kwilt/secret /tmp/kwilt/su 2>/dev/null | grep -q .'
expect_eq "the root-only file has one name" 1 "$(router stat -c %h /tmp/root_secret)"

step "a package with a \".\" member that is a link"
package "kwilt-v2.0-x-v$fw-2.tar.gz" dot-link ".>www"
refused "kwilt-v2.0-x-v$fw-2.tar.gz" dot-link "refused: member \. names the folder itself$"
expect_status "apppkgd keeps running" 0 updater_runs

step "a package with a long-name header of 300 MiB"
package "kwilt-v2.0-x-v$fw-3.tar.gz" huge-name @longname:314572800 x
expect_match "the package is small" '^[0-9]{6}$' "$(stat -c %s "$served/kwilt-v2.0-x-v$fw-3.tar.gz")"
refused "kwilt-v2.0-x-v$fw-3.tar.gz" huge-name "refused: a long name or extended header is larger than 8192 bytes$"
expect_status "apppkgd keeps running" 0 updater_runs

step "the published whole package installs over the live folder, whose extra file stays"
router sh -c 'echo "the owner'"'"'s page" >/tmp/kwilt/www/extra.html'
package "kwilt-v3.0-x-v$fw-1.tar.gz" whole
list "kwilt-v3.0-x-v$fw-1.tar.gz"
run_updater
expect_eq "the kept package" "kwilt-v3.0-x-v$fw-1.tar.gz" "$(router ls /tmp/RWFS/kwilt/)"
expect_eq "the package's page is the new one" "<p>whole</p>" "$(router cat /tmp/kwilt/www/index.html)"
expect_eq "the old tree's extra file stays" "the owner's page" "$(router cat /tmp/kwilt/www/extra.html)"
app_starts whole
expect_eq "no staging folder left" "" "$(router sh -c 'ls -d /tmp/kwilt.staging-* 2>/dev/null' || true)"
router killall apppkgd >/dev/null 2>&1 || true
