# `lab exec`, the scenario runner and the check that nothing was left behind.

lab_exec() {
    local host=router
    while [ $# -gt 0 ]; do
        case "$1" in
            --host) [ $# -ge 2 ] || die "exec: --host needs a name"; host=$2; shift 2 ;;
            --host=*) host=${1#--host=}; shift ;;
            --name) [ $# -ge 2 ] || die "exec: --name needs a name"; use_lab "$2"; shift 2 ;;
            --name=*) use_lab "${1#--name=}"; shift ;;
            --) shift; break ;;
            *) break ;;
        esac
    done
    [ $# -gt 0 ] || die "exec: no command"
    [ -d "$run" ] || die "$name is not up"
    case "$host" in
        router) in_router "$@" ;;
        isp | lan1 | lan2 | sw) in_host "$host" "$@" ;;
        *) die "exec: no host named $host (router, isp, lan1, lan2, sw)" ;;
    esac
}

run_scenarios() {
    need_root
    [ $# -gt 0 ] || die "scenario: name one or more (or all)"
    local names=() file
    if [ "$1" = all ]; then
        for file in "$LAB_SRC"/scenarios/*.sh; do names+=("$(basename "$file" .sh)"); done
    else
        names=("$@")
    fi
    # 1 when any failed, else 77 (ctest's "skipped") when every one was skipped, else 0.
    local failed=0 passed=0 scenario status
    for scenario in "${names[@]}"; do
        run_scenario "$scenario"
        status=$?
        case $status in
            0) passed=1 ;;
            77) ;;
            *) failed=1 ;;
        esac
    done
    [ $failed -eq 0 ] || return 1
    [ $passed -eq 1 ] || return 77
    return 0
}

# Limits of a scenario's lab boot and of the scenario itself: generous, so that they hold on a loaded
# 2-core machine running every scenario at once (on an idle one a scenario takes seconds). The boot
# may take as long as it shows progress, up to its ceiling. ctest's limit (lab/CMakeLists.txt) lies
# above the boot's ceiling and the scenario's limit together, so that the runner ends a stuck
# scenario and takes its lab down itself.
scenario_boot_stall=${LAB_BOOT_TIMEOUT:-120}
scenario_boot_ceiling=${LAB_BOOT_CEILING:-240}
scenario_limit=${LAB_SCENARIO_TIMEOUT:-600}

# One scenario in a lab of its own, with a name no other run uses, taken down whatever happens.
run_scenario() {
    local scenario=$1 file=$LAB_SRC/scenarios/$1.sh
    [ -f "$file" ] || die "no scenario $scenario ($file)"
    [ -d "$STATE/rootfs" ] || die "no root file system: run ./lab.sh up or lab prepare first"
    local accounting started=$SECONDS
    accounting=$(cpu_account_start "$scenario")
    (
        use_lab "t-$(echo "$scenario" | tr '_' '-' | cut -c1-24)-$$"
        [ -z "$accounting" ] || echo "$BASHPID" >"$accounting/cgroup.procs"
        trap 'down >/dev/null' EXIT
        trap 'exit 130' INT TERM
        echo "== scenario $scenario (lab $name)"
        # A scenario boots from the factory defaults unless its header names the stored configuration.
        local boot_from=--factory
        ! grep -qx '# The router boots from lab/stored.conf.' "$file" || boot_from=
        if ! LAB_QUIET=1 LAB_BOOT_TIMEOUT=$scenario_boot_stall LAB_BOOT_CEILING=$scenario_boot_ceiling \
            up --no-setup $boot_from; then
            echo "== $scenario: FAILED: the lab did not come up; the router's console ends with:"
            tail -n 15 "$run/console.log" 2>/dev/null | sed 's/^/   /'
            exit 1
        fi
        export LAB_NAME=$name LAB_RUN=$run LAB="$LAB_SRC/lab"
        timeout --kill-after=5 "$scenario_limit" \
            bash -c 'set -uo pipefail; source "$1"; source "$2"' - "$LAB_SRC/lib/scenario.sh" "$file"
        local status=$?
        if [ $status -eq 0 ]; then
            echo "== $scenario: passed"
        elif [ $status -eq 77 ]; then
            echo "== $scenario: skipped"
        else
            [ $status -ne 124 ] || echo "== $scenario: timed out after $scenario_limit s"
            echo "== $scenario: FAILED; the router's console ends with:"
            tail -n 15 "$run/console.log" | sed 's/^/   /'
        fi
        exit $status
    )
    local status=$?
    echo "== $scenario: wall $((SECONDS - started)) s, cpu $(cpu_account_end "$accounting") s"
    return $status
}

# The CPU time of a scenario with its lab (every process it starts, in all namespaces), from a
# cpuacct group of its own; without cgroup v1's cpuacct the figure is "?".
cpu_account_start() {
    local group=/sys/fs/cgroup/cpuacct/lab-$1-$$
    [ -w /sys/fs/cgroup/cpuacct/cgroup.procs ] && mkdir "$group" 2>/dev/null && echo "$group"
}

cpu_account_end() {
    local group=$1 usage
    if [ -z "$group" ]; then echo "?"; return; fi
    usage=$(cat "$group/cpuacct.usage")
    # A group still holding a process the lab could not end stays behind (empty once it ends).
    rmdir "$group" 2>/dev/null || true
    awk -v ns="$usage" 'BEGIN { printf "%.1f", ns / 1e9 }'
}

# Lab folders, processes or mounts of labs whose names start with PREFIX. A scenario's lab carries
# the id of its runner ("t-<scenario>-<runner>"), so labs of runs still going on are left alone.
check_clean() {
    local prefix=""
    if [ "${1:-}" = --prefix ]; then prefix=${2:-}; fi
    local found=() dir proc cmd lab
    for dir in "$RUNS/$prefix"*/; do
        [ -d "$dir" ] || continue
        lab=$(basename "$dir")
        runner_alive "$lab" || found+=("folder $dir")
    done
    for proc in /proc/[0-9]*; do
        cmd=$(tr '\0' ' ' 2>/dev/null <"$proc/cmdline") || continue
        for lab in $(labs_named_in "$prefix" <<<"$cmd"); do
            runner_alive "$lab" || found+=("process ${proc#/proc/} of $lab: $cmd")
        done
        for lab in $(labs_named_in "$prefix" 2>/dev/null <"$proc/mountinfo"); do
            runner_alive "$lab" || found+=("mounts of $lab seen by process ${proc#/proc/}")
        done
    done
    if [ ${#found[@]} -eq 0 ]; then
        say "nothing left behind by labs named ${prefix}*"
        return 0
    fi
    printf 'lab: left behind: %s\n' "${found[@]}" >&2
    return 1
}

labs_named_in() { grep -o "$RUNS/$1[a-z0-9-]*" | sed "s|^$RUNS/||" | sort -u; }

# True while the scenario runner whose id ends the lab's name still runs.
runner_alive() {
    local runner=${1##*-}
    [[ $1 == t-* && $runner =~ ^[0-9]+$ ]] || return 1
    tr '\0' ' ' 2>/dev/null <"/proc/$runner/cmdline" | grep -q ' scenario '
}
