#!/usr/bin/env bash
# Installs what the build, the tests and the lab need on a Debian 12 machine (as root), and lays out
# the mipsel build's system root (scripts/mipsel-sysroot.sh); only what is missing, so a second run
# costs a few dpkg queries. (The board's root file system overlay is made from the mipsel build by
# scripts/mipsel-rootfs.sh.)
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache git pkg-config clang-format
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcjson-dev libcurl4-openssl-dev
  busybox-static wget iptables iproute2 bridge-utils dnsmasq-base python3 util-linux procps psmisc
  g++-mipsel-linux-gnu qemu-user-static
)
packages+=("$@")

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The mipsel build's libraries: Debian's mipsel packages unpacked under build/, beside the host's
# package database, never in it.
"$(dirname "$0")/mipsel-sysroot.sh"
