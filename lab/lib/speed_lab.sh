# The speed-test service on the lab's ISP host, for the speed-test scenario and benchmark (sourced
# after lab/lib/scenario.sh). The ISP's httpd serves the configuration documents, latency.txt and a
# 2 MB test image; lab/hosts/speedtest_server.py answers the TCP protocol on 100.64.0.1 ports 5060
# (20 ms) and 5061 (50 ms) and stands for a stalled HTTP server at 100.64.0.2, which also has a server
# on port 8080 that accepts and never answers and drops whatever comes to port 8081; the router names
# them in its /etc/hosts (speed.isp.lab, st1, st2, stall).

speed_www=$LAB_RUN/isp/www
speed_server() {
    on isp sh -c 'log=$1; shift; python3 "$@" >>"$log" 2>&1 </dev/null &' - \
        "$LAB_RUN/isp/speedtest_server.log" "$(dirname "$LAB")/hosts/speedtest_server.py" "$@"
}
# The volatile store's value of a key ("" when absent).
bcm() { router sh -c 'grep "^$1=" /tmp/nvram.bcm | cut -d= -f2-' - "$1"; }
# The probe's configuration document, a line an argument.
config2() { printf '%s\n' "$@" >"$speed_www/api/embed/quorvel/config2.php"; }
router_within() {
    local seconds=$1
    shift
    timeout "$seconds" "$LAB" exec --name "$LAB_NAME" -- "$@"
}
# One probe run; its output (also in $LAB_RUN/bwprobe.out).
probe() {
    router_within 120 /usr/sbin/bwprobe >"$LAB_RUN/bwprobe.out" 2>&1
    cat "$LAB_RUN/bwprobe.out"
}
# The line's rate: tbf on the ISP's side of the WAN.
line_rate() { on isp tc qdisc replace dev eth0 root tbf rate "$1" burst 64kbit latency 400ms; }

speed_lab_setup() {
    local wan_address port
    wan_address=$(wan1_lease) && [ -n "$wan_address" ] || fail "WAN 1 got no lease"
    router sh -c 'printf "%s\n" "100.64.0.1 speed.isp.lab st1.isp.lab st2.isp.lab" "100.64.0.2 stall.isp.lab" >>/etc/hosts'
    on isp ip addr add 100.64.0.2/24 dev eth0
    mkdir -p "$speed_www/api/embed/quorvel" "$speed_www/api/embed/trial" "$speed_www/st"
    echo ok >"$speed_www/st/latency.txt"
    head -c 2000000 /dev/urandom >"$speed_www/st/random1500x1500.jpg"
    speed_server tcp 100.64.0.1 5060 20
    speed_server tcp 100.64.0.1 5061 50
    speed_server stall 100.64.0.2 80
    speed_server silent 100.64.0.2 8080
    on isp iptables -I INPUT -d 100.64.0.2 -p tcp --dport 8081 -j DROP
    for port in 5060 5061 8080; do
        wait_until 30 "the speed server on port $port listens" on isp sh -c "ss -ltn | grep -q ':$port '"
    done
    router nvram set bwprobe_config_host=speed.isp.lab >/dev/null
    router nvram set 'speedwrap_config_url=http://speed.isp.lab/api/embed/trial/config' >/dev/null
}
