#!/usr/bin/env bash
# Installs what the build, the tests and the lab need on a Debian 12 machine (as root); only what is
# missing, so a second run costs a few dpkg queries.
set -euo pipefail

packages=(
  build-essential cmake ccache git pkg-config
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcjson-dev libcurl4-openssl-dev
  busybox-static iptables iproute2 bridge-utils dnsmasq-base python3 util-linux procps psmisc
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
