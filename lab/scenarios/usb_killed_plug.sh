# A USB hot-plug killed after its mount: the disk stays mounted on U, but the killed run saved no record
# and sent no event, so the media server is stopped and the web server's share table empty. The plug
# run again finds the disk mounted and finishes: the record under U (no second mount), the mount event,
# minidlna running and U in /etc/usb_httpd.conf. The kill is placed by holding the volatile store's lock,
# which the plug first takes right after its mount.
source "$(dirname "$LAB")/lib/usb_disks.sh"

needs_applets_and_configuration rc_usb_service rc_mediaserver rc_smb_http_en_chk

info() { router rc usb_service info; }
disk_mounts() { router cat /proc/mounts | grep -c '^/dev/sda '; }
minidlna_runs() { [ "$(processes_named minidlna)" -gt 0 ]; }
disk_mounted() { [ "$(disk_mounts)" -ge 1 ]; }
no_minidlna() { ! minidlna_runs; }

step "group1 with lan1; the media server enabled; a disk plugged, the USB service started"
router_with_group1 || fail "cannot set up the router"
stop_monitors
router nvram set media_server_enable=1 >/dev/null
plug_disk sda LAB0001 DATA
expect_status "init" 0 router rc usb_service init

step "the hot-plug run killed after its mount"
lock=/proc/$usb_router_pid/root/tmp/nvram.bcm.lock
[ -f "$lock" ] || fail "no lock file of the volatile store"
exec {lock_fd}<>"$lock"
flock "$lock_fd"
plug=$(router sh -c 'SVCMUX_TIME_FACTOR=10 rc usb_service kmount sda Flash 0:0:0:0 1 >/dev/null 2>&1 & echo $!')
wait_until 60 "the disk is mounted" disk_mounted
router kill -9 "$plug"
flock -u "$lock_fd"
exec {lock_fd}>&-
expect_no_match "the killed run saved no lettered record" " Disk U:" "$(info)"
expect_status "no minidlna runs" 1 minidlna_runs
expect_eq "the share table is empty" "" "$(router cat /etc/usb_httpd.conf 2>/dev/null)"

step "the hot-plug run again finishes what the killed one had not reached"
expect_status "kmount again" 0 router_faster 10 rc usb_service kmount sda Flash 0:0:0:0 1
expect_match "the console says the disk was mounted" "<sda> was mounted" "$(console_log)"
expect_eq "no second mount" 1 "$(disk_mounts)"
list=$(info)
expect_match "the record holds U" " Disk U:" "$list"
expect_match "with the disk's label" "volume_name=DATA\$" "$list"
wait_until 60 "minidlna runs" minidlna_runs
expect_eq "the share table gives U's root share to everyone" "$(printf 'shares/U/\tnobody\tnobody')" \
    "$(router cat /etc/usb_httpd.conf)"
expect_eq "the LED list of port 1" "sda," "$(router nv get usb sd_list 1)"

step "unplugged: unmounted and the services told"
unplug_disk sda
expect_status "the unplug" 0 router_faster 10 rc usb_service kumount sda
expect_eq "the disk is unmounted" 0 "$(disk_mounts)"
wait_until 60 "minidlna ended" no_minidlna
