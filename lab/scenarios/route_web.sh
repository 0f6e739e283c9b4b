# Static routes, RIP's configuration and the web server. A route of the LAN list goes into group 1's
# table and carries lan1's traffic to a network behind lan2 until `rc route stop`; frr's own checks
# read the zebra and ripd files we write; the web server serves the LAN, and HTTPS on the
# remote-management port until `rc httpd remote stop` ends that instance alone.

for applet in rc_lan rc_dhcpd rc_route rc_ripd rc_httpd; do
    not_built_yet "$applet" && skip "$applet is not built into the service controller yet"
done

# lan1 gets the router's page at the URL (HTTPS with the lab's own certificate).
page_shows() { on lan1 curl -s -k -m 2 "$1" | grep -q 'lab router web interface'; }
page_gone() { ! on lan1 curl -s -k -m 2 "$1" >/dev/null; }

step "a loaded configuration, LAN group 1 at 192.168.1.1 with its DHCP server"
lan_group1 product_name=QR9000
lan2_ip=$(sed -n 's|^address=\(.*\)/.*|\1|p' "$LAB_RUN/lan2/lease")

step "a static route to 10.9.9.0/24 via lan2, which holds 10.9.9.1"
on lan2 ip addr add 10.9.9.1/32 dev lo
router sh -c "nvram set rt_static_route=\"\$(printf 'lab\\00210.9.9.0\\002255.255.255.0\\002$lan2_ip\\0021\\0021\\0021\\001')\"" >/dev/null
router rc route start >/dev/null 2>&1
expect_match "table 101 holds the route" "^10\\.9\\.9\\.0/24 via ${lan2_ip//./\\.} dev group1 metric 1" \
    "$(router ip route show table 101)"
expect_eq "the private route is listed for RIP" "10.9.9.0/24 1 $lan2_ip" "$(router cat /tmp/sroute)"
expect_status "lan1 pings 10.9.9.1 through the route" 0 on lan1 ping -c 1 -W 2 10.9.9.1
router rc route stop >/dev/null 2>&1
expect_status "not after rc route stop" 1 on lan1 ping -c 1 -W 2 10.9.9.1

step "RIP version 2 on group 1: frr checks the files we write"
for setting in rt_rip_version=2M rt_rip_direction=b fw_nat=1 rip_vty_password=zelmo; do
    router nvram set "$setting" >/dev/null
done
router rc route start >/dev/null 2>&1
router rc ripd create >/dev/null 2>&1
# The WAN is not up here, so only the LAN side runs RIP.
expect_eq "/etc/zebra.conf" "$(golden svcmux/ripd/testdata/zebra.conf password=zelmo lan=group1 wan=WAN |
    sed '/^interface WAN$/,+1d')" "$(router cat /etc/zebra.conf)"
expect_eq "both files are root's only" "600 600" "$(router stat -c %a /etc/zebra.conf /etc/ripd.conf | tr '\n' ' ' | sed 's/ $//')"
# frr's daemons need capabilities the lab's router never gets; their dry run (-C) reads our files in
# namespaces of its own on the machine, with a private /run/frr.
frr_check() {
    cp "$LAB_RUN/root/etc/$2" "$LAB_RUN/frr-$2" && chmod 644 "$LAB_RUN/frr-$2"
    unshare --mount --net --propagation private sh -c \
        'mount -t tmpfs lab-frr /run/frr && chown frr:frr /run/frr && exec "$0" -C -f "$1"' \
        "/usr/lib/frr/$1" "$LAB_RUN/frr-$2" 2>&1 | sed 's/^[0-9/]* [0-9:]* //'
}
zebra_check=$(frr_check zebra zebra.conf)
expect_no_match "zebra -C takes /etc/zebra.conf" 'No such command|Error' "$zebra_check"
ripd_check=$(frr_check ripd ripd.conf)
expect_eq "ripd -C refuses only the board's lines" "$(printf '%s\n' 'interface table 101' \
    '	ip rip send version 2M' '	multicast')" "$(sed -n 's/.*No such command on config line [0-9]*: //p' <<<"$ripd_check")"
cannot_show "RIP exchanging routes: frr's daemons need capabilities the lab's router does not get"

step "the web server: the LAN page, and HTTPS on the remote-management port"
lab_certificate
router nvram set fw_remote=1 >/dev/null
router sh -c 'nvram set product_name="a|w /tmp/x|<b>"' >/dev/null
router rc httpd start >/dev/null 2>&1
router rc httpd remote start >/dev/null 2>&1
wait_until 10 "lan1 gets the router's page" page_shows http://192.168.1.1/index.htm
wait_until 10 "HTTPS on 8443 answers" page_shows https://192.168.1.1:8443/index.htm
expect_eq "the product name is plain text of the block page" \
    "<html><head><title>a|w /tmp/x|&lt;b&gt;</title></head><body>This site is blocked by your a|w /tmp/x|&lt;b&gt;.</body></html>" \
    "$(router cat /etc/block.htm)"
expect_status "and wrote no file" 1 router test -e /tmp/x
expect_eq "remotemg_port" "8443" "$(router nv get http remotemg_port 0)"
expect_status "rc httpd remote stop finds the instance" 0 router /usr/sbin/svcmux/rc_httpd remote stop
wait_until 10 "HTTPS on 8443 is gone" page_gone https://192.168.1.1:8443/index.htm
expect_status "the LAN page still answers" 0 page_shows http://192.168.1.1/index.htm

step "how long lan1 loses the web page during rc httpd restart (measured, not asserted)"
on lan1 sh -c 'end=$(($(date +%s) + 20)); : >/tmp/lab-httpd-probe;
    while [ $(date +%s) -lt $end ]; do
        if curl -s -m 1 -o /dev/null http://192.168.1.1/index.htm; then echo "$(date +%s.%N) up"; else echo "$(date +%s.%N) down"; fi
        sleep 0.05
    done' >"$LAB_RUN/httpd-probe" 2>/dev/null &
probe=$!
# The probe's lines after its first LINES show the page.
probe_up_after() { tail -n +$(($1 + 1)) "$LAB_RUN/httpd-probe" | grep -q ' up$'; }
wait_until 20 "the probe sees the page before the restart" probe_up_after 0
router rc httpd restart >/dev/null 2>&1
wait_until 10 "the LAN page is back" page_shows http://192.168.1.1/index.htm
wait_until 20 "the probe sees the page again" probe_up_after "$(wc -l <"$LAB_RUN/httpd-probe")"
kill "$probe" 2>/dev/null
wait "$probe" 2>/dev/null
awk '$2 == "down" { if (!start) start = $1; last = $1 } END {
    if (start) printf "measured: lan1 without the web page for about %.2f s\n", last - start + 0.05;
    else print "measured: no probe saw the page missing" }' "$LAB_RUN/httpd-probe"
