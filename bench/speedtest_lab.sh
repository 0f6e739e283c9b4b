#!/usr/bin/env bash
# Figures of the speed-test programs in the router lab, measured and never asserted.
# - Accuracy: the probe's download figure against the line's tbf rate, as figure / (rate / 1024) (the
#   probe counts whole KiB times 8, so a perfect figure gives 1.00), for 10, 50 and 200 mbit, 1 and 5
#   threads, over the TCP protocol and over HTTP; and each TCP server's measured latency against its
#   set delay.
# - The wrapper: its CPU time (its own and its children's: the process list it reads every poll) and
#   the processes started per second while it follows a 30-second log.
#
#   bench/speedtest_lab.sh                    (as root, after a release build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=lab_bench.sh
source "$top/bench/lab_bench.sh" speedbench
# shellcheck source=../lab/lib/speed_lab.sh
source "$top/lab/lib/speed_lab.sh"
stop_monitors >/dev/null
speed_lab_setup >/dev/null

figure() { bcm tmp_dllink_bw | sed 's/kbit\/s$//'; }

echo "== accuracy: figure / (rate / 1024)"
printf '%-8s %-5s %-8s %12s %12s %6s\n' rate server threads figure expected ratio
for rate in 10 50 200; do
    line_rate "${rate}mbit"
    expected=$(awk -v r="$rate" 'BEGIN { printf "%.2f", r * 1000000 / 1024 }')
    for server in tcp http; do
        for threads in 1 5; do
            if [ "$server" = tcp ]; then
                config2 "threadnum = \"$threads\"" 'packetlength = "2000000"' "testlength = \"$((threads * 5))\"" \
                    'latencytestlength = "3"' 'servers = { host = "st1.isp.lab:5060" }'
            else
                config2 "threadnum = \"$threads\"" "testlength = \"$((threads * 4))\"" 'latencytestlength = "2"' \
                    'servers = { url = "http://speed.isp.lab/st/upload.php" }'
            fi
            probe >/dev/null
            got=$(figure)
            printf '%-8s %-5s %-8s %12s %12s %6s\n' "${rate}mbit" "$server" "$threads" "$got" "$expected" \
                "$(awk -v g="$got" -v e="$expected" 'BEGIN { printf "%.2f", g / e }')"
        done
    done
done

echo "== latency: measured against the server's delay (3 PINGs, median of 3 runs)"
line_rate 200mbit
config2 'threadnum = "0"' 'latencytestlength = "3"' 'servers = { host = "st1.isp.lab:5060" } { host = "st2.isp.lab:5061" }'
for delay_port in 20:st1 50:st2; do
    delay=${delay_port%%:*}
    name=${delay_port#*:}
    measured=$(for _ in 1 2 3; do
        probe | awk -v n="$name" '/^HOST: / { cur = $2 } /^server latency is / && cur == n ".isp.lab" { print $4 }'
    done | sort -n | sed -n 2p)
    echo "server delay ${delay} ms: measured ${measured} ms"
done

echo "== the wrapper following a 30-second log"
{
    echo "Final Ping: 20 ms"
    for i in $(seq 70); do echo "Upload test $i complete: $((i * 1000))"; done
    echo "Stage 2 completed"
    echo "upload: 4000 kbps"
    for i in $(seq 70); do echo "Download test $i complete: $((i * 2000))"; done
    echo "Stage 3 completed"
    echo "download: 9000 kbps"
} | router sh -c 'cat >/lab/state/ookla.log'
echo 'uploadfirst = "1"' >"$speed_www/api/embed/trial/config"
router sh -c 'read _ _ _ _ first </proc/loadavg; read a _ </proc/uptime
    /usr/sbin/speedwrap >/dev/null 2>&1
    read b _ </proc/uptime; read _ _ _ _ last </proc/loadavg; times
    echo "wall $a $b pids ${first#*/} ${last#*/}"' >"$LAB_RUN/speedwrap.times"
awk '
    /^wall/ { wall = $3 - $2; pids = $5 - $4 }
    /m.*s .*m.*s/ { n++; split($0, t, /[ ms]+/); if (n == 2) { user = t[1] * 60 + t[2]; sys = t[3] * 60 + t[4] } }
    END {
        printf "wall %.1f s, CPU %.2f s user + %.2f s system (%.0f%% of the wall time), %.0f processes started (%.0f per second)\n",
            wall, user, sys, 100 * (user + sys) / wall, pids, pids / wall
    }' "$LAB_RUN/speedwrap.times"
