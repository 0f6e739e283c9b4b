#!/bin/sh
# Lays the mipsel build out as a root file system overlay for the board: every program and library
# stripped, where the device carries it (svcmux in /usr/sbin/svcmux/ with one link per applet, the
# store tools in /usr/sbin and /bin, the shared libraries outside programs link (libwlhelp.so) in
# /usr/lib, /etc/default, ...). The overlay's folder is the board's "/".
#
#   cmake --preset mipsel && cmake --build --preset mipsel
#   scripts/mipsel-rootfs.sh [DIR]              DIR defaults to build/mipsel/install
#   tar -C DIR -czf overlay.tar.gz --owner=0 --group=0 .
#
# then unpack the archive over the root file system of the image (or the board's writable root).
#
# What the overlay does not hold: the C and C++ runtime. The programs linked statically (svcmux, rc)
# need none; the others and the shared libraries are linked against the glibc, libstdc++, cJSON and
# libcurl of Debian's mipsel packages (the build's system root, build/mipsel-sysroot), which a board
# with another C library must carry as well (mipsel-linux-gnu-readelf -d names what each one needs).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$top/build/mipsel/CMakeCache.txt" ]; then
    echo "mipsel-rootfs: no mipsel build; run: cmake --preset mipsel && cmake --build --preset mipsel" >&2
    exit 1
fi
dir=${1:-$top/build/mipsel/install}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
cd "$top"
cmake --install build/mipsel --prefix "$dir" --strip
