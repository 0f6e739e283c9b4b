# The radios as the start sequence, the schedule and the web interface run them: "rc wlan start"
# writes both driver profiles into the driver's place (mode 0600: they hold the keys), brings ra0,
# rai0 and their guest SSIDs up and, through its start script, into group1; a station on ra0 leases
# from the router's own DHCP server; "rc wlan stop" takes every radio interface down and out of the
# bridge (the main and guest SSIDs stay bridge ports while down); "24g restart" touches only the 2.4 GHz interfaces. rc list prints the driver's stations;
# rc wifi_isolation tells the isolation module the real interface indexes. A newline in an SSID
# adds no profile line, a command as the WAN interface name no script line. The profiles are the unit
# tests' golden files; the LED stand-in's log shows the start's and the stop's LEDs, the iwpriv
# stand-in what the driver was told per interface, the EEPROM image the MAC written once. The Wi-Fi
# schedule turns a radio off and on, and its runs of rc wlan never overlap another's.

needs_applets_and_configuration rc_wlan rc_lan rc_dhcpd
cannot_show "radio traffic, association, security or the driver taking its settings: the profiles are files no driver reads"
stop_monitors

src=$(cd "$(dirname "$LAB")/.." && pwd)
in_group1() { router test -e "/sys/class/net/group1/brif/$1"; }
# What was logged after the first LINES lines: stand-in lines (command lines of led_app, rmmod ...)
standin_lines_after() { standin_log | tail -n +$(($1 + 1)); }
led_lines_after() { standin_lines_after "$1" | grep -E '^/[a-z/]*led_app ' || true; }
# The values iwpriv was told for an interface: "set" values and "mac" registers.
iwpriv_state() { router cat "/var/vendor/wifi/$1/settings" "/var/vendor/wifi/$1/mac_registers" 2>/dev/null | sort | xargs; }
# Six bytes of the radios' EEPROM image from OFFSET (decimal), as "xx:xx:xx:xx:xx:xx".
eeprom_mac() {
    router hexdump -s "$1" -n 6 -e '6/1 "%02x:"' /var/vendor/dev/mtdblock16 | sed 's/:$//'
}
# The rc_wlan runs in the command log after its first LINES lines, each as "begin"/"end": a full
# start begins by writing the 2.4 GHz profile and ends with band steering, a stop begins with the
# 802.1X daemons and ends with the WPS files (a restart is a stop, then a start, in one run).
radio_runs_after() {
    command_log rc_wlan | tail -n +$(($1 + 1)) | awk '
        $0 == "mkdir -p /etc/Wireless/RT2860" || $0 == "/usr/bin/killall rt2860apd " { print "begin" }
        $0 == "/sbin/killall bndstrg" || $0 == "/usr/bin/rm -rf /tmp/bcmupnp.pid" { print "end" }'
}
# Whether those runs followed each other: no run began before the one before it ended.
radio_runs_apart() { radio_runs_after "$1" | uniq -c | awk '$1 != 1 { bad = 1 } END { exit bad }'; }
radio_runs_ended_after() { radio_runs_after "$1" | grep -c end || true; }
schedule_lines() { router cat /var/log/messages 2>/dev/null | grep -o 'The wireless signal.*' || true; }
expect_golden() {
    local want
    want=$(golden "$2")
    if [ "$3" != "$want" ]; then
        echo "FAIL: $1"
        diff -u <(printf '%s\n' "$want") <(printf '%s\n' "$3") | head -40
        exit 1
    fi
    echo "ok: $1"
}
is_up() { router ip -o link show dev "$1" | grep -q '[<,]UP[,>]'; }
all_in_group1() {
    local ifname
    for ifname in "$@"; do in_group1 "$ifname" || return 1; done
}
none_up() {
    local ifname
    for ifname in "$@"; do ! is_up "$ifname" || return 1; done
}

step "LAN group 1 with its DHCP server; a station on ra0 (lan2 leaves its cable for the radio)"
lan_group1
# The board's driver makes ra0; here it is a veth to the station, the guest SSIDs are taps.
router ip link del ra0
link_router ra0 lan2 wl0
for ifname in ra1 rai1; do router ip tuntap add dev "$ifname" mode tap; done
on lan2 ip link set eth0 down
on lan2 ip link set wl0 up

step "two SSIDs a band, both guests on, WPA2 with a newline in the second 5 GHz SSID and a RADIUS key"
for setting in ssidn=2 wifi_btn_on=1 wifi_if_on=1 wifi_if_on1=1 wifi_if_on2=1 wifi_if_on12=1 \
    wifi_ssid=lab-home wifi_ssid2=lab-guest wifi_ssid1=lab-home-5 wifi_psk_pwd=lab-passphrase-24 \
    wifi_psk_pwd1=lab-passphrase-5 wifi_wep_on=3 wifi_wep_on1=3 wifi_region=Europe wifi_region1=Europe \
    wifi_dot11_mode1=9 wifi_channel1=44; do
    router nvram set "$setting" >/dev/null
done
# shellcheck disable=SC2016 # expanded by the router's shell
router sh -c 'nvram set wifi_ssid12="$(printf "guest\nRadioOn=0")"' >/dev/null
# shellcheck disable=SC2016 # expanded by the router's shell
router sh -c 'nvram set wifi_radius_login_key1="$(printf "lab\nRADIUS_Server=10.6.6.6")"' >/dev/null
router nvram set 'wan_ifname=$(reboot)' >/dev/null
# A new MAC for ra0, a command for rai0's: after a reboot (a fresh /tmp) the start writes the EEPROM once.
factory_rai0=$(eeprom_mac $((0x8004)))
router nvram set wifi_mac=02:1b:b0:00:20:01 >/dev/null
router nvram set 'wifi_mac1=$(reboot)' >/dev/null
router rm -f /tmp/wifi_mac_set

step "rc wlan stop takes every radio interface down"
router rc wlan stop >/dev/null 2>&1
wait_until 30 "ra0, ra1, rai0 and rai1 down" none_up ra0 ra1 rai0 rai1
expect_status "/tmp/wlan_uptime gone" 1 router test -e /tmp/wlan_uptime

step "rc wlan start: both profiles, the radios and their guests up and in group1"
standins=$(standin_log | wc -l)
router rc wlan start >/dev/null 2>&1
expect_status "/tmp/wlan_uptime written" 0 router test -s /tmp/wlan_uptime
for profile in /etc/Wireless/RT2860/RT2860.dat /etc/Wireless/iNIC/iNIC_ap.dat; do
    expect_eq "$profile: 305 lines, for the owner only" "305 600" \
        "$(router sh -c "wc -l <$profile; stat -c %a $profile" | xargs)"
done
profile24=$(router cat /etc/Wireless/RT2860/RT2860.dat)
profile5=$(router cat /etc/Wireless/iNIC/iNIC_ap.dat)
expect_eq "the 2.4 GHz SSIDs" "SSID1=lab-home SSID2=lab-guest" "$(grep -E '^SSID[12]=' <<<"$profile24" | xargs)"
expect_eq "the 5 GHz guest SSID with a newline is written as unset" "SSID1=lab-home-5 SSID2=" \
    "$(grep -E '^SSID[12]=' <<<"$profile5" | xargs)"
expect_eq "RadioOn once, from the profile's own line" "RadioOn=1" "$(grep '^RadioOn' <<<"$profile5")"
expect_golden "the 2.4 GHz profile is the unit tests' golden file" svcmux/wlan/testdata/profile_lab_24.dat "$profile24"
expect_golden "the 5 GHz profile is the unit tests' golden file" svcmux/wlan/testdata/profile_lab_5.dat "$profile5"
expect_golden "the start script is the unit tests' golden file" svcmux/wlan/testdata/start_script_lab.sh \
    "$(router cat /var/ralink_ap_start.sh)"
expect_eq "the EEPROM holds ra0's new MAC at 0x4" "02:1b:b0:00:20:01" "$(eeprom_mac 4)"
expect_eq "rai0's half keeps the factory's: the command was refused" "$factory_rai0" "$(eeprom_mac $((0x8004)))"
expect_eq "the driver reloaded once" "/sbin/rmmod mt_wifi|/sbin/insmod /lib/modules/$(router uname -r)/kernel/drivers/net/wireless/mt_wifi_ap/mt_wifi.ko" \
    "$(standin_lines_after "$standins" | grep -E '^/sbin/(rmmod|insmod) .*mt_wifi' | paste -sd'|')"
expect_eq "the LEDs: the radios (40, 41, 42), Wi-Fi (44), WPS (45)" \
    "$(printf '%s\n' '/bin/led_app setval guest_led_replace 0' '/bin/led_app on 40' '/bin/led_app on 41' \
        '/bin/led_app on 40' '/bin/led_app on 42' '/bin/led_app on 44' '/usr/sbin/led_app on 45')" \
    "$(led_lines_after "$standins")"
expect_eq "iwpriv told ra0 the WPS mode and the EDCCA register of Europe" \
    "82072218=E8AFC3A0 WscConfMode=6 WscSetupLock=0" "$(iwpriv_state ra0)"
expect_eq "and rai0 its own" "82072218=E8AFC240 WscConfMode=6 WscSetupLock=0" "$(iwpriv_state rai0)"
expect_eq "the start script's joins" "$(printf '(sleep 10; brctl addif group1 %s) &\n' ra0 rai0 ra1 rai1)" \
    "$(router grep 'brctl addif' /var/ralink_ap_start.sh)"
wait_until 60 "ra0, rai0, ra1 and rai1 up and in group1" all_in_group1 ra0 rai0 ra1 rai1
expect_eq "a WAN interface name that is a command starts no UPnP daemon" "0" \
    "$(router grep -c -e miniupnpd_wsc -e reboot /var/ralink_ap_start.sh)"
expect_eq "and nothing ran reboot" "" "$(standin_log | grep -E '^[^ ]*reboot( |$)' || true)"
router nvram set wifi_mac1=02:1b:b0:00:10:ff >/dev/null

step "the station leases from the router's DHCP server through ra0 and reaches the router"
rm -f "$LAB_RUN/lan2/lease"
on lan2 env LAB_HOST_DIR="$LAB_RUN/lan2" busybox udhcpc -n -q -i wl0 -t 10 -T 2 -s "$src/lab/hosts/udhcpc.script" \
    >/dev/null 2>&1
expect_match "a lease of group 1's pool" 'address=192\.168\.1\.1[0-4][0-9]/' "$(cat "$LAB_RUN/lan2/lease" 2>/dev/null)"
expect_status "the station pings the router" 0 on lan2 ping -c 1 -W 5 -I wl0 192.168.1.1

step "a second start reloads no driver"
before=$(command_log rc_wlan | wc -l)
router rc wlan start >/dev/null 2>&1
expect_eq "no rmmod or insmod" "" "$(command_log rc_wlan | tail -n +$((before + 1)) | grep -E 'mt_wifi' || true)"

step "rc wlan 24g restart touches only the 2.4 GHz interfaces"
before=$(command_log rc_wlan | wc -l)
router rc wlan 24g restart >/dev/null 2>&1
expect_eq "no ifconfig of a 5 GHz interface" "" \
    "$(command_log rc_wlan | tail -n +$((before + 1)) | grep -E 'ifconfig (rai|wdsi|apclii)' || true)"
expect_status "rai0 stayed up" 0 is_up rai0

step "the Wi-Fi button off: the profiles are written, no radio comes up"
router nvram set wifi_btn_on=0 >/dev/null
standins=$(standin_log | wc -l)
router rm -f /etc/Wireless/RT2860/RT2860.dat /etc/Wireless/iNIC/iNIC_ap.dat
router rc wlan restart >/dev/null 2>&1
expect_status "both profiles written" 0 router test -s /etc/Wireless/RT2860/RT2860.dat -a -s /etc/Wireless/iNIC/iNIC_ap.dat
wait_until 30 "ra0, ra1, rai0 and rai1 down" none_up ra0 ra1 rai0 rai1
expect_eq "the stop's LEDs off, then Wi-Fi's (44)" \
    "$(printf '%s\n' '/bin/led_app off 40' '/bin/led_app off 41' '/bin/led_app off 42' '/bin/led_app off 45' \
        '/usr/sbin/led_app off 45' '/bin/led_app off 44')" \
    "$(led_lines_after "$standins")"
router nvram set wifi_btn_on=1 >/dev/null
router rc wlan start >/dev/null 2>&1
wait_until 60 "ra0, rai0, ra1 and rai1 up and in group1 again" all_in_group1 ra0 rai0 ra1 rai1

step "the schedule turns the 2.4 GHz radio off and on"
pidof_syslogd=$(router pidof syslogd || true)
[ -n "$pidof_syslogd" ] || router rc syslogd start >/dev/null 2>&1
runs=$(command_log rc_wlan | wc -l)
router rc wifi_sched stop >/dev/null 2>&1
wait_until_eq 60 "the schedule's stop and its start in the background ended" 2 radio_runs_ended_after "$runs"
expect_status "ra0 and ra1 down" 0 none_up ra0 ra1
expect_status "rai0 up" 0 is_up rai0
expect_status "rai1 up" 0 is_up rai1
wait_until 60 "rai0 and rai1 in group1" all_in_group1 rai0 rai1
expect_eq "the switch reads 0, not committed" "0" "$(router nvram get wifi_if_on)"
expect_eq "iwpriv: ra0 out of WPS" "82072218=E8AFC3A0 WscConfMode=0 WscSetupLock=0" \
    "$(iwpriv_state ra0)"
expect_eq "rai0 still in it" "82072218=E8AFC240 WscConfMode=6 WscSetupLock=0" "$(iwpriv_state rai0)"
router rc wifi_sched stop >/dev/null 2>&1
router rc wifi_sched start >/dev/null 2>&1
wait_until_eq 60 "the schedule's restart in the background ended" 4 radio_runs_ended_after "$runs"
wait_until 60 "ra0 and ra1 up and in group1 again" all_in_group1 ra0 ra1
expect_eq "iwpriv: ra0 in WPS again" "82072218=E8AFC3A0 WscConfMode=6 WscSetupLock=0" \
    "$(iwpriv_state ra0)"

step "the schedule's 5 GHz restart and rc wlan restart at once: the runs wait for each other"
router rc wlan restart >/dev/null 2>&1 &
restart=$!
router rc wifi_sched restart5g >/dev/null 2>&1
wait "$restart"
wait_until_eq 120 "every run ended" 10 radio_runs_ended_after "$runs"
# The schedule's stop (a stop, a start), its start (a restart: a stop and a start), the restart beside
# the schedule's 5 GHz turn (a stop, a start, a restart): ten each.
expect_eq "ten runs began and ten ended" "10 10" \
    "$(radio_runs_after "$runs" | sort | uniq -c | awk '{ print $1 }' | xargs)"
expect_status "no run began before the one before it ended" 0 radio_runs_apart "$runs"
wait_until 60 "all four up and in group1" all_in_group1 ra0 rai0 ra1 rai1
expect_eq "both switches on" "1 1" "$(router nvram get wifi_if_on) $(router nvram get wifi_if_on1)"
wait_until_eq 30 "the schedule's log lines in order, the repeated stop none" \
    "$(printf '%s\n' 'The wireless signal(2.4GHz b/g/n) is OFF' 'The wireless signal(2.4GHz b/g/n) is ON' \
        'The wireless signal(5GHz a/n/ac) is OFF' 'The wireless signal(5GHz a/n/ac) is ON')" schedule_lines

step "rc list prints the driver's stations"
router sh -c 'echo "0 02:1a:b0:00:00:01 -45 -50 -60 120 0x8519 0x8519" >/var/vendor/wifi/ra0/stations'
expect_eq "one station" "02:1A:B0:00:00:01" "$(router rc list 2>/dev/null)"

step "rc wifi_isolation start: ra0 isolated with its real index, group1's addresses"
router nvram set wifi_dot11_iso=1 >/dev/null
router nvram set wifi_allow_guest2=0 >/dev/null
router nvram set 'wifi_allow_guest12=$(reboot)-1' >/dev/null
# group1's IPv6 addresses, the kernel making none of its own.
router sh -c 'echo 1 >/proc/sys/net/ipv6/conf/group1/addr_gen_mode; echo 0 >/proc/sys/net/ipv6/conf/group1/disable_ipv6'
router ip -6 addr flush dev group1
router ip -6 addr add fe80::1/64 dev group1 nodad
router ip -6 addr add fd00:1::1/64 dev group1 nodad
# The boot's start told the module ra0's index before the station's veth took the tap's place.
router rc wifi_isolation stop >/dev/null 2>&1
router rc wifi_isolation start >/dev/null 2>&1
isolation=$(router cat /var/vendor/module/wifi_isolation 2>/dev/null)
expect_eq "ra0's index" "wifi_ifindex=$(router cat /sys/class/net/ra0/ifindex)" "$(grep '^wifi_ifindex=' <<<"$isolation")"
expect_eq "the guest line" "wifi_guest=0-1-$(router cat /sys/class/net/ra1/ifindex)-0-" \
    "$(grep '^wifi_guest=0-1-' <<<"$isolation")"
expect_eq "the LAN" "lan_ip=192.168.1.1 lan_netmask=255.255.255.0" "$(grep -E '^lan_(ip|netmask)=' <<<"$isolation" | xargs)"
expect_eq "group1's IPv6 addresses" "v6_local_ip=fe80::1 v6_global_ip=fd00:1::1" \
    "$(grep -E '^v6_(local|global)_ip=' <<<"$isolation" | xargs)"
expect_eq "a 5 GHz guest switch with '-' in it: no line of its own" "" "$(grep '^wifi_guest=1-1-' <<<"$isolation" || true)"
expect_eq "and nothing ran reboot" "" "$(standin_log | grep -E '^[^ ]*reboot( |$)' || true)"
router nvram set wifi_ap_mode=1 >/dev/null
router rc wifi_isolation start >/dev/null 2>&1
expect_status "AP mode unloads the module" 1 router test -e /var/vendor/module/wifi_isolation
router nvram set wifi_ap_mode=0 >/dev/null

step "rc wlan stop again: every radio interface down, the station cut off"
router rc wlan stop >/dev/null 2>&1
wait_until 30 "ra0, ra1, rai0 and rai1 down" none_up ra0 ra1 rai0 rai1
expect_status "the station no longer reaches the router" 1 on lan2 ping -c 1 -W 2 -I wl0 192.168.1.1
