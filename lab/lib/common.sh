# Paths, names and process bookkeeping shared by the lab's commands.

LAB_SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$LAB_SRC/lib/procs.sh"
TOP=$(cd "$LAB_SRC/.." && pwd)
BUILD=${LAB_BUILD_DIR:-$TOP/build/release}
STATE=$BUILD/lab            # install tree, root file system and one folder per running lab
TOOLS=$STATE/bin            # the lab's helper programs, built by lab/CMakeLists.txt
RUNS=$STATE/run
LAB_HOSTS="router isp lan1 lan2 sw"

# Addresses and names inside the lab; nothing outside its namespaces sees them.
ISP_ADDR=100.64.0.1
ISP_PREFIX=24
ISP_POOL_START=100.64.0.100
ISP_POOL_END=100.64.0.199
LAN1_MAC=02:1a:b0:00:00:01
LAN2_MAC=02:1a:b0:00:00:02
ISP_MAC=02:15:b0:00:00:01

say() { [ -n "${LAB_QUIET:-}" ] || echo "lab: $*"; }
warn() { echo "lab: $*" >&2; }
die() { echo "lab: $*" >&2; exit 1; }

need_root() {
    [ "$(id -u)" -eq 0 ] || { echo "lab: needs root (namespaces, mounts)" >&2; exit 77; }
}

check_name() {
    [[ $1 =~ ^[a-z0-9][a-z0-9-]{0,39}$ ]] || die "bad lab name '$1' (lower-case letters, digits and '-')"
}

use_lab() {
    name=${1:-${LAB_NAME:-lab}}
    check_name "$name"
    run=$RUNS/$name
}

record_pid() {
    local start
    start=$(proc_start "$2") || die "$1: process $2 ended at once (see $run/$1.log)"
    echo "$1 $2 $start" >>"$run/pids"
}

# The id of a recorded process of this lab while it still runs, else nothing (status 1).
pid_of() { recorded_pid "$run/pids" "$1"; }

# Polls COMMAND every 50 ms for at most SECONDS; every wait of the lab is bounded.
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}

# Starts COMMAND as process 1 of new namespaces, detached from the terminal, and records it.
start_namespaces() {
    local role=$1
    shift
    setsid unshare --fork --kill-child "$@" </dev/null >>"$run/$role.log" 2>&1 &
    local parent=$! child=""
    wait_for 5 child_of "$parent" >/dev/null || die "$role: namespaces did not start (see $run/$role.log)"
    child=$(child_of "$parent")
    record_pid "$role-unshare" "$parent"
    record_pid "$role" "$child"
    disown "$parent"
}

child_of() {
    local children
    children=$(cat "/proc/$1/task/$1/children" 2>/dev/null) || return 1
    [ -n "$children" ] || return 1
    echo "${children%% *}"
}

# Runs a command of the lab's own in the network namespace of a host only (host files, host tools).
in_net() {
    local host=$1 pid
    shift
    pid=$(pid_of "$host") || die "$host is not running"
    nsenter -t "$pid" -n -- "$@"
}

# Runs a command in all namespaces of a lab host (ISP, LAN clients, switch): host files, host tools.
in_host() {
    local host=$1 pid
    shift
    pid=$(pid_of "$host") || die "$host is not running"
    enter_host "$pid" "$STATE" "$@"
}

# Runs a command in the router: its root file system, its namespaces, its capabilities.
in_router() {
    local pid
    pid=$(pid_of router) || die "the router is not running"
    enter_router "$pid" "$@"
}

# The path of a router file as the machine sees it (through the router's root).
router_path() {
    local pid
    pid=$(pid_of router) || return 1
    echo "/proc/$pid/root$1"
}
