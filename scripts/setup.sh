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
  libcjson-dev libcurl4-openssl-dev libc-ares-dev
  busybox-static wget iptables iproute2 bridge-utils dnsmasq-base python3 util-linux procps psmisc
  frr mini-httpd lsof openssl cron chrony curl nmap pppoe openvpn
  g++-mipsel-linux-gnu qemu-user-static
  radvd wide-dhcpv6-client wide-dhcpv6-server ndisc6
  miniupnpd-iptables miniupnpc igmpproxy
  minidlna avahi-daemon libxml2-utils
  libssl-dev lighttpd lighttpd-mod-openssl
)
# The USB shares' servers in the lab: Samba with its tools and client, and the FTP server that stands
# behind bftpd.
packages+=(samba samba-common-bin smbclient proftpd-core)
# The lab's USB disks: partitioned images (sfdisk), FAT and NTFS file systems with their label tools,
# ntfs-3g standing for the board's NTFS driver, and the disks' spin-down daemon.
packages+=(fdisk dosfstools mtools ntfs-3g hd-idle)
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
  # The lab runs frr, mini_httpd, cron, chrony, radvd, the DHCPv6 daemons, miniupnpd, igmpproxy,
  # lighttpd, Samba and proftpd in its hosts: their packages must not start services on this machine.
  refuse_starts=
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    refuse_starts=1
  fi
  status=0
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || status=$?
  [ -z "$refuse_starts" ] || rm -f /usr/sbin/policy-rc.d
  [ "$status" -eq 0 ] || exit "$status"
fi

# The mipsel build's libraries: Debian's mipsel packages unpacked under build/, beside the host's
# package database, never in it.
"$(dirname "$0")/mipsel-sysroot.sh"
