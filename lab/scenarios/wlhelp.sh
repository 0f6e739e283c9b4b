# The Wi-Fi support library as an outside program uses it: /lab/bin/wlhelpcall, built against the
# library's public header only and run against the installed shared library, with the lab's driver
# (its answers are the files of /var/vendor/wifi/<interface>/), iwpriv and wlanconfig. The station
# table of both radios in both forms, ra0 first, without a radio in a bridged VLAN group or a radio
# whose driver fails; a WPS session on the 5 GHz radio written back to the configuration of an
# unconfigured router, and on a configured one only noted; a refused PIN, an overlap, credentials with
# a newline; the WPS UUID from ra0's MAC; the radios' EEPROM MAC written through iwpriv into the
# image; the association list with a leased station's address.

needs_applets_and_configuration

wifi=/var/vendor/wifi
call() { router /lab/bin/wlhelpcall "$@" 2>/dev/null; }
# result PREFIX ARGUMENT...: the result line of a call (the library prints its diagnostics around it).
result() {
    local prefix=$1
    shift
    call "$@" | grep "^$prefix "
}
wps() { router_faster 10 /lab/bin/wlhelpcall wps "$1" 2>/dev/null | grep '^wps '; }
driver_file() { router sh -c "cat >$wifi/$1/$2"; }
settings() { router nvram show | sort; }
volatile_store() { router cat /tmp/nvram.bcm | sort; }
since() { tail -n +$(($1 + 1)); }
# What the library ran through the runner (the boot's daemons run their own).
ran() { command_log wlhelpcall; }
cannot_show "a radio, a station's association or a WSC exchange: the driver's answers are files"

step "the stations of both radios, ra0 first, in the slot and the record form"
driver_file ra0 stations <<'EOF'
0 02:1a:b0:00:00:01 -45 -50 -60 120 0x8519 0x8519
EOF
driver_file rai0 stations <<'EOF'
0 de:ad:be:ef:00:01 -65 -70 -128 3600 0x2007 0x2007
1 de:ad:be:ef:00:02 -95 -90 -128 5 3 3
EOF
listing=$(call stations)
expect_eq "slots" "slot 02:1A:B0:00:00:01
slot DE:AD:BE:EF:00:01
slot DE:AD:BE:EF:00:02" "$(grep '^slot ' <<<"$listing")"
expect_eq "records: band, AP, MAC, RSSI, signal, TX and RX Mbps, seconds" \
    "station 0 0 02:1A:B0:00:00:01 -45 100 780 780 120
station 1 0 DE:AD:BE:EF:00:01 -65 63 54 54 3600
station 1 1 DE:AD:BE:EF:00:02 -95 0 11 11 5" "$(grep '^station ' <<<"$listing")"
expect_eq "wlanconfig lists the same stations" "02:1a:b0:00:00:01 de:ad:be:ef:00:01 de:ad:be:ef:00:02" \
    "$(router wlanconfig ath0 list sta | tail -n +2 | awk '{print $1}' | xargs)"

step "ra0 in a bridged VLAN group hides its stations"
vlan_settings=$(router nvram show | grep -E '^(vlan_enable|vlan_bridge_enable|vlan_tag_group)=')
router nvram set vlan_enable=1 >/dev/null
router nvram set vlan_bridge_enable=1 >/dev/null
router nvram set vlan_tag_group=1:0:iptv:100:0:00001000 >/dev/null
expect_eq "only rai0's stations" "slot DE:AD:BE:EF:00:01
slot DE:AD:BE:EF:00:02" "$(call stations | grep '^slot ')"
for key in vlan_enable vlan_bridge_enable vlan_tag_group; do router nvram unset "$key" >/dev/null; done
while read -r setting; do [ -z "$setting" ] || router nvram set "$setting" >/dev/null; done <<<"$vlan_settings"

step "a failing rai0 drops only its own stations"
router touch $wifi/rai0/fail
expect_eq "only ra0's station" "slot 02:1A:B0:00:00:01" "$(call stations | grep '^slot ')"
expect_eq "the record form ends after it" "station 0 0 02:1A:B0:00:00:01 -45 100 780 780 120" \
    "$(call stations | grep '^station ')"
router rm $wifi/rai0/fail

step "WPS on rai0 of an unconfigured router: statuses 1, 3, 12, 34 and a WPA2 credential"
router nvram set wps_config_state=0 >/dev/null
echo "1 3 12 34" | driver_file rai0 wsc_status
echo 2 | driver_file rai0 conf_state
echo Laptop | driver_file rai0 peer_name
driver_file rai0 wsc_profile <<'EOF'
QRVL-5G_home
0x20
0x8
lab-wps-passphrase-0123456789
1
02:ab:cd:ef:00:42
EOF
commands_before=$(ran | wc -l)
standins_before=$(standin_log | wc -l)
expect_eq "the loop's result and wps_proc_status" "wps 0 2" "$(wps 1)"
flash=$(router sh -c 'cat "$(sed -n "s/^mtd22=//p" /etc/vendor_files)"')
for pair in wifi_ssid1=QRVL-5G_home wifi_ssid=QRVL-5G_home-2.4G wifi_wep_on=3 wifi_wep_on1=3 \
    wifi_psk_pwd=lab-wps-passphrase-0123456789 wifi_psk_pwd1=lab-wps-passphrase-0123456789 wifi_def_key=2 \
    wifi_def_key1=2 wps_config_state=1 wps_config_state1=1 wps_state_change=1; do
    expect_match "nvram show: $pair" "^$pair\$" "$(router nvram show)"
    expect_match "committed: $pair" "^$pair\$" "$flash"
done
expect_eq "the commands: the 2.4 GHz radio restarted, both radios told the configured state" \
    "/sbin/rc wlan 24g restart
iwpriv ra0 set WscConfStatus=2
iwpriv rai0 set WscConfStatus=2" "$(ran | since "$commands_before")"
expect_match "the iwpriv stand-in ran for both" 'iwpriv rai0 set WscConfStatus=2' "$(standin_log | since "$standins_before")"
expect_match "rai0 keeps the setting" '^WscConfStatus=2$' "$(router cat $wifi/rai0/settings)"
expect_match "the peer's MAC" '^wps_sta_mac=02:AB:CD:EF:00:42$' "$(volatile_store)"
expect_match "the peer's name" '^wps_sta_devname=Laptop$' "$(volatile_store)"

step "a refused PIN gives 1, an overlap alone 8"
echo "3 33" | driver_file rai0 wsc_status
expect_eq "PIN refused" "wps -1 1" "$(wps 1)"
echo 265 | driver_file rai0 wsc_status
expect_eq "overlap" "wps -1 8" "$(wps 1)"

step "WPS on a configured router: only the three volatile keys change"
echo "3 34" | driver_file rai0 wsc_status
driver_file rai0 wsc_profile <<'EOF'
Neighbour
0x20
0x8
another-passphrase
1
02:ab:cd:ef:00:43
EOF
echo Phone | driver_file rai0 peer_name
settings_before=$(settings)
volatile_before=$(volatile_store)
commands_before=$(ran | wc -l)
expect_eq "success" "wps 0 2" "$(wps 1)"
expect_eq "the configuration is as it was" "$settings_before" "$(settings)"
expect_eq "the volatile keys that changed" "wps_proc_status=2
wps_sta_devname=Phone
wps_sta_mac=02:AB:CD:EF:00:43" "$(comm -13 <(echo "$volatile_before") <(volatile_store))"
expect_eq "nothing ran" "" "$(ran | since "$commands_before")"

step "credentials whose SSID holds a newline write nothing"
router nvram set wps_config_state=0 >/dev/null
echo "3 34" | driver_file rai0 wsc_status
driver_file rai0 wsc_profile <<'EOF'
home\nWPAPSK=injected
0x20
0x8
lab-wps-passphrase-0123456789
1
02:ab:cd:ef:00:44
EOF
settings_before=$(settings)
commands_before=$(ran | wc -l)
console_before=$(console_log | wc -l)
expect_eq "the session itself succeeded" "wps 0 2" "$(wps 1)"
expect_eq "the configuration is as it was" "$settings_before" "$(settings)"
expect_eq "nothing ran" "" "$(ran | since "$commands_before")"
expect_match "the console says why" 'control character; nothing is written' "$(console_log | since "$console_before")"

step "GenerateUUID: from ra0's MAC, set on both radios"
expect_eq "result" "uuid 0" "$(result uuid uuid)"
ra0_mac=$(router cat /sys/class/net/ra0/address)
asc=$(router nvram get wifi_wsc_uuid_asc)
hex=$(router nvram get wifi_wsc_uuid_hex)
expect_match "wifi_wsc_uuid_asc ends with ra0's MAC" "^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-${ra0_mac//:/}\$" "$asc"
expect_eq "wifi_wsc_uuid_hex is the same UUID" "${asc//-/}" "$hex"
# The boot's radio start made a UUID of its own before: the last two sets are this call's.
for radio in ra0 rai0; do
    expect_eq "$radio was given the text and the binary form" "text $asc
binary $hex" "$(router tail -n 2 $wifi/$radio/uuid_log)"
done

step "the EEPROM MAC of rai0 from wifi_mac1"
router nvram set wifi_mac1=00:11:22:33:44:55 >/dev/null
commands_before=$(ran | wc -l)
expect_eq "written" "mac 1" "$(result mac mac rai0 "$(router nvram get wifi_mac1)")"
expect_eq "the driver's commands" "/sbin/ifconfig rai0 up
/sbin/iwpriv rai0 e2p 4=1100
/sbin/iwpriv rai0 e2p 6=3322
/sbin/iwpriv rai0 e2p 8=5544" "$(ran | since "$commands_before")"
image() { router sh -c "dd if=\$(sed -n 's/^mtdblock16=//p' /etc/vendor_files) bs=1 skip=$1 count=$2 2>/dev/null | od -An -tx1" | xargs; }
expect_eq "image bytes 0x8004-0x8009" "00 11 22 33 44 55" "$(image $((0x8004)) 6)"
expect_eq "ra0's image is as the boot wrote it" "$(router cat /sys/class/net/ra0/address | tr : ' ')" "$(image 4 6)"
commands_before=$(ran | wc -l)
console_before=$(console_log | wc -l)
expect_eq "a second call writes nothing" "mac 0" "$(result mac mac rai0 00:11:22:33:44:55)"
expect_match "no update!" '^no update!$' "$(console_log | since "$console_before")"
expect_eq "a text that is not a MAC: nothing written" "mac 0" "$(result mac mac rai0 '00:11;reboot')"
expect_eq "nothing ran" "" "$(ran | since "$commands_before")"
expect_no_match "no restart asked" '^(/sbin/)?reboot' "$(standin_log)"

step "iwpriv as the radios' start runs it"
expect_status "an interface the router lacks" 255 router iwpriv ra5 set WscConfMode=0
expect_match "is no such device" 'ra5: No such device' "$(router iwpriv ra5 set WscConfMode=0 2>&1)"
router iwpriv rai0 set WscConfStatus=1
expect_eq "set keeps the last value of a key" "WscConfStatus=1" "$(router grep ^WscConfStatus= $wifi/rai0/settings)"
# A register the boot's radio start leaves alone (it sets the EDCCA register 82072218 of both).
router iwpriv ra0 mac 820722f0=E8AFC0E0
expect_match "mac REG prints the last value set" '^\[0x820722f0\]:E8AFC0E0$' "$(router iwpriv ra0 mac 820722f0)"
expect_match "of that radio only" '^\[0x820722f0\]:00000000$' "$(router iwpriv rai0 mac 820722f0)"

step "the association list: a leased station's address"
lan_group1
lan1_address=$(sed -n 's|^address=\([^/]*\)/.*|\1|p' "$LAB_RUN/lan1/lease")
expect_match "lan1 has a lease" '^192\.168\.1\.' "$lan1_address"
# The router's DHCP server writes its lease file on its own timer, a little after the lease.
lookup_gives() { [ "$(result address lease 02:1a:b0:00:00:01 | head -1)" = "address $1" ]; }
wait_until 30 "the lease lookup gives lan1's address" lookup_gives "$lan1_address"
expect_eq "the list, the last station first" "assoc 1 3
assoc de:ad:be:ef:00:02 0.0.0.0
assoc de:ad:be:ef:00:01 0.0.0.0
assoc 02:1a:b0:00:00:01 $lan1_address" "$(call assoc | grep '^assoc ')"
