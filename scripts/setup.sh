#!/usr/bin/env bash
# Installs what the build, the tests and the lab need on a Debian 12 machine (as root); only what is
# missing, so a second run costs a few dpkg queries. (The board's root file system overlay is made from
# the mipsel build by scripts/mipsel-rootfs.sh.)
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache git pkg-config clang-format
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcjson-dev libcurl4-openssl-dev
  busybox-static iptables iproute2 bridge-utils dnsmasq-base python3 util-linux procps psmisc
  g++-mipsel-linux-gnu qemu-user-static
)
packages+=("$@")

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

export DEBIAN_FRONTEND=noninteractive
lists_fresh=0
update_lists() {
  if [ $lists_fresh -eq 0 ]; then apt-get update -qq; lists_fresh=1; fi
}

# The mipsel build links Debian's mipsel packages, installed beside the host's (multiarch), and its
# emulated tests load their C and C++ runtime from them.
mipsel_packages=(libc6 libstdc++6 libgtest-dev libgmock-dev libcjson-dev libcurl4-openssl-dev)
host_arch=$(dpkg --print-architecture)
if ! dpkg --print-foreign-architectures | grep -qx mipsel; then
  dpkg --add-architecture mipsel
fi

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  update_lists
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A library installed for both architectures must have one version on both, and the mipsel archive can
# lag the host's (it gets no security updates). Left to itself apt then finds no solution, so the
# package goes in with its whole dependency tree named, and each host library older than its mipsel
# twin named at the twin's version: moved up, never down.
install_set() {
  local dep name host want
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances "$1:mipsel" | grep -E '^[a-z0-9][a-z0-9.+-]*:mipsel$' | sort -u |
    while read -r dep; do
      echo "$dep"
      name=${dep%:mipsel}
      installed "$name:$host_arch" || continue
      host=$(dpkg-query -W -f='${Version}' "$name:$host_arch")
      want=$(apt-cache policy "$dep" | awk '/Candidate:/ {print $2}')
      if [ -n "$want" ] && [ "$want" != "(none)" ] && dpkg --compare-versions "$want" gt "$host"; then
        echo "$name:$host_arch=$want"
      fi
    done
}

for p in "${mipsel_packages[@]}"; do
  installed "$p:mipsel" && continue
  update_lists
  mapfile -t names < <(install_set "$p" || true)
  echo "setup: installing $p:mipsel"
  if ! apt-get install -y -qq --no-install-recommends "$p:mipsel" "${names[@]}" >/dev/null; then
    echo "setup: $p:mipsel does not install beside the host's packages; the mipsel build lacks it"
  fi
done
