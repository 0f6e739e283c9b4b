# The board's two radios as the lab has them. The factory gave them the board's MAC and the next one
# (the boot plans wifi_mac and wifi_mac1 the same way); the driver reads them from the radios' EEPROM
# image and names ra0 and rai0 after them. The lab has no driver: the stand-in answers its requests
# from a folder of files, one sub-folder per interface (platform/wifidrv/driver_files.h).

LAB_RADIOS=(ra0 rai0)
LAB_RADIO_CHIPS=(7603 7612)

# radio_mac ROOT BAND: the factory MAC plus BAND, as "xx:xx:xx:xx:xx:xx".
radio_mac() {
    local mac
    mac=$(sed -n 's/^mac=//p' "$1/etc/factory_data")
    printf '%012x' $((0x${mac//:/} + $2)) | sed 's/../&:/g; s/:$//'
}

# vendor_entry ROOT NAME: the path /etc/vendor_files gives the entry.
vendor_entry() { sed -n "s|^$2=||p" "$1/etc/vendor_files"; }

# put_bytes FILE OFFSET HEX...: the bytes written over the file's own at the offset.
put_bytes() {
    local file=$1 offset=$2 escaped=""
    shift 2
    local byte
    for byte in "$@"; do escaped+="\\x$byte"; done
    printf '%b' "$escaped" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

# radio_files ROOT: the EEPROM image (64 KiB of erased flash, each radio's half beginning with its
# chip id, little-endian, and its MAC at byte 4) and the driver's folder with a radio that has no
# station, no WPS session and an unconfigured WPS state.
radio_files() {
    local root=$1 image driver band base chip pin dir
    image=$root$(vendor_entry "$root" mtdblock16)
    driver=$root$(vendor_entry "$root" wifi_driver)
    pin=$(sed -n 's/^pin=//p' "$root/etc/factory_data")
    head -c 65536 /dev/zero | tr '\0' '\377' >"$image"
    for band in 0 1; do
        base=$((band * 0x8000))
        chip=${LAB_RADIO_CHIPS[$band]}
        put_bytes "$image" "$base" "${chip:2:2}" "${chip:0:2}"
        # shellcheck disable=SC2046 # one word per byte
        put_bytes "$image" $((base + 4)) $(radio_mac "$root" "$band" | tr : ' ')
        dir=$driver/${LAB_RADIOS[$band]}
        mkdir -p "$dir"
        : >"$dir/stations"
        echo 1 >"$dir/wsc_status"
        echo 1 >"$dir/conf_state"
        echo 0 >"$dir/setup_lock"
        echo 1 >"$dir/recom_width"
        echo "$pin" >"$dir/ap_pin"
        echo "lab $chip" >"$dir/version"
    done
}
