# The lab's processes: their record ("ROLE PID START" lines) and the way into a host's namespaces,
# shared by the lab's commands and the scenario helpers.

# The start time of a live process (clock ticks since boot): with the id it tells a process of ours
# from a later one that reuses the id. A zombie has ended: nothing.
proc_start() {
    local stat fields
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    read -ra fields <<<"${stat##*) }"
    [ "${fields[0]}" != Z ] || return 1
    echo "${fields[19]}"
}

# The id of the process recorded for ROLE in the record FILE while it still runs, else nothing
# (status 1).
recorded_pid() {
    local file=$1 wanted=$2 role pid start
    [ -f "$file" ] || return 1
    while read -r role pid start; do
        if [ "$role" = "$wanted" ] && [ "$(proc_start "$pid")" = "$start" ]; then
            echo "$pid"
            return 0
        fi
    done <"$file"
    return 1
}

# Runs a command in the router whose process 1 is PID: its root file system, its namespaces, its
# capabilities.
enter_router() {
    local pid=$1
    shift
    nsenter -t "$pid" -m -n -u -i -p -C -r -w -- /lab/bin/labexec -- "$@"
}

# Runs a command in all namespaces of the lab host whose process 1 is PID, with the host tools of the
# lab's STATE folder on its PATH.
enter_host() {
    local pid=$1 state=$2
    shift 2
    nsenter -t "$pid" -m -n -u -i -p -- env PATH="$PATH:$state/hostbin" "$@"
}
