#!/usr/bin/env bash
# How long a published analytics engine takes to run, measured and never asserted: in the router lab
# at real time (time factor 1 unless given), agentupd is running and has ended a cycle; the engine is
# then published on the ISP's HTTPS server and SIGUSR1 asks for a cycle at the next minute's tick.
# Printed: the seconds from the signal to the engine's start (the tick's wait, the policy, fileinfo.txt
# and package transfers with their 5 s polls, the md5, the decryption, the unzip and the start).
# Without the signal a published engine waits for the next cycle besides: VQR_updaterInternal minutes
# (1440 by default) at most.
#
#   bench/engine_update_lab.sh [--factor N]     (as root, after a release build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=one_option.sh
source "$top/bench/one_option.sh" factor 1 "$@"
# shellcheck source=lab_bench.sh
source "$top/bench/lab_bench.sh" enginebench
# shellcheck source=../lab/lib/update_servers.sh
source "$top/lab/lib/update_servers.sh"

stop_monitors >/dev/null
update_servers_start >/dev/null
engine_prepare
wan1_lease >/dev/null
router sh -c 'echo 1 >/tmp/wan_uptime'
engine_publish 0123456789abcdef0123456789abcdef
router_faster "$factor" sh -c 'rc VQR start >/dev/console 2>&1'
wait_until $((600 / factor + 60)) "agentupd's first cycle" agentupd_cycles_ended 1 >/dev/null
engine_publish "$engine_md5"
started=$(date +%s.%N)
router killall -USR1 agentupd
wait_until $((600 / factor + 60)) "the engine runs" engine_runs >/dev/null
ended=$(date +%s.%N)
awk -v a="$started" -v b="$ended" -v f="$factor" \
    'BEGIN { printf "published engine to running, after SIGUSR1 (time factor %d): %.2f s\n", f, b - a }'
