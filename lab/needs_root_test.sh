#!/usr/bin/env bash
# The README's two commands run by a user other than root: each says that it needs root, before it
# installs, builds or makes anything.
set -uo pipefail
top=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
scratch=$(mktemp -d)
chmod 755 "$scratch"
trap 'rm -rf "$scratch"' EXIT
# As root, the commands run as nobody; as anyone else, as that user.
as_user=()
[ "$(id -u)" -ne 0 ] || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
failed=0

# COMMAND... : its status is not 0, its standard error names root, and the lab's build tree stays
# untouched.
expect_needs_root() {
    local status
    env LAB_BUILD_DIR="$scratch/build" timeout 120 "${as_user[@]}" "$@" >"$scratch/out" 2>"$scratch/err"
    status=$?
    if [ $status -eq 0 ] || ! grep -q "needs root" "$scratch/err"; then
        echo "FAIL $*: status $status, standard error:"
        sed 's/^/    /' "$scratch/err"
        failed=1
    fi
    if [ -e "$scratch/build" ]; then
        echo "FAIL $*: it made files"
        failed=1
    fi
}

expect_needs_root "$top/lab.sh" up
expect_needs_root "$top/test.sh"
[ "$failed" = 0 ] && echo "needs root: both commands say so"
exit "$failed"
