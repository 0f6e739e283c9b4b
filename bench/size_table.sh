#!/usr/bin/env bash
# The flash footprint: every program and shared library a build installs, stripped as the image
# carries it, with its size in bytes and the total. Installs each build into a scratch folder
# (cmake --install --strip, the build's own strip: the cross one for mipsel) and reads the sizes there;
# the builds themselves are left as they were.
#
#   bench/size_table.sh [BUILD_DIR ...]      default: build/mipsel build/release
#
# Not a test: it only measures, for a before/after table.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$top/build/mipsel" "$top/build/release"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }

for build in "$@"; do
    if [ ! -f "$build/CMakeCache.txt" ]; then
        echo "size_table: $build is not a configured build" >&2
        exit 1
    fi
    root=$scratch/$(basename "$build")
    cmake --install "$build" --prefix "$root" --strip >/dev/null
    printf '\n%s (stripped)\n' "$(basename "$build")"
    printf '%12s  %s\n' bytes path
    total=0
    while IFS= read -r -d '' file; do
        is_elf "$file" || continue
        size=$(stat -c %s "$file")
        total=$((total + size))
        printf '%12d  /%s\n' "$size" "${file#"$root"/}"
    done < <(find "$root" -type f -print0 | sort -z)
    printf '%12d  total\n' "$total"
done
