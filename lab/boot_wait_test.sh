#!/usr/bin/env bash
# The lab's wait for the router's boot, without a lab: a boot that keeps showing progress on the
# console may take longer than a still one may stay still, as on a slow or busy machine; a boot that
# stops showing progress (a hang) and one that never ends though it keeps printing are caught.
set -uo pipefail
src=$(dirname "$(readlink -f "$0")")
source "$src/lib/common.sh"
source "$src/lib/hosts.sh"
run=$(mktemp -d)
writer=
trap '[ -z "$writer" ] || kill "$writer" 2>/dev/null; rm -rf "$run"' EXIT
failed=0

# A boot of the fake router: LINES console lines 0.3 s apart, then the end of boot ("booted"),
# nothing more ("hang") or lines for ever ("loop").
fake_boot() {
    rm -rf "$run/root" "$run/console.log"
    mkdir -p "$run/root/lab/state" "$run/root/lab/log"
    : >"$run/console.log"
    (
        for _ in $(seq "$1"); do echo "a line" >>"$run/console.log"; sleep 0.3; done
        case $2 in
            booted) touch "$run/root/lab/state/booted" ;;
            loop) while :; do echo "again" >>"$run/console.log"; sleep 0.3; done ;;
        esac
    ) &
    writer=$!
}

# WHAT LINES END STALL CEILING STATUS: the wait's status and that it took at least MIN seconds.
expect_wait() {
    local what=$1 lines=$2 end=$3 stall=$4 ceiling=$5 status=$6 min=$7 got started=$SECONDS
    fake_boot "$lines" "$end"
    wait_for_boot "$stall" "$ceiling"
    got=$?
    kill "$writer" 2>/dev/null
    wait "$writer" 2>/dev/null
    writer=
    if [ "$got" != "$status" ]; then
        echo "FAIL $what: status $got, not $status"
        failed=1
    elif [ $((SECONDS - started)) -lt "$min" ]; then
        echo "FAIL $what: ended after $((SECONDS - started)) s, before $min s"
        failed=1
    fi
}

expect_wait "a boot of 4 s printing all along, 1 s of stillness allowed" 13 booted 1 30 0 3
expect_wait "a boot that goes still is caught" 3 hang 2 30 1 2
expect_wait "a boot that prints for ever is caught at the ceiling" 1 loop 2 4 2 4
[ "$failed" = 0 ] && echo "lab boot wait: all cases hold"
exit "$failed"
