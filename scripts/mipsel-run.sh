#!/bin/sh
# Runs one mipsel program of the build on this machine under qemu's user-mode emulator, with the
# loader and libraries of the mipsel system root (scripts/mipsel-sysroot.sh): ctest's and test
# discovery's launcher in the mipsel build (cmake/toolchain-mipsel.cmake).
#
#   scripts/mipsel-run.sh SYSROOT PROGRAM [ARGUMENTS...]
#
# Tests start other programs of the build (the store tools, the installed svcmux links), directly or
# through /bin/sh, and the host kernel cannot run a mipsel program by itself. So the program runs in a
# private user and mount namespace with a binfmt_misc instance of its own (Linux 6.7 and later), where
# the kernel hands every mipsel program to the emulator as Debian's qemu-user-static registers it
# (argv[0] kept); the emulator finds the system root in QEMU_LD_PREFIX, which every program started
# from the test inherits. The namespace ends with the program; the machine's own binfmt_misc is not
# touched. Every user and group id maps onto itself, so root keeps its rights over files and may hand
# them to other users as on the board. Where no such namespace can be made the program runs under the
# emulator alone, and the tests that start programs of the build fail.
set -eu

binfmt=/usr/lib/binfmt.d/qemu-mipsel.conf

if [ "${1-}" = --in-namespace ]; then
    sync=$2
    shift 2
    echo >"$sync/ready"
    read -r _ <"$sync/mapped"
    if mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null &&
        cat "$binfmt" >/proc/sys/fs/binfmt_misc/register; then
        exec "$@"
    fi
    exec qemu-mipsel-static "$@"
fi

if [ $# -lt 2 ] || [ ! -d "$1" ]; then
    echo "usage: $0 SYSROOT PROGRAM [ARGUMENTS...]" >&2
    exit 2
fi
QEMU_LD_PREFIX=$1
export QEMU_LD_PREFIX
shift

if ! unshare --user --mount true 2>/dev/null; then
    exec qemu-mipsel-static "$@"
fi

# The id maps of a namespace are written from outside it, once it exists: a helper waits for the
# namespace (this very process after the exec below) and lets it go on when the maps are in place.
# The helper is started through a shell that ends at once, so it is not a child of this process: the
# program exec'd below would otherwise inherit it and find a child of its own it never started.
sync=$(mktemp -d)
mkfifo "$sync/ready" "$sync/mapped"
(
    (
        read -r _ <"$sync/ready"
        echo '0 0 4294967295' >"/proc/$$/uid_map" || true
        echo '0 0 4294967295' >"/proc/$$/gid_map" || true
        echo >"$sync/mapped"
        rm -rf "$sync"
    ) </dev/null >/dev/null 2>&1 &
)
exec unshare --user --mount -- "$0" --in-namespace "$sync" "$@"
