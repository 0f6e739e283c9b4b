# FTP access to a plugged disk (lib/usb_disks.sh): rc_ftpd writes bftpd's account file and
# configuration from the stored shares (the golden file the unit tests read, one block per access
# code, code 2 closed), and puts the LAN's port-21 DROP rule in place while FTP is offered on the WAN
# only (the router's real iptables).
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
