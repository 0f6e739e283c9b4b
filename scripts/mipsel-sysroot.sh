#!/usr/bin/env bash
# Lays out the mipsel build's system root: Debian's mipsel packages of the libraries the build links
# and its emulated tests load, with their whole dependency tree, unpacked (never installed) into
# build/mipsel-sysroot. cmake/toolchain-mipsel.cmake links against it and scripts/mipsel-run.sh runs
# the tests with its loader and libraries.
#
# The host's package database is left as it was: the packages come through an apt configuration of
# our own (its own package lists, download cache, sources copied from the host's, an empty package
# status and mipsel as the only architecture), so no foreign architecture is added to the machine and
# its own libraries never wait on the mipsel archive's versions.
#
# A second run costs one file comparison: the sysroot's stamp names the packages it was made from.
set -euo pipefail

packages=(libc6 libstdc++6 libgtest-dev libgmock-dev libcjson-dev libcurl4-openssl-dev libssl-dev libcrypt-dev zlib1g-dev libc-ares-dev)

top=$(cd "$(dirname "$0")/.." && pwd)
sysroot=$top/build/mipsel-sysroot
apt_dir=$top/build/mipsel-apt
stamp=$sysroot/.packages

if [ -f "$stamp" ] && [ "$(head -n 1 "$stamp")" = "${packages[*]}" ]; then
    exit 0
fi

# The host's sources, as apt itself would read them (ignored names such as *.disabled stay out).
copy_sources() {
    rm -rf "$apt_dir/sources.list.d"
    mkdir -p "$apt_dir/sources.list.d"
    : >"$apt_dir/sources.list"
    [ ! -f /etc/apt/sources.list ] || cp /etc/apt/sources.list "$apt_dir/sources.list"
    local file
    for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ ! -f "$file" ] || cp "$file" "$apt_dir/sources.list.d/"
    done
}

mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/preferences.d"
: >"$apt_dir/status"
copy_sources
apt_options=(
    -o "Dir::State=$apt_dir/state" -o "Dir::State::status=$apt_dir/status"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
    -o "Dir::Etc::preferences=$apt_dir/preferences" -o "Dir::Etc::preferencesparts=$apt_dir/preferences.d"
    -o APT::Architecture=mipsel -o APT::Architectures=mipsel
    -o Acquire::Languages=none -o APT::Install-Recommends=false
    # The build folder need not be readable by apt's download user.
    -o APT::Sandbox::User=root
)

echo "mipsel-sysroot: fetching ${packages[*]} and what they depend on (Debian mipsel)"
apt-get "${apt_options[@]}" -qq update
# With an empty package status, a download-only install fetches the packages' whole dependency tree.
rm -f "$apt_dir/cache/archives/"*.deb
apt-get "${apt_options[@]}" -qq -y --download-only install "${packages[@]}" >/dev/null

rm -rf "$sysroot.new"
mkdir -p "$sysroot.new"
for deb in "$apt_dir/cache/archives/"*.deb; do
    dpkg-deb -x "$deb" "$sysroot.new"
done
{
    echo "${packages[*]}"
    for deb in "$apt_dir/cache/archives/"*.deb; do dpkg-deb -W --showformat='${Package} ${Version}\n' "$deb"; done
} >"$sysroot.new/.packages"
rm -rf "$sysroot"
mv "$sysroot.new" "$sysroot"
echo "mipsel-sysroot: $sysroot holds $(($(wc -l <"$stamp") - 1)) packages"
