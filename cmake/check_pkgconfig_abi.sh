#!/bin/sh
# Builds a C program as an outside program would: against the installed tree alone, with the flags
# of the library's pkg-config file, then runs it on the installed library.
# Usage: check_pkgconfig_abi.sh <cc> <installed root> <package> <program.c> <output> [cc flag]...
#                               [-- <emulator and its arguments>]
set -eu
cc=$1 root=$2 package=$3 source=$4 output=$5
shift 5
flags=
while [ $# -gt 0 ] && [ "$1" != -- ]; do flags="$flags $1"; shift; done
[ $# -gt 0 ] && shift
export PKG_CONFIG_PATH="$root/usr/lib/pkgconfig" PKG_CONFIG_LIBDIR="$root/usr/lib/pkgconfig"
build=$(pkg-config --cflags --libs "$package")
libdir=$(pkg-config --variable=libdir "$package")
echo "$cc $source$flags $build"
# shellcheck disable=SC2086 # word lists
"$cc" -std=c11 -Wall -Wextra -Werror "$source" $flags $build -Wl,-rpath,"$libdir" -o "$output"
"$@" "$output"
