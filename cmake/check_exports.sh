#!/bin/sh
# The shared library exports its C interface and nothing of the code it carries inside (the store
# and the seam), so it cannot clash with a program's own copies of them.
# Usage: check_exports.sh <nm> <library> <exported name>...
nm=$1
lib=$2
shift 2
# AddressSanitizer gives every exported object an __odr_asan.<name> marker of its own: not an export.
# Local symbols (t, d, b, r) are no exports either, though a MIPS library keeps some in its dynamic
# symbol table.
actual=$("$nm" -D --defined-only "$lib" |
         awk 'NF == 3 && $2 ~ /^[TDBRVWvwiu]$/ && $3 !~ /^__odr_asan\./ { print $3 }' | sort)
expected=$(printf '%s\n' "$@" | sort)
if [ "$actual" != "$expected" ]; then
    echo "exported symbols of $lib differ"
    echo "expected:"; echo "$expected"
    echo "actual:"; echo "$actual"
    exit 1
fi
echo "$lib exports exactly: $(echo $expected)"
