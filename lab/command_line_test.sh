#!/usr/bin/env bash
# lab's command line as a user meets it: help on standard output, mistakes named on standard error
# with the usage and status 2, before anything of a lab is touched.
set -uo pipefail
lab=$(dirname "$(readlink -f "$0")")/lab
# A build tree of its own with no lab in it: a lab command that went ahead by mistake finds nothing
# to touch.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export LAB_BUILD_DIR=$scratch
failed=0

# words... | status | what standard output holds | what standard error holds ("" for nothing)
cases=(
    "--help|0|^The router lab: |"
    "-h|0|^  lab down \[--all\] |"
    "--name x --help|0|^  lab scenario NAME|"
    "frob|2||^lab: unknown command frob$"
    "down --bogus|2||^lab: down: unknown option --bogus$"
    "down --all extra|2||^lab: down: unknown option --all$"
    "|2||^  lab up "
)
for case in "${cases[@]}"; do
    IFS='|' read -r words status out err <<<"$case"
    read -ra argv <<<"$words"
    stdout=$("$lab" ${argv[@]+"${argv[@]}"} 2>"$scratch/stderr")
    got=$?
    stderr=$(cat "$scratch/stderr")
    check() { if ! eval "$1"; then echo "FAIL lab $words: $2"; failed=1; fi; }
    check '[ "$got" = "$status" ]' "status $got, not $status"
    if [ -n "$out" ]; then check 'grep -q -- "$out" <<<"$stdout"' "no line /$out/ on standard output"
    else check '[ -z "$stdout" ]' "standard output not empty"; fi
    if [ -n "$err" ]; then
        check 'grep -q -- "$err" <<<"$stderr"' "no line /$err/ on standard error"
        [ "$status" = 0 ] || check 'grep -q "^  lab up " <<<"$stderr"' "no usage on standard error"
    else check '[ -z "$stderr" ]' "standard error not empty: $stderr"; fi
done
[ "$failed" = 0 ] && echo "lab command line: all cases hold"
exit "$failed"
