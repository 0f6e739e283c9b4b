# The NTP client and dynamic DNS against servers on the ISP side: the ISP runs chronyd (serving time,
# its clock untouched), a DNS server (dnsmasq) and a dyndns-style update endpoint (busybox httpd with
# a CGI, the account checked by httpd). "rc ntp start" starts the client, which asks the ISP's
# chronyd and runs "rc ntp up": the hook mends a DDNS update time written while the clock was unset
# and restarts the scheduler. "rc wan up 1" with a dyndns account runs the client with the
# configuration we wrote; the ISP's DNS then gives the WAN address for the name, and the update is
# recorded, committed and in the crontab's daily line; the account reaches the client in its 0600
# configuration file, never on a command line. A run not due starts no client; a refused
# account (status 14) stops the other providers but not the maker's client. A hostile NTP server
# name reaches the client as one word.

isp=$LAB_RUN/isp

step "the ISP's time, name and update servers"
mkdir -p "$isp/ddns/cgi-bin"
cat >"$isp/chrony.conf" <<CONF
allow all
local stratum 8
cmdport 0
bindcmdaddress /
bindaddress 100.64.0.1
pidfile $isp/chronyd.pid
driftfile $isp/chrony.drift
CONF
on isp chronyd -x -u root -f "$isp/chrony.conf" >>"$isp/chronyd.log" 2>&1 || fail "chronyd did not start"
: >"$isp/ddns.hosts"
# The ISP's own DNS server gives way to one that also answers the dynamic names. The old one is found
# by its command line (its pid file can lag its start) and may hold the port a moment after it was
# told to end: the new one is started until it binds.
dns_with_dynamic_names() {
    on isp pkill -f -- "--pid-file=$isp/dnsmasq.pid"
    on isp dnsmasq --conf-file=/dev/null --no-resolv --no-hosts --addn-hosts="$isp/ddns.hosts" \
        --listen-address=100.64.0.1 --bind-interfaces --user=root --group=root --pid-file="$isp/dnsmasq.pid"
}
wait_until 20 "the ISP's DNS server answers the dynamic names too" dns_with_dynamic_names
echo "/cgi-bin:labuser:labpass" >"$isp/ddns/httpd.conf"
cat >"$isp/ddns/cgi-bin/update" <<CGI
#!/bin/sh
# The dyndns update protocol: the name and its address in the query; httpd checked the account.
host=\$(echo "\$QUERY_STRING" | sed -n 's/.*hostname=\([A-Za-z0-9.-]*\).*/\1/p')
ip=\$(echo "\$QUERY_STRING" | sed -n 's/.*myip=\([0-9.]*\).*/\1/p')
printf 'Content-Type: text/plain\r\n\r\n'
if [ -n "\$host" ] && [ -n "\$ip" ]; then
    echo "\$ip \$host" >"$isp/ddns.hosts"
    echo "\$QUERY_STRING" >>"$isp/ddns.updates"
    kill -HUP "\$(cat "$isp/dnsmasq.pid")"
    echo "good \$ip"
else
    echo "notfqdn"
fi
CGI
chmod +x "$isp/ddns/cgi-bin/update"
on isp sh -c 'busybox httpd -f -p 100.64.0.1:8245 -h "$1/ddns" -c "$1/ddns/httpd.conf" >>"$1/ddns-httpd.log" 2>&1 </dev/null &' \
    - "$isp"

step "a loaded configuration and WAN 1 up"
# The boot started the NTP client before the ISP was reachable: it goes, so that what follows is
# the scenario's own client.
router rc ntp stop >/dev/null 2>&1
wait_until 10 "the boot's NTP client has ended" sh -c '! "$1" exec --name "$2" -- pidof quorvel_ntp >/dev/null' - "$LAB" "$LAB_NAME"
if ! router test -e /tmp/nvram; then
    not_built_yet rc_init || fail "rc_init ran but left no /tmp/nvram"
    router /bin/cp /etc/default /tmp/nvram || fail "cannot restore /etc/default"
fi
for setting in wan_mode=dhcpc wan_enable=1 wan_mtu=1500 default_wan=1 wan_ifname=eth3 wifi_ap_mode=0 \
    ntp_custom=1 ntp_server=100.64.0.1 product_name=RX1 fw_time_zone=+7 time_zone=UTC0 time_daylight=0; do
    router nvram set "$setting" >/dev/null
done
router nv set wan wanif_ 1 eth3
router nv set wan wan_mode_ 1 dhcpc
router ip link set eth3 up
router mkdir -p /run /var/spool/cron/crontabs
wan_ip=$(wan1_lease) || fail "no lease from the ISP"

step "NTP: the client asks the ISP's chronyd and runs the up hook"
router nv set wan uptime_ 1 100
router nvram set ddns_service_provider=noipdns >/dev/null
router nvram set ddns_cache=192.0.2.7:0:3 >/dev/null
router sh -c 'echo 100 >/tmp/ddns_up_time'
commands_before=$(wc -l <"$LAB_RUN/root/lab/log/commands")
router rc ntp start
expect_eq "the start marker" "" "$(router cat /tmp/ntp_start)"
wait_until 30 "the client got the time from 100.64.0.1" \
    sh -c "grep -q '^# quorvel_ntp: time from 100.64.0.1: [0-9]' '$LAB_RUN/root/lab/log/standins'"
wait_until 20 "the up hook ran to its end" \
    sh -c "tail -n +$((commands_before + 1)) '$LAB_RUN/root/lab/log/commands' | grep -q '^rc_ntp: /sbin/pot wan_up$'"
cache=$(router nvram get ddns_cache)
expect_match "the update time is mended from the uptime" '^192\.0\.2\.7:[1-9][0-9]{9}:3$' "$cache"
mended=${cache#*:}
expect_eq "and written to /tmp/ddns.cache" "${mended%:*},192.0.2.7" "$(router cat /tmp/ddns.cache)"
expect_match "the hook restarted the scheduler" '^/usr/sbin/svcmux/rc_schedule restart$' "$(command_log rc_ntp)"
expect_match "the table has the daily DDNS refresh" 'root /usr/sbin/rc ddns start$' "$(router cat /etc/crontab)"
router rc ntp stop
wait_until 10 "no client after the stop" sh -c '! "$1" exec --name "$2" -- pidof quorvel_ntp >/dev/null' - "$LAB" "$LAB_NAME"
expect_status "no start marker after the stop" 1 router test -e /tmp/ntp_start

step "a hostile NTP server name reaches the client as one word"
router nvram set "ntp_server=a;reboot" >/dev/null
router rc ntp start
expect_match "one argument" "^/usr/sbin/quorvel_ntp -h 'a;reboot'$" "$(standin_log)"
expect_no_match "nothing else ran" '^(/sbin/)?reboot' "$(standin_log)"
router rc ntp stop
router nvram set ntp_server=100.64.0.1 >/dev/null

step "DDNS: rc wan up 1 with a dyndns account"
for setting in ddns_enable=1 ddns_service_provider=dyndns ddns_user_name=labuser ddns_password=labpass \
    ddns_host_name=home.dyndns.lab ddns_cache= ddns_wan_mode=dhcpc; do
    router nvram set "$setting" >/dev/null
done
router rm -f /tmp/ddns_update.log /tmp/ddns.cache
# The uptime file as the boot's "rc ddns init" leaves it: the table then takes the time of ddns_cache.
router sh -c 'echo 0 >/tmp/ddns_up_time'
router rc wan up 1 >/dev/null 2>&1
wait_until 20 "the client's update was recorded" sh -c "[ -n \"\$('$LAB' exec --name '$LAB_NAME' -- nvram get ddns_cache)\" ]"
expect_match "the client ran with our configuration" \
    "^/usr/sbin/ez-ipupdate -S dyndns -c /etc/ez-ipupdate.conf -h home.dyndns.lab -i eth3 -A 'Quorvel - RX1' -b /tmp/ddns.cache -M 2419200$" \
    "$(standin_log)"
# The client reads the account from its configuration file, which only root may read: no command
# line (the process list, the lab's trace of command lines), console, log or stand-in line has it.
expect_eq "the account is in the client's configuration" "$(printf 'user=labuser\001labpass')" \
    "$(router cat /etc/ez-ipupdate.conf)"
expect_eq "which only root may read" 600 "$(router stat -c %a /etc/ez-ipupdate.conf)"
expect_no_match "the password is on no command line, console, log or stand-in line" 'labpass' \
    "$(command_log; standin_log; console_log; router cat /var/log/messages 2>/dev/null)"
expect_eq "the ISP's DNS gives the WAN address for the name" "$wan_ip" \
    "$(router nslookup home.dyndns.lab 100.64.0.1 | awk '/^Address/ { a = $NF } END { print a }')"
cache=$(router nvram get ddns_cache)
expect_match "ddns_cache holds the address, the time and 3" "^$wan_ip:[1-9][0-9]{9}:3$" "$cache"
expect_match "the flash copy holds it" "^ddns_cache=$cache$" "$(router cat /var/vendor/dev/mtd22)"
time=${cache#*:}
time=${time%:*}
line="$((10#$(date -u -d "@$time" +%M))) $((10#$(date -u -d "@$time" +%H))) * * * root /usr/sbin/rc ddns start"
expect_match "the crontab's daily line has that time" "^$(sed 's/[*]/\\*/g' <<<"$line")$" "$(router cat /etc/crontab)"

step "a run not due starts no client; a new address updates"
updates=$(grep -c . "$isp/ddns.updates")
router rc ddns start >/dev/null 2>&1
expect_eq "no update" "$updates" "$(grep -c . "$isp/ddns.updates")"
router nvram set ddns_cache="192.0.2.9:${cache#*:}" >/dev/null
router rm -f /tmp/ddns_update.log
router rc ddns start >/dev/null 2>&1
wait_until 20 "a new address updates" sh -c "[ \$(grep -c . '$isp/ddns.updates') -gt $updates ]"

step "status 14 stops the other providers, not the maker's"
router sh -c 'echo 14 >/tmp/ddns_update.log'
router nvram set wan_mode=pppoe >/dev/null
updates=$(grep -c . "$isp/ddns.updates")
router rc ddns start >/dev/null 2>&1
expect_eq "no dyndns update" "$updates" "$(grep -c . "$isp/ddns.updates")"
router nvram set ddns_service_provider=Quorvel >/dev/null
router rc ddns start >/dev/null 2>&1
# The applet starts the client in the background.
makers_client_ran() { standin_log | grep -qx '/usr/sbin/Quorvel_ddns update eth3'; }
wait_until 10 "the maker's client runs" makers_client_ran
router nvram set wan_mode=dhcpc >/dev/null
