# The factory private-data tool on the test board's factory data (/etc/factory_data): its reads, a
# new region that the next factory restore follows, and MAC or model id values of another form that
# leave the factory data byte for byte as it was.

needs_applets_and_configuration rc_init

data=/etc/factory_data
cfg() { router nvram get "$1"; }
checksum() { router md5sum "$data"; }

step "reads"
expect_eq "the serial number" "$(router sed -n 's/^sn=//p' "$data")" "$(router factorycmd get sn)"
expect_eq "the region of the test board" "Current region is WW" "$(router factorycmd get region)"
expect_status "started by its full path it only shows its usage" 1 router /usr/sbin/factorycmd get sn

step "values of another form write nothing"
before=$(checksum)
for value in "mac 00:11:22:33:44:55" "mac 0011223344" "mac 00112233445Z" "model_id 3012" "model_id 0x30"; do
    # shellcheck disable=SC2086 # the item and its value are two words
    expect_status "factorycmd set $value is refused" 1 router factorycmd set $value
done
expect_match "the refusal says so" '^mac "00:11:22:33:44:55" refused, nothing written$' \
    "$(router factorycmd set mac 00:11:22:33:44:55)"
expect_eq "the factory data is as it was" "$before" "$(checksum)"

step "writes"
router factorycmd set mac 021BB00010FF >/dev/null
expect_match "a MAC of 12 hex digits is written" '^mac=02:1b:b0:00:10:ff$' "$(router cat "$data")"
expect_eq "tc_new 1 is refused" "assign tc fail, only allow 0 or 2" "$(router factorycmd set tc_new 1)"
expect_eq "tc_new 0 is taken" "assign tc OK" "$(router factorycmd set tc_new 0)"
expect_eq "and read back" "0" "$(router factorycmd get tc_new)"
router factorycmd set prod_date 201701021530 >/dev/null
expect_eq "the production date read back" "201701021530" "$(router factorycmd get prod_date)"
expect_match "no temporary file is left beside the data" '^factory_data(\.lock)?$' "$(router ls /etc | grep factory_data)"

step "set region RU, then a factory restore: the region's keys follow"
expect_match "the region is assigned" '^assign region success! please do factory default to make it work!$' \
    "$(router factorycmd set region RU)"
expect_eq "read back" "Current region is RU" "$(router factorycmd get region)"
expect_eq "before the restore the radios keep the worldwide region" "WW" "$(cfg wifi_region)"
router nvram set restore_default=1 >/dev/null
router nvram commit >/dev/null
router sh -c 'rm -rf /tmp/nvram /tmp/nvram.bcm /tmp/nv /tmp/bootup_finished
    for applet in rc_board_init rc_proc_init rc_init; do /usr/sbin/svcmux/$applet >/dev/null 2>&1; done'
expect_eq "the radios' region" "RU" "$(cfg wifi_region)"
expect_eq "the region's language" "Russian" "$(cfg flash_region_language)"
