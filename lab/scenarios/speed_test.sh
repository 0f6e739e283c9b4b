# The line-speed probe and the speed-test wrapper against the ISP host. The ISP host's httpd serves
# the service's configuration documents, latency.txt and the test image; the lab's speed-test server
# (lab/hosts/speedtest_server.py) answers the TCP protocol with a set delay per server (this kernel
# has no netem: latency comes from the servers) and stands for a server that stalls mid-download; tbf
# on the ISP's side of the WAN sets the line's rate. The probe chooses the server of lower latency,
# measures over both server types with 1 and 5 threads and leaves its two keys in their formats; a
# stalled download ends the run by the stall limit, a configuration server that never answers or never
# accepts by the fetch's limit. The wrapper follows the stand-in command's log in both orders and
# under qos (which kills the command). The figures' accuracy is measured by bench/speedtest_lab.sh,
# not asserted here.

source "$(dirname "$LAB")/lib/speed_lab.sh"

step "the WAN online, the servers' names, the service's files and servers on the ISP host"
speed_lab_setup
line_rate 20mbit

step "TCP servers, one thread: the 20 ms server beats the 50 ms one; both keys in their formats"
config2 'threadnum = "1"' 'packetlength = "1000000"' 'testlength = "10"' 'latencytestlength = "3"' \
    'servers = { host = "st2.isp.lab:5061" } { host = "st1.isp.lab:5060" }'
out=$(probe)
expect_match "the choice" '^The best server is st1\.isp\.lab$' "$out"
expect_match "each PING exchange" '^Received content: PONG [0-9]+$' "$out"
expect_match "tmp_dllink_bw" '^[0-9]+\.[0-9]{2}kbit/s$' "$(bcm tmp_dllink_bw)"
expect_match "tmp_dllink_latency: the server's 20 ms, under the 50 ms one's" '^(19|[2-4][0-9])ms$' "$(bcm tmp_dllink_latency)"
expect_no_match "the download measured something" '^0\.00kbit/s$' "$(bcm tmp_dllink_bw)"

step "an HTTP server, five threads: GETs of the test image"
config2 'threadnum = "8"' 'testlength = "15"' 'latencytestlength = "2"' \
    'servers = { url = "http://speed.isp.lab/st/upload.php" }'
out=$(probe)
expect_eq "threads joined" 5 "$(grep -c '^thread [0-4] joined$' <<<"$out")"
expect_match "the figure" '^[0-9]+\.[0-9]{2}kbit/s$' "$(bcm tmp_dllink_bw)"
expect_no_match "the download measured something" '^0\.00kbit/s$' "$(bcm tmp_dllink_bw)"
expect_match "the latency's format" '^[0-9]+ms$' "$(bcm tmp_dllink_latency)"

step "a server that stalls mid-download: the pass fails by the stall limit and the run ends"
config2 'threadnum = "1"' 'testlength = "1"' 'latencytestlength = "1"' \
    'servers = { url = "http://stall.isp.lab/st/upload.php" }'
started=$SECONDS
router_within 60 /usr/sbin/bwprobe >"$LAB_RUN/bwprobe.out" 2>&1 ||
    fail "bwprobe did not end within 60 s: $(tail -n 20 "$LAB_RUN/bwprobe.out")"
expect_eq "the stalled download measures 0" 0.00kbit/s "$(bcm tmp_dllink_bw)"
echo "the stalled run took $((SECONDS - started)) s"

step "no server in the document: no key is written"
router sh -c 'sed -i "/^tmp_dllink/d" /tmp/nvram.bcm'
config2 'threadnum = "1"' 'servers = { weight = "1" }'
expect_match "the run's end" '^Error: no server to measure, quit now$' "$(probe)"
expect_eq "tmp_dllink_bw" "" "$(bcm tmp_dllink_bw)"

step "a configuration server that never answers, and one that never accepts: the fetch ends by its limit"
for host in stall.isp.lab:8080 stall.isp.lab:8081; do
    router nvram set "bwprobe_config_host=$host" >/dev/null
    out=$(probe)
    expect_match "$host: the fetch timed out" '^curl_easy_perform\(\) failed: Timeout was reached$' "$out"
    expect_match "$host: the run's end" '^Error: quit now$' "$out"
    expect_eq "$host: no figure written" "" "$(bcm tmp_dllink_bw)"
done
router nvram set bwprobe_config_host=speed.isp.lab >/dev/null

step "speedwrap, download first: the stand-in's log in pieces gives the running and final values"
echo 'uploadfirst = "0"' >"$speed_www/api/embed/trial/config"
router sh -c 'cat >/lab/state/ookla.log' <<'LOG'
Final Ping: 21 ms
Download test 1 complete: 25600
Stage 2 completed
download: 9000 kbps
upload: 1 (before stage 3: not the average)
Upload test 1 complete: 12800
Stage 3 completed
upload: 4000 kbps
LOG
router_within 120 /usr/sbin/speedwrap || fail "speedwrap did not end"
expect_eq "tmp_dllink_latency" 21 "$(bcm tmp_dllink_latency)"
expect_eq "tmp_dllink_bw" 9000 "$(bcm tmp_dllink_bw)"
expect_eq "tmp_uplink_bw" 4000 "$(bcm tmp_uplink_bw)"
expect_match "the command's arguments" \
    '^ookla --configurl=http://speed.isp.lab/api/embed/trial/config --tracelevel=1$' "$(standin_log)"
expect_match "the order the service asked for" 'will use download first' "$(console_log)"

step "agentspeedwrap under qos, upload first: the upload's average kills the command"
echo 'uploadfirst = "1"' >"$speed_www/api/embed/trial/config"
router sh -c 'cat >/lab/state/ookla.log; touch /lab/state/ookla.hold' <<'LOG'
Final Ping: 33 ms
Upload test 1 complete: 6400
Stage 2 completed
upload: 3500 kbps
LOG
router_within 120 /usr/sbin/agentspeedwrap qos || fail "agentspeedwrap did not end"
expect_eq "VQR_tmp_uplink_bw" 3500 "$(bcm VQR_tmp_uplink_bw)"
expect_eq "VQR_tmp_dllink_latency" 33 "$(bcm VQR_tmp_dllink_latency)"
expect_eq "VQR_tmp_dllink_bw not written" "" "$(bcm VQR_tmp_dllink_bw)"
ookla_runs() { router sh -c 'ps | grep -v grep | grep -q "ookla --confi"'; }
wait_until 10 "the command was killed though it would have kept running" eval '! ookla_runs'
router rm -f /lab/state/ookla.hold
expect_match "the wrapper's end" 'GUI QOS speedtest just need the upload test!' "$(console_log)"
