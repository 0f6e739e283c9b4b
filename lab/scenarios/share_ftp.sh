# FTP access to a plugged disk (lib/usb_disks.sh): rc_ftpd writes bftpd's account file and
# configuration from the stored shares (the golden file the unit tests read, one block per access
# code, code 2 closed), lan1 puts and gets through the bftpd stand-in (Debian's proftpd serving what
# those files say: read-only refuses a guest's put, admin-only and code 2 refuse a guest's get, the LAN
# password refuses a guest's login), and puts the LAN's port-21 DROP rule in place while FTP is offered
# on the WAN only (the router's real iptables). The shares' web server for the WAN, usb_httpd
# (Debian's lighttpd serving /etc/usb_httpd.conf), answers lan1 over TLS with the certificate of
# /etc/mini_httpd.pem and gives each share the access its line of that table says.
source "$(dirname "$LAB")/lib/usb_disks.sh"

drop_rule='-i group1 -p tcp (-m tcp )?--dport 21 -j DROP'

needs_applets_and_configuration rc_ftpd rc_usb_service
lan_group1 ftp_server_enable=1 lan_if=group1 http_username=admin http_password=secret
plug_disk sda LAB0003 FTP
expect_status "init" 0 router rc usb_service init
expect_status "kmount" 0 router_faster 10 rc usb_service kmount sda LabFlash 0:0:0:0 1
expect_match "the disk is on U" "^/dev/sda /tmp/mnt/shares/U " "$(router cat /proc/mounts)"

step "bftpd's files: a block per access code, code 2 closed"
add_share docs docs 1 0
add_share private private 0 0
add_share dropbox drop 0 1
add_share hidden hidden 2 1
add_share closed closed 1 2
expect_status "create" 0 router rc ftpd create
expect_eq "bftpd.conf" "$(golden svcmux/ftpd/testdata/bftpd.conf)" "$(router cat /etc/bftpd.conf)"
expect_eq "the account file" "$(printf 'admin\001secret\001ftp\001/mnt\001')" "$(router cat /etc/ftpdpassword)"
expect_eq "readable by its owner only" 600 "$(router stat -c %a /etc/ftpdpassword)"

step "FTP from lan1: proftpd serves what bftpd.conf and the account file say"
# The bftpd stand-in translates our two files (lab/tools/standin_ftp.cpp): the account, the root
# /mnt, each "no" command of a guest's directory block as a denial.
router mkdir -p /tmp/mnt/shares/U/docs /tmp/mnt/shares/U/private /tmp/mnt/shares/U/drop /tmp/mnt/shares/U/hidden
router sh -c 'echo private >/tmp/mnt/shares/U/private/p.txt; echo hidden >/tmp/mnt/shares/U/hidden/h.txt'
echo "from lan1" >"$LAB_RUN/lan1/ftp_put.txt"
ftp_url=ftp://192.168.1.1/shares/U
ftp_as() { on lan1 curl -s -S --max-time 20 "$@"; }
expect_status "start" 0 router_faster 10 rc ftpd restart
wait_until 30 "bftpd serves port 21" ftp_as -o /dev/null "ftp://192.168.1.1/" --user "admin:secret"
expect_match "proftpd from the board's files" "^# bftpd: the board's files translated" "$(standin_log)"
expect_status "admin puts into a read-only share" 0 ftp_as -T "$LAB_RUN/lan1/ftp_put.txt" --user admin:secret "$ftp_url/docs/a.txt"
expect_eq "the file is on the disk" "from lan1" "$(router cat /tmp/mnt/shares/U/docs/a.txt)"
expect_eq "admin gets from an admin-only share" "private" "$(ftp_as --user admin:secret "$ftp_url/private/p.txt")"
expect_eq "a guest gets from the read-only share" "from lan1" "$(ftp_as "$ftp_url/docs/a.txt")"
expect_status "but the put is refused" 25 ftp_as -T "$LAB_RUN/lan1/ftp_put.txt" "$ftp_url/docs/b.txt"
expect_status "nothing written" 1 router test -e /tmp/mnt/shares/U/docs/b.txt
expect_status "a guest puts into a share open to everyone" 0 ftp_as -T "$LAB_RUN/lan1/ftp_put.txt" "$ftp_url/drop/g.txt"
expect_eq "the guest's file" "from lan1" "$(router cat /tmp/mnt/shares/U/drop/g.txt)"
expect_no_match "no guest read of the admin-only share" "private" "$(ftp_as "$ftp_url/private/p.txt" 2>&1)"
expect_no_match "nor of a share coded nobody" "hidden" "$(ftp_as "$ftp_url/hidden/h.txt" 2>&1)"

step "the LAN password asked: a guest cannot log in, the account can"
router nvram set ftp_server_pwd_enable=1 >/dev/null
expect_status "restart" 0 router_faster 10 rc ftpd restart
wait_until 30 "bftpd -L serves" ftp_as -o /dev/null "ftp://192.168.1.1/" --user "admin:secret"
expect_match "started with -L" "^/usr/sbin/bftpd -d -L -P 19\$" "$(command_log rc_ftpd)"
expect_status "the guest's login is refused" 67 ftp_as "$ftp_url/docs/a.txt"
expect_eq "the account still gets" "from lan1" "$(ftp_as --user admin:secret "$ftp_url/docs/a.txt")"
router nvram set ftp_server_pwd_enable=0 >/dev/null

step "FTP for the WAN only drops the LAN's port 21; the LAN on again removes the rule"
router nvram set ftp_server_enable=0 >/dev/null
router nvram set ftp_server_wan_enable=1 >/dev/null
expect_status "restart" 0 router_faster 10 rc ftpd restart
expect_match "the DROP rule" "^-A INPUT $drop_rule\$" "$(router iptables -S INPUT)"
router nvram set ftp_server_enable=1 >/dev/null
expect_status "restart" 0 router_faster 10 rc ftpd restart
expect_no_match "no DROP rule" "$drop_rule" "$(router iptables -S INPUT)"
expect_match "both daemons were started" "^/usr/sbin/bftpd_ipv6 -d -P 19 -6\$" "$(command_log rc_ftpd)"

step "a hostile lan_if runs nothing"
router nvram set "lan_if=group1;touch /tmp/owned" >/dev/null
expect_status "restart" 0 router_faster 10 rc ftpd restart
expect_status "nothing ran" 1 router test -e /tmp/owned
expect_match "the console says why" "refused lan_if <group1;touch /tmp/owned>: FTP is not served" "$(console_log)"

step "HTTP access for the WAN: usb_httpd answers TLS with the device's certificate"
lab_certificate
router sh -c 'mkdir -p /www && echo "usb shares" >/www/index.html'
router nvram set http_server_wan_enable=1 >/dev/null
router nvram set http_server_wan_port=8443 >/dev/null
expect_status "start" 0 router rc smb_http_en_chk start
https_page() { on lan1 curl -s -k --max-time 10 https://192.168.1.1:8443/index.html; }
wait_until_eq 30 "lan1 reads the page over TLS" "usb shares" https_page
expect_match "the certificate of /etc/mini_httpd.pem" "CN ?= ?router.lab" \
    "$(on lan1 curl -s -k -v --max-time 10 -o /dev/null https://192.168.1.1:8443/ 2>&1)"


step "the shares over HTTP: usb_httpd serves what /etc/usb_httpd.conf says"
expect_match "the table opens docs to everyone" $'^shares/U/docs/\tnobody\tadmin$' "$(router cat /etc/usb_httpd.conf)"
expect_match "private to the account" $'^shares/U/private/\tadmin\tadmin$' "$(router cat /etc/usb_httpd.conf)"
expect_match "hidden to no one" $'^shares/U/hidden/\t-\tnobody$' "$(router cat /etc/usb_httpd.conf)"
expect_match "the lab's server serves that table" "^# usb_httpd: the access table served by lighttpd" "$(standin_log)"
expect_status "the web server's account file" 0 router rc httpd create
share_url=https://192.168.1.1:8443/shares/U
share_get() { on lan1 curl -s -k --max-time 10 "$@"; }
share_status() { on lan1 curl -s -k --max-time 10 -o /dev/null -w '%{http_code}' "$@"; }
expect_eq "lan1 fetches a file of the open share" "from lan1" "$(share_get "$share_url/docs/a.txt")"
expect_eq "the admin share asks for the account" 401 "$(share_status "$share_url/private/p.txt")"
expect_eq "a wrong password is refused" 401 "$(share_status --user admin:wrong "$share_url/private/p.txt")"
expect_eq "the account fetches it" "private" "$(share_get --user admin:secret "$share_url/private/p.txt")"
expect_eq "the share coded nobody is closed, to the account too" 403 \
    "$(share_status --user admin:secret "$share_url/hidden/h.txt")"
expect_eq "a path through an open share into it too" 403 "$(share_status --path-as-is "$share_url/docs/../hidden/h.txt")"
expect_eq "a drive no line names" 403 "$(share_status https://192.168.1.1:8443/shares/T/)"
