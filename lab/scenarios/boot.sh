# The board's boot as the init script runs it (rc_board_init, rc_proc_init, rc_init, rc_start): a
# first boot with nothing in the flash restores the factory defaults and derives the device's values
# from the test board's factory data (/etc/factory_data); the next boot loads what it committed and
# brings the LAN up from the stored configuration; a requested restore keeps its five keys; rc_init
# refuses a working copy made before it; boot applets killed part-way and run again leave the
# kernel's state sound; a stored copy without its integrity line (an older build's) is loaded, and a
# damaged one the boot erases stays readable in /tmp until the next reboot.

mac=02:1b:b0:00:10:fe # the test board's factory MAC

cfg() { router nvram get "$1"; }

# The four boot applets once more in the running router, as after a power cycle: the working copy
# of the store, the volatile and runtime stores and the boot marker are gone (they live in RAM),
# the flash copy stays.
boot_again() {
    router sh -c 'rm -rf /tmp/nvram /tmp/nvram.bcm /tmp/nv /tmp/bootup_finished /tmp/mac /tmp/nvram.refused
        for applet in rc_board_init rc_proc_init rc_init rc_start; do /usr/sbin/svcmux/$applet >/dev/null 2>&1; done'
}

# The commands an applet ran while CMD ran in the router.
commands_of() {
    local program=$1 before
    shift
    before=$(command_log "$program" | wc -l)
    "$@" >/dev/null 2>&1
    command_log "$program" | tail -n +$((before + 1))
}

step "first boot: nothing in the flash, the factory defaults"
boot=$(cat "$LAB_RUN/root/lab/state/boot")
for applet in rc_board_init rc_proc_init rc_init rc_start; do
    expect_match "$applet ran to its end" "^$applet 0\$" "$boot"
done
expect_match "the boot reached /tmp/bootup_finished" '^bootup_finished yes$' "$boot"
expect_match "the flash held no configuration" 'no configuration stored in /var/vendor/dev/mtd22' "$(console_log)"
expect_eq "rc_init restored: the defaults copied, the flash copy erased" \
    "$(printf '/bin/cp /etc/default /tmp/nvram\n/bin/flash_erase /dev/mtd22 0 100')" \
    "$(command_log rc_init | head -n 2)"
expect_match "and committed" '^# nvram flash copy: [0-9]+ bytes' "$(router head -n 1 /var/vendor/dev/mtd22)"

step "the device's values from its factory data"
expect_eq "wifi_ssid" "Router-10FE" "$(cfg wifi_ssid)"
expect_eq "wifi_ssid1" "Router-10FE-5G" "$(cfg wifi_ssid1)"
expect_eq "the factory phrase is the key" "labfactoryphrase" "$(cfg wifi_psk_pwd1)"
expect_eq "product_name" "R7LAB" "$(cfg product_name)"
expect_eq "the worldwide region's radios" "WW" "$(cfg wifi_region)"
expect_eq "its language" "English" "$(cfg wiz_language)"
expect_eq "its time zone GMTa" "GMT+0" "$(cfg time_zone)"
expect_eq "the 2.4 GHz radio's MAC" "$mac" "$(cfg wifi_mac)"
expect_eq "the 5 GHz radio's MAC" "02:1b:b0:00:10:ff" "$(cfg wifi_mac1)"
expect_eq "the WAN's MAC" "02:1b:b0:00:11:00" "$(cfg wan_def_mac)"
expect_eq "the second 2.4 GHz SSID's MAC" "62:1b:b0:00:10:ff" "$(cfg wifi_mac2)"
expect_eq "the second 5 GHz SSID's MAC" "62:1b:b0:00:10:fc" "$(cfg wifi_mac12)"
expect_eq "/tmp/mac" "$mac" "$(router cat /tmp/mac)"
expect_match "the WPS PIN in the volatile store" '^wps_device_pin=12345670$' "$(router cat /tmp/nvram.bcm)"
expect_eq "the update location of the model" "https://100.64.0.1/fw/R7LAB/fileinfo.txt" "$(cfg autoupg_fileinfo_in_nv)"
expect_eq "the resolver" "nameserver 8.8.8.8" "$(router cat /etc/resolv.conf)"

step "the board"
expect_eq "rc_board_init's commands" "$(golden svcmux/board_init/testdata/board_init.txt mac=$mac)" \
    "$(command_log rc_board_init)"
expect_eq "eth2 carries the factory MAC" "$mac" "$(router cat /sys/class/net/eth2/address)"
for interface in lo eth2 eth3; do
    expect_match "$interface is up" '<[^>]*\bUP\b' "$(router ip link show "$interface")"
done
cannot_show "the switch partition's VLAN interfaces eth2.1 and eth2.2: 802.1Q is not in this kernel"
cannot_show "the vendor's kernel modules, LEDs, switch and register tool: their stand-ins log them"

step "the kernel's network settings"
kernel() { router cat "/proc/sys/$1"; }
expect_eq "ip_forward" "1" "$(kernel net/ipv4/ip_forward)"
expect_eq "ip_dynaddr" "1" "$(kernel net/ipv4/ip_dynaddr)"
expect_eq "arp_ignore" "1" "$(kernel net/ipv4/conf/all/arp_ignore)"
expect_eq "rp_filter" "1" "$(kernel net/ipv4/conf/all/rp_filter)"
expect_eq "accept_source_route" "0" "$(kernel net/ipv4/conf/all/accept_source_route)"
expect_eq "icmp_echo_ignore_broadcasts" "1" "$(kernel net/ipv4/icmp_echo_ignore_broadcasts)"
expect_eq "IPv6 disabled" "1" "$(kernel net/ipv6/conf/all/disable_ipv6)"
expect_eq "printk: the console level rc printk start leaves" "1" "$(kernel kernel/printk | awk '{ print $1 }')"
cannot_show "the ip_conntrack_* timeouts: this kernel has only their nf_conntrack_* successors"
cannot_show "forwarding of group1, wlan0 and wlan0-va0: they do not exist yet when rc_proc_init runs, as on the board"

step "the start sequence in its order"
finish=$(printf '%s\n/usr/sbin/fwcheckkick &\n/usr/sbin/vpncertgen &' "$(golden svcmux/start/testdata/finished.txt)")
expected=$(golden svcmux/start/testdata/start.txt | awk -v finish="$finish" '{ print } $0 == "/sbin/rc start finished" { print finish }')
expect_eq "rc_start's commands (the finish steps where rc start finished runs them)" "$expected" \
    "$(command_log rc_start | grep -v '^/sbin/taskset -p 4 ')"
expect_match "multi_pb_app moved to the free CPU" '^/sbin/taskset -p 4 [0-9]+$' "$(command_log rc_start)"
expect_match "enable_wizard_log" '^0$' "$(cfg enable_wizard_log)"
for applet in rc_httpd rc_ntp rc_route rc_upnp rc_usb_service; do
    not_built_yet "$applet" && echo "not built yet: $applet answered \"not built\" where the sequence runs it"
done

step "a stored configuration: the next boot loads it and brings the LAN up"
for setting in lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 dhcp_server_enable=1 \
    dhcp_start_ip=192.168.1.100 dhcp_end_ip=192.168.1.149 dhcp_leasetime=30 wifi_ssid=MyHome tm_storage=sda1 \
    wan_mode=dhcpc wan_enable=1 wan_mtu=1500 fw_nat=1; do
    router nvram set "$setting" >/dev/null
done
router nvram commit >/dev/null
ran=$(commands_of rc_init boot_again)
expect_no_match "no restore" '^/bin/(cp|flash_erase)' "$ran"
expect_eq "the stored SSID" "MyHome" "$(cfg wifi_ssid)"
expect_status "the boot marker again" 0 router test -e /tmp/bootup_finished
expect_match "group1 has the LAN address" 'inet 192\.168\.1\.1/24' "$(router ip -4 addr show dev group1)"
wait_until 10 "the DHCP server runs as udhcpd_1" router sh -c 'ps | grep -v grep | grep -q udhcpd_1'
wait_until 60 "lan1 has a lease" grep -q '^address=192\.168\.1\.1[0-4][0-9]/24$' "$LAB_RUN/lan1/lease"
expect_status "lan1 reaches the router" 0 on lan1 ping -c 1 -W 2 192.168.1.1
rules=$(router /usr/sbin/xtables-nft-multi iptables-save)
expect_match "the firewall's chain layout is in place" '^:PRE_CNAPT' "$rules"
expect_match "and drops by default" '^:INPUT DROP' "$rules"

step "the WAN as its DHCP client script reports it"
echo "not built yet: rc wan init and restart, which start the WAN's DHCP client at boot"
wan=$(wan1_lease) || fail "no lease from the ISP"
router nv set wan wanif_ 1 eth3
router nv set wan wan_mode_ 1 dhcpc
router rc wan up 1 >/dev/null 2>&1
expect_match "eth3 has the ISP's address" "inet $wan/24" "$(router ip -4 addr show dev eth3)"
expect_match "the default route goes via the ISP" '^default via 100\.64\.0\.1 dev eth3' "$(router ip route)"
expect_status "lan1 reaches the ISP through NAT" 0 on lan1 ping -c 1 -W 2 100.64.0.1

step "a requested restore keeps its five keys"
router nvram set restore_default=1 >/dev/null
router nvram commit >/dev/null
ran=$(commands_of rc_init boot_again)
expect_match "restored" '^/bin/cp /etc/default /tmp/nvram$' "$ran"
expect_eq "tm_storage kept" "sda1" "$(cfg tm_storage)"
expect_eq "the factory SSID back" "Router-10FE" "$(cfg wifi_ssid)"
expect_eq "restore_default back to its default" "0" "$(cfg restore_default)"
expect_eq "the LAN address back to its default" "" "$(cfg lan_ipaddr)"

step "rc_init refuses a working copy made before it"
router nvram set wifi_ssid=Touched >/dev/null
ran=$(commands_of rc_init router_faster 1000000 /usr/sbin/svcmux/rc_init)
expect_match "the alert on the console" '/tmp/nvram file exist, something wrong!' "$(console_log)"
expect_eq "nothing but the alert ran" "$(printf '/bin/echo "%s" > /dev/console' \
    '/tmp/nvram file exist, something wrong! anyone called nvram_get before nvram_load in rc init? alert sleep 300 !!!!!!')" "$ran"
expect_eq "nothing loaded" "Touched" "$(cfg wifi_ssid)"

step "boot applets killed part-way and run again"
killed_then_run() {
    router sh -c "/usr/sbin/svcmux/$1 >/dev/null 2>&1 & p=\$!; usleep $2; kill -9 \$p 2>/dev/null; wait \$p
        /usr/sbin/svcmux/$1 >/dev/null 2>&1"
}
router sh -c 'echo 0 >/proc/sys/net/ipv4/ip_forward; echo 0 >/proc/sys/net/ipv4/conf/all/arp_ignore'
for delay in 20000 200000; do
    killed_then_run rc_proc_init "$delay"
    expect_eq "ip_forward after rc_proc_init killed at ${delay} us and run again" "1" "$(kernel net/ipv4/ip_forward)"
    expect_eq "arp_ignore, the same" "1" "$(kernel net/ipv4/conf/all/arp_ignore)"
    killed_then_run rc_board_init "$delay"
    expect_eq "eth2's MAC after rc_board_init killed at ${delay} us and run again" "$mac" \
        "$(router cat /sys/class/net/eth2/address)"
    for interface in lo eth2 eth3; do
        expect_match "$interface up again" '<[^>]*\bUP\b' "$(router ip link show "$interface")"
    done
done
router nvram set restore_default=1 >/dev/null
router nvram commit >/dev/null
# A restore killed part-way; the next boot starts without the working copy, as after a power cycle.
router sh -c 'rm -f /tmp/nvram; /usr/sbin/svcmux/rc_init >/dev/null 2>&1 & p=$!; usleep 30000; kill -9 $p 2>/dev/null; wait $p'
router rm -f /tmp/nvram
router /usr/sbin/svcmux/rc_init >/dev/null 2>&1
expect_eq "after a restore killed part-way, the next boot's store holds the factory SSID" "Router-10FE" \
    "$(cfg wifi_ssid)"
expect_match "and its flash copy is whole" '^# nvram flash copy: [0-9]+ bytes' "$(router head -n 1 /var/vendor/dev/mtd22)"

step "a stored copy without its integrity line, as an older build leaves it, is loaded"
flash=/var/vendor/dev/mtd22
# The console lines since line N of the console log contain one matching the pattern.
console_since() { console_log | tail -n +$(($1 + 1)) | grep -Eq -- "$2"; }
router nvram set wifi_ssid=MyHome >/dev/null
router nvram set wifi_psk_pwd1=ownerphrase >/dev/null
router nvram commit >/dev/null
router sh -c "tail -n +2 $flash >/tmp/plain && echo 'not a line' >>/tmp/plain && cat /tmp/plain >$flash && rm /tmp/plain"
expect_no_match "the copy has no integrity line" '^# nvram flash copy' "$(router head -n 1 $flash)"
console_before=$(console_log | wc -l)
ran=$(commands_of rc_init boot_again)
expect_no_match "no restore" '^/bin/(cp|flash_erase)' "$ran"
expect_eq "the stored SSID" "MyHome" "$(cfg wifi_ssid)"
expect_eq "the stored phrase" "ownerphrase" "$(cfg wifi_psk_pwd1)"
wait_until 30 "the line that cannot be read, on the console" \
    console_since "$console_before" "skipped line [0-9]+ of $flash\$"

# A copy the boot refuses: it restores the defaults and erases the copy, which stays readable by root
# alone in /tmp, byte for byte, until the next reboot.
refused_boot() {
    local held
    held=$(router sh -c "md5sum <$flash")
    console_before=$(console_log | wc -l)
    ran=$(commands_of rc_init boot_again)
    expect_match "$1: restored" '^/bin/cp /etc/default /tmp/nvram$' "$ran"
    expect_match "$1: the copy erased" '^/bin/flash_erase /dev/mtd22 0 100$' "$ran"
    expect_eq "$1: the factory SSID" "Router-10FE" "$(cfg wifi_ssid)"
    wait_until 30 "$1: the console names where the refused copy is" console_since "$console_before" \
        "the refused copy of $flash is kept in /tmp/nvram.refused until the next reboot\$"
    expect_no_match "$1: and shows none of its secrets" 'ownerphrase' "$(console_log | tail -n +$((console_before + 1)))"
    expect_eq "$1: the refused copy, root's alone" "600 root" "$(router stat -c '%a %U' /tmp/nvram.refused)"
    expect_eq "$1: it holds what the flash held" "$held" "$(router sh -c 'md5sum </tmp/nvram.refused')"
    expect_status "$1: the owner's phrase can be read there" 0 \
        router grep -qx 'wifi_psk_pwd1=ownerphrase' /tmp/nvram.refused
}

step "a stored copy with a changed byte is refused and put aside"
router nvram commit >/dev/null
router sed -i 's/^wifi_ssid=MyHome$/wifi_ssid=MyHomE/' $flash
refused_boot "a changed byte"

step "a torn stored copy is refused and put aside"
router nvram set wifi_ssid=MyHome >/dev/null
router nvram set wifi_psk_pwd1=ownerphrase >/dev/null
router nvram commit >/dev/null
router sh -c "head -c \$((\$(wc -c <$flash) - 5)) $flash >/tmp/torn && cat /tmp/torn >$flash && rm /tmp/torn"
refused_boot "torn"
