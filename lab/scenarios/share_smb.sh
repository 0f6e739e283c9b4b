# Samba file sharing of a plugged disk (lib/usb_disks.sh): Debian's smbd and nmbd run in the router
# with the configuration rc_smb writes from its templates, testparm checks that configuration, and
# lan1's smbclient lists the shares, puts and gets a file as the share account; with the password
# asked a guest is refused even where the share is coded for everyone, without it a guest reads but
# cannot write. A share name that would add a "root preexec" line gets no section. Restarts leave no
# lock file of a killed daemon behind. ap_up and ap_down start, reload and end nmbd.
source "$(dirname "$LAB")/lib/usb_disks.sh"

password=lab-pass-1234
smb_conf() { cat "$LAB_RUN/root/etc/samba/smb.conf"; }
smbclient_as() { on lan1 smbclient "$@" 2>&1; }
runs() { [ "$(processes_named "$1")" -gt 0 ]; }
ended() { [ "$(processes_named "$1")" -eq 0 ]; }
needs_applets_and_configuration rc_smb rc_usb_service
lan_group1 smb_server_enable=1 smb_server_pwd_enable=1 http_username=admin "http_password=$password" \
    storage_machine_name=LABROUTER storage_new_workgroup=LABHOME
router cp /etc/passwd /etc/passwd.bak

step "a disk on U: the USB service's reconfig starts Samba"
plug_disk sda LAB0002 SHARE
expect_status "init" 0 router rc usb_service init
expect_status "kmount" 0 router_faster 10 rc usb_service kmount sda LabFlash 0:0:0:0 1
expect_match "the disk is on U" "^/dev/sda /tmp/mnt/shares/U " "$(router cat /proc/mounts)"
wait_until 30 "smbd runs" runs smbd
expect_match "the share's section" "^\[USB_Storage\]\$" "$(smb_conf)"
expect_match "limited to the share account" "^	read list = admin\$" "$(smb_conf)"
expect_match "served on group1 only" "^	interfaces = group1 192.168.1.1/255.255.255.0 \$" "$(smb_conf)"
expect_match "the account in /etc/passwd" "^admin:qz[^:]*:2000:2064::qz[^:]*:/sbin/sh\$" "$(router cat /etc/passwd)"
expect_no_match "the password is in no file" "$password" "$(smb_conf; router cat /etc/passwd /etc/samba/smbpasswd)"

step "testparm takes the file; Debian's Samba 4.17 knows no \"loose allocate\""
parsed=$(testparm -s "$LAB_RUN/root/etc/samba/smb.conf" 2>&1 >/dev/null)
expect_no_match "no other unknown parameter" 'Unknown parameter encountered: "([^l]|l[^o])' "$parsed"
expect_match "loose allocate is the one" 'Unknown parameter encountered: "loose allocate"' "$parsed"

step "lan1 puts and gets a file as the share account"
echo "from lan1" >"$LAB_RUN/lan1/put.txt"
smbclient_as //192.168.1.1/USB_Storage -U "admin%$password" -c "put $LAB_RUN/lan1/put.txt put.txt" >/dev/null
expect_eq "the file is on the disk" "from lan1" "$(router cat /tmp/mnt/shares/U/put.txt)"
smbclient_as //192.168.1.1/USB_Storage -U "admin%$password" -c "get put.txt $LAB_RUN/lan1/got.txt" >/dev/null
expect_eq "and comes back" "from lan1" "$(cat "$LAB_RUN/lan1/got.txt")"

expect_match "the account lists the share" "USB_Storage +Disk" \
    "$(smbclient_as -L //192.168.1.1 -U "admin%$password")"

step "the password asked: a guest does not get into a share coded for everyone"
expect_match "no guest on the share" "^	invalid users=nobody\$" "$(smb_conf)"
expect_no_match "no guest ok line" "guest ok" "$(smb_conf)"
expect_match "a guest is refused" "NT_STATUS_(ACCESS_DENIED|LOGON_FAILURE|BAD_NETWORK_NAME)" \
    "$(smbclient_as //192.168.1.1/USB_Storage -N -c ls)"

step "no password, read 1 and write 0: a guest reads but cannot write; a hostile share gets no section"
router nvram set smb_server_pwd_enable=0 >/dev/null
share_codes USB_Storage 1 0
add_share $'x]\nroot preexec = touch /tmp/owned' "" 1 1
expect_status "restart" 0 router_faster 10 rc smb restart
wait_until 30 "smbd runs again" runs smbd
expect_match "the guest mapping" "^	map to guest=Bad User\$" "$(smb_conf)"
expect_match "guests may read" "^	read list = admin,nobody\$" "$(smb_conf)"
expect_no_match "no root preexec line" "root preexec" "$(smb_conf)"
expect_match "the console names the refused share" "refused share <x\]" "$(console_log)"
expect_match "a guest reads" "put.txt" "$(smbclient_as //192.168.1.1/USB_Storage -N -c ls)"
echo "guest" >"$LAB_RUN/lan1/guest.txt"
expect_match "but cannot write" "NT_STATUS_ACCESS_DENIED" \
    "$(smbclient_as //192.168.1.1/USB_Storage -N -c "put $LAB_RUN/lan1/guest.txt guest.txt")"
expect_status "nothing ran" 1 router test -e /tmp/owned

step "20 restarts: the lock files of the daemons killed go, /tmp stays flat"
lock_files() { router sh -c 'ls /tmp/samba/var/locks/msg.lock | wc -l'; }
dead_lock_files() {
    # An empty folder leaves the pattern itself in f.
    # shellcheck disable=SC2016 # expanded in the router
    router sh -c 'for f in /tmp/samba/var/locks/msg.lock/*; do [ -e "$f" ] || continue; [ -d "/proc/${f##*/}" ] || echo "${f##*/}"; done'
}
tmp_used_kb() { router df -k /tmp | awk 'NR == 2 { print $3 }'; }
locks_before=$(lock_files)
tmp_before=$(tmp_used_kb)
for _ in $(seq 20); do
    router_faster 10 rc smb restart >/dev/null 2>&1
    wait_until 30 "smbd runs again" runs smbd >/dev/null
done
locks_after=$(lock_files)
tmp_after=$(tmp_used_kb)
echo "lock files $locks_before -> $locks_after, /tmp used $tmp_before -> $tmp_after KiB"
expect_status "the lock folder stays flat" 0 test "$locks_after" -le $((locks_before + 4))
expect_status "/tmp stays flat" 0 test "$tmp_after" -le $((tmp_before + 64))
expect_status "stop" 0 router_faster 10 rc smb stop
expect_eq "after a stop no lock file of a process that ended is left" "" "$(dead_lock_files)"
expect_status "start" 0 router_faster 10 rc smb start
wait_until 30 "smbd runs again" runs smbd

step "write 2: no share at all"
share_codes USB_Storage 1 2
expect_status "create" 0 router rc smb create
expect_no_match "no section" "^\[USB_Storage\]" "$(smb_conf)"

step "ap_down while smbd runs: nmbd is told to reload, not ended"
wait_until 30 "nmbd runs" runs nmbd
nmbd_pid=$(router pidof nmbd)
expect_status "ap_down" 0 router rc smb event ap_down
expect_match "the hang-up" "^/usr/bin/killall -HUP nmbd\$" "$(command_log rc_smb | tail -n 1)"
expect_eq "the same nmbd" "$nmbd_pid" "$(router pidof nmbd)"

step "stop: the daemons end and /etc/passwd is the system's again"
expect_status "stop" 0 router_faster 10 rc smb stop
wait_until 30 "smbd ended" ended smbd
wait_until 30 "nmbd ended" ended nmbd
expect_eq "/etc/passwd restored" "$(router cat /etc/passwd.bak)" "$(router cat /etc/passwd)"

step "ap_up without nmbd starts it; ap_down without smbd ends it"
expect_status "ap_up" 0 router rc smb event ap_up
wait_until 30 "nmbd runs" runs nmbd
expect_eq "smbd stays off" 0 "$(processes_named smbd)"
expect_status "ap_down" 0 router rc smb event ap_down
wait_until 30 "nmbd ended" ended nmbd
expect_match "ended by the event" "^/usr/bin/killall -9 nmbd 2>/dev/null\$" "$(command_log rc_smb | tail -n 1)"
