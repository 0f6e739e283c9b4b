# The NAPT rule tools with the real iptables behind the NAPT library's stand-in: natrulesload rebuilds
# the table from the configuration (an entry added by hand before is gone, the local-service entries
# carry the LAN address of now), and an entry natrulecmd adds by hand lets the ISP host reach a LAN
# host's port until natrulecmd deletes it.

needs_applets_and_configuration rc_firewall rc_wan

step "a loaded configuration, group1 with lan1, WAN 1 up"
router_with_group1 || fail "cannot set up the router"
router nvram set lan_if=group1 >/dev/null
wait_until 60 "lan1 reaches the router" on lan1 ping -c 1 -W 1 192.168.1.1
router ip link set eth3 up
wan_ip=$(wan1_lease) || fail "no lease from the ISP"
router rc firewall init >/dev/null 2>&1
router rc wan up 1 >/dev/null 2>&1

mkdir -p "$LAB_RUN/lan1/www5000"
echo lan1 >"$LAB_RUN/lan1/www5000/index.html"
on lan1 sh -c 'busybox httpd -p 5000 -h "$1" </dev/null >/dev/null 2>&1' - "$LAB_RUN/lan1/www5000"
# What the ISP host gets from WAN port 5000 ("" when nothing answers).
from_wan_5000() { on isp curl -s -m 8 "http://$wan_ip:5000/"; }
fails() { ! "$@"; }
list() { printf '%s' "$*" | tr ':;' '\002\001'; }

step "natrulesload after the LAN moved to 192.168.5.1: the configured entries and no other"
router natrulecmd add pf:1:TCP:192.168.1.10:22:any:2222 >/dev/null
expect_match "the entry added by hand is in the table" '^cpm pf:1:TCP:192\.168\.1\.10:22:any:2222$' \
    "$(router cat /var/cnapt/table)"
for setting in lan_ipaddr=192.168.5.1 fw_remote=1 fw_remote_port=8443 http_server_wan_enable=1 \
    http_server_wan_port=8000 ftp_server_wan_enable=1 ftp_server_wan_port=2121 port_trigger_timeout=20 \
    "port_forward_rules=$(list '1:web:TCP:8080:80:192.168.1.10;0:off:UDP:9000:9000:192.168.1.11;1:short:TCP')" \
    "port_trigger_rules=$(list '1:chat:any:TCP:6000:UDP:7000-7010')"; do
    router nvram set "$setting" >/dev/null
done
router /usr/sbin/natrulesload >/dev/null 2>&1
expect_eq "the table holds exactly the configured forwards, trigger and local services" \
    "$(printf '%s\n' 'cpm pf:1:TCP:192.168.1.10:80:any:8080' 'cpm pf:0:UDP:192.168.1.11:9000:any:9000' \
        'cpm ls:1:TCP:0.0.0.1:8443-8443:0.0.0.1:8443-8443' 'cpm ls:1:TCP:192.168.5.1:8000-8000:any:8000-8000' \
        'cpm ls:1:TCP:192.168.5.1:21-21:any:2121-2121' 'cpt 1:TCP:any:6000-6000:UDP:7000-7010:20')" \
    "$(router cat /var/cnapt/table)"
expect_match "the forward record with too few fields is said to be skipped" \
    'forward record "1.short.TCP" has 3 of 6 fields, skipped' "$(console_log)"
expect_eq "the placeholder is stored in the volatile store" "remote_priv_ip=0.0.0.1" \
    "$(router grep '^remote_priv_ip=' /tmp/nvram.bcm)"
expect_match "the module's listing shows the forward" \
    'cpm-1: enable=1 priv=192\.168\.1\.10:80-80 pub=any:8080-8080 protocol=TCP' "$(router cat /var/vendor/proc/cnapt_serv)"

step "natrulecmd add and del of a forward that is not configured"
# The board's NAPT module passes the packets it translated; the lab's stand-in only renders the nat
# rule, so the filter's pass is given here, as the module would. Without the entry the packet is the
# router's own and goes nowhere.
router /usr/sbin/xtables-nft-multi iptables -I FORWARD -d 192.168.1.10 -p tcp --dport 5000 -j ACCEPT
cannot_show "the NAPT module's own pass of translated packets through the filter (the lab gives it by hand)"
expect_status "before it, WAN port 5000 reaches nothing" 0 fails from_wan_5000
router natrulecmd add pf:1:TCP:192.168.1.10:5000:any:5000 >/dev/null
expect_match "the entry is a nat rule" '-A CNAPT_ENTRIES -p tcp (-m tcp )?--dport 5000(:5000)? -j DNAT --to-destination 192\.168\.1\.10:5000' \
    "$(router /usr/sbin/xtables-nft-multi iptables -t nat -S CNAPT_ENTRIES)"
expect_eq "after the add the ISP reaches lan1's port 5000" "lan1" "$(from_wan_5000)"
router natrulecmd del pf:1:TCP:192.168.1.10:5000:any:5000 >/dev/null
wait_until 30 "after the del WAN port 5000 reaches nothing" fails from_wan_5000
expect_no_match "the entry is gone from the table" ':5000:' "$(router cat /var/cnapt/table)"

step "natrulecmd's usage"
expect_status "natrulecmd alone exits 255" 255 router natrulecmd
expect_eq "and prints its two lines" \
    "$(printf '%s\n' 'natrulecmd add/del rule' 'example: natrulecmd add pf:1:tcp:192.168.0.2:1000-2000:any:1000-2000')" \
    "$(router natrulecmd)"
