# The media sharing services on two USB disks the router has mounted (lib/usb_disks.sh): AFP's Time
# Machine files and their announcement answered by Debian's avahi-daemon to a LAN client, the iTunes
# server's file with the factory password, Debian's minidlnad serving minidlna's file (lan1 finds it by
# SSDP and reads its name), its database moved to T once U leaves the kernel's list; a device name
# that would add a line to minidlna.conf is refused. Both disks are ext4 recorded as HFS+, which this
# kernel cannot mount.
source "$(dirname "$LAB")/lib/usb_disks.sh"

needs_applets_and_configuration rc_apple rc_iserver rc_mediaserver rc_usb_service

tools=$(cd "$(dirname "$LAB")" && pwd)/tools
lan_ip=192.168.1.1

step "group1 at 192.168.1.1 with lan1 on it; two disks mounted on U (sda) and T (sdb), then recorded as HFS+"
router_with_group1 || fail "cannot set up the router"
stop_monitors
plug_disk sda LAB0001 TM1 0
plug_disk sdb LAB0002 TM2 1
expect_status "init" 0 router rc usb_service init
expect_status "kmount sda" 0 router_faster 10 rc usb_service kmount sda Flash 0:0:0:0 1
expect_status "kmount sdb" 0 router_faster 10 rc usb_service kmount sdb Flash 1:0:0:0 1
expect_match "sda is mounted on U" "^/dev/sda /tmp/mnt/shares/U " "$(router cat /proc/mounts)"
expect_match "sdb is mounted on T" "^/dev/sdb /tmp/mnt/shares/T " "$(router cat /proc/mounts)"
router sh -c 'nvram set sd_share="$(nvram get sd_share | sed s/EXT4/HFSPLUS/g)"' >/dev/null
expect_eq "both records typed HFS+" 2 "$(router rc usb_service info | grep -c 'type=HFSPLUS$')"
wait_until 60 "lan1 reaches the router" on lan1 ping -c 1 -W 1 "$lan_ip"

step "AFP: the volume list and the Time Machine announcement"
router nvram set apple_server_enable=1 >/dev/null
router nvram set ip6_mode=disable >/dev/null
expect_status "rc apple start" 0 router rc apple start
expect_eq "AppleVolumes.default" "$(golden svcmux/apple/testdata/AppleVolumes.default)" \
    "$(router cat /etc/netatalk/AppleVolumes.default)"
mac=$(router cat /sys/class/net/eth2/address)
adisk=$(router cat /etc/avahi/services/adisk.service)
expect_eq "adisk.service" "$(golden svcmux/apple/testdata/adisk.service mac="$mac")" "$adisk"
expect_status "adisk.service is well-formed and valid for avahi" 0 \
    xmllint --noout --dtdvalid /usr/share/avahi/avahi-service.dtd - <<<"$adisk"
expect_match "afpd started on its file" "afpd -F /etc/netatalk/afpd.conf" "$(standin_log)"
expect_match "and the wake-on-LAN daemon" "wol_daemon" "$(standin_log)"
cannot_show "AFP volumes and HFS+: netatalk is not in Debian 12, and this kernel mounts no HFS+"
expect_eq "the Time Machine keys are reset" "0 0.0.0.0" \
    "$(router nvram get apple_timemachine_on) $(router nvram get apple_ip_addr)"

minidlna_runs() { [ "$(processes_named minidlna)" -gt 0 ]; }
# The location of the media server that answers lan1's SSDP search.
media_server_found() {
    on lan1 python3 "$tools/ssdp_search.py" "$lan1_ip" urn:schemas-upnp-org:device:MediaServer:1 | head -n 1 | grep .
}

# The disk records the responder gives lan1: the service's instance, then its TXT strings.
adisk_records() {
    local instance
    instance=$(on lan1 python3 "$tools/mdns_query.py" "$lan_ip" _adisk._tcp.local PTR |
        sed -n 's/^PTR _adisk\._tcp\.local //p' | head -n 1)
    [ -n "$instance" ] && on lan1 python3 "$tools/mdns_query.py" "$lan_ip" "$instance" TXT
}
wait_until 30 "avahi-daemon answers lan1's query for _adisk._tcp" adisk_records
records=$(adisk_records)
expect_match "the sys record with eth2's MAC" "^TXT .* sys=waMa=$mac,adVF=0x100\$" "$records"
expect_match "dk0 is U" "^TXT .* dk0=adVF=0xa1,adVN=Timemachine_U\$" "$records"
expect_match "dk1 is T" "^TXT .* dk1=adVF=0xa1,adVN=Timemachine_T\$" "$records"

step "the iTunes server: its file with the factory password, readable by root only"
router nvram set iserver_enable=1 >/dev/null
expect_status "rc iserver start" 0 router_faster 10 rc iserver start
product=$(router nvram get product_name)
expect_eq "forked-daapd.conf" \
    "$(golden svcmux/iserver/testdata/forked-daapd.conf password=fenlow name="$product" nickname="$product")" \
    "$(router cat /etc/forked-daapd.conf)"
expect_eq "mode 600" "600" "$(router stat -c %a /etc/forked-daapd.conf)"
expect_match "forked-daapd started" "forked-daapd -c /etc/forked-daapd.conf" "$(standin_log)"
expect_match "and found running" "forked-daapd ok" "$(console_log)"
cannot_show "the DAAP server itself: forked-daapd is not in Debian 12"

step "DLNA: minidlna on the first shared partition"
router nvram set media_server_enable=1 >/dev/null
router nvram set "device_name=Lab Media" >/dev/null
expect_status "rc mediaserver start" 0 router rc mediaserver start
expect_eq "minidlna.conf" "$(golden svcmux/mediaserver/testdata/minidlna.conf interface=group1 letter=U \
    name='Lab Media' tivo=yes)" "$(router cat /etc/minidlna.conf)"
# Debian's minidlnad logs to its package's /var/log/minidlna (the lab's router has the folder), the
# file names no log folder; without the folder it would end at once. The disk's mount already started
# it with the factory device name, and a start leaves a running server be: the restart gives the name.
expect_status "rc mediaserver restart" 0 router_faster 10 rc mediaserver restart
wait_until 30 "minidlna runs" minidlna_runs
lan1_ip=$(on lan1 ip -4 -o addr show eth0 | sed -n 's/.* inet \([0-9.]*\)\/.*/\1/p' | head -n 1)
wait_until 30 "lan1 finds the media server by SSDP" media_server_found
location=$(media_server_found)
expect_match "at the router's port 8200" "^http://$lan_ip:8200/" "$location"
expect_match "the friendly name from minidlna.conf" "<friendlyName>Lab Media</friendlyName>" \
    "$(on lan1 curl -s --max-time 10 "$location")"

step "a device name that would add a media_dir line is refused and nothing runs"
router nvram set "device_name=$(printf 'TV\nmedia_dir=/etc')" >/dev/null
expect_status "rc mediaserver restart" 0 router_faster 10 rc mediaserver restart
expect_no_match "no such line" '^media_dir=/etc$' "$(router cat /etc/minidlna.conf)"
expect_eq "no minidlna runs" 0 "$(processes_named minidlna)"
expect_match "the console says why" 'device_name "TV\?media_dir=/etc" refused' "$(console_log)"

step "U leaves the kernel's list: a restart moves the database to T"
router nvram set "device_name=Lab Media" >/dev/null
unplug_disk sda
expect_status "rc mediaserver restart" 0 router_faster 10 rc mediaserver restart
expect_match "db_dir on T" '^db_dir=/mnt/shares/T/\.Mervolune/$' "$(router cat /etc/minidlna.conf)"

step "AFP stops: its daemons and the responder end"
expect_status "rc apple stop" 0 router rc apple stop
wait_until 30 "avahi-daemon ended" prints 0 processes_named avahi-daemon
