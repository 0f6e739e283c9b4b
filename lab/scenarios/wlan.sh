# The radios as the start sequence, the schedule and the web interface run them: "rc wlan start"
# writes both driver profiles into the driver's place (mode 0600: they hold the keys), brings ra0,
# rai0 and their guest SSIDs up and, through its start script, into group1; a station on ra0 leases
# from the router's own DHCP server; "rc wlan stop" takes every radio interface down and out of the
# bridge (the main and guest SSIDs stay bridge ports while down); "24g restart" touches only the 2.4 GHz interfaces. rc list prints the driver's stations;
# rc wifi_isolation tells the isolation module the real interface indexes. A newline in an SSID
# adds no profile line, a command as the WAN interface name no script line.

needs_applets_and_configuration rc_wlan rc_lan rc_dhcpd
cannot_show "radio traffic, association, security or the driver taking its settings: the profiles are files no driver reads"
stop_monitors

src=$(cd "$(dirname "$LAB")/.." && pwd)
in_group1() { router test -e "/sys/class/net/group1/brif/$1"; }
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

step "two SSIDs a band, both guests on, WPA2 with a newline in the second 5 GHz SSID"
for setting in ssidn=2 wifi_btn_on=1 wifi_if_on=1 wifi_if_on1=1 wifi_if_on2=1 wifi_if_on12=1 \
    wifi_ssid=lab-home wifi_ssid2=lab-guest wifi_ssid1=lab-home-5 wifi_psk_pwd=lab-passphrase-24 \
    wifi_wep_on=3 wifi_wep_on1=3 wifi_region=Europe wifi_region1=Europe; do
    router nvram set "$setting" >/dev/null
done
# shellcheck disable=SC2016 # expanded by the router's shell
router sh -c 'nvram set wifi_ssid12="$(printf "guest\nRadioOn=0")"' >/dev/null
router nvram set 'wan_ifname=$(reboot)' >/dev/null

step "rc wlan stop takes every radio interface down"
router rc wlan stop >/dev/null 2>&1
wait_until 30 "ra0, ra1, rai0 and rai1 down" none_up ra0 ra1 rai0 rai1
expect_status "/tmp/wlan_uptime gone" 1 router test -e /tmp/wlan_uptime

step "rc wlan start: both profiles, the radios and their guests up and in group1"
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
expect_eq "the start script's joins" "$(printf '(sleep 10; brctl addif group1 %s) &\n' ra0 rai0 ra1 rai1)" \
    "$(router grep 'brctl addif' /var/ralink_ap_start.sh)"
wait_until 60 "ra0, rai0, ra1 and rai1 up and in group1" all_in_group1 ra0 rai0 ra1 rai1
expect_eq "a WAN interface name that is a command starts no UPnP daemon" "0" \
    "$(router grep -c -e miniupnpd_wsc -e reboot /var/ralink_ap_start.sh)"
expect_eq "and nothing ran reboot" "" "$(standin_log | grep -E '^[^ ]*reboot( |$)' || true)"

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

step "rc list prints the driver's stations"
router sh -c 'echo "0 02:1a:b0:00:00:01 -45 -50 -60 120 0x8519 0x8519" >/var/vendor/wifi/ra0/stations'
expect_eq "one station" "02:1A:B0:00:00:01" "$(router rc list 2>/dev/null)"

step "rc wifi_isolation start: ra0 isolated with its real index, group1's addresses"
router nvram set wifi_dot11_iso=1 >/dev/null
router nvram set wifi_allow_guest2=0 >/dev/null
# The boot's start told the module ra0's index before the station's veth took the tap's place.
router rc wifi_isolation stop >/dev/null 2>&1
router rc wifi_isolation start >/dev/null 2>&1
isolation=$(router cat /var/vendor/module/wifi_isolation 2>/dev/null)
expect_eq "ra0's index" "wifi_ifindex=$(router cat /sys/class/net/ra0/ifindex)" "$(grep '^wifi_ifindex=' <<<"$isolation")"
expect_eq "the guest line" "wifi_guest=0-1-$(router cat /sys/class/net/ra1/ifindex)-0-" \
    "$(grep '^wifi_guest=0-1-' <<<"$isolation")"
expect_eq "the LAN" "lan_ip=192.168.1.1 lan_netmask=255.255.255.0" "$(grep -E '^lan_(ip|netmask)=' <<<"$isolation" | xargs)"
router nvram set wifi_ap_mode=1 >/dev/null
router rc wifi_isolation start >/dev/null 2>&1
expect_status "AP mode unloads the module" 1 router test -e /var/vendor/module/wifi_isolation
router nvram set wifi_ap_mode=0 >/dev/null

step "rc wlan stop again: every radio interface down, the station cut off"
router rc wlan stop >/dev/null 2>&1
wait_until 30 "ra0, ra1, rai0 and rai1 down" none_up ra0 ra1 rai0 rai1
expect_status "the station no longer reaches the router" 1 on lan2 ping -c 1 -W 2 -I wl0 192.168.1.1
