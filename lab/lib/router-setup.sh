#!/usr/bin/env bash
# Process 1 of the router's new namespaces (pid, mount, net, uts, ipc, cgroup), before the router boots.
#
# Mounts what the router's root file system needs: the host's shared libraries read-only, a private
# /dev whose console is the lab's console pipe, fresh /proc and /sys of the router's own namespaces,
# tmpfs on /tmp and /var. The parts of /proc and /sys that belong to the whole machine are read-only,
# and the machine-wide settings the router writes (kernel/printk, vm/*) are ordinary files. Then it
# waits until the lab has wired the hosts, makes the device root the root of the mount namespace and
# hands over to labexec, which detaches the old root, gives up the machine-wide capabilities and
# becomes the router's init.
set -euo pipefail
run=$1
libdir=$2
root=$run/root
# The go pipe is held open from the start: a go the lab writes before this script reaches its wait is
# kept in the pipe, not dropped with the lab's end of it.
exec 3<>"$run/go"

mount --bind "$root" "$root"

# Host libraries for the host's programs in the root file system (iptables, ip, tc, later daemons).
for dir in "/usr/lib/$libdir" "/lib/$libdir"; do
    mount --bind -o ro "/usr/lib/$libdir" "$root$dir"
done
mount --bind -o ro /usr/lib64 "$root/lib64"

# /dev: the few devices a router process may open, and the console.
mount -t tmpfs -o mode=755,size=1m,nosuid lab-dev "$root/dev"
mknod -m 666 "$root/dev/null" c 1 3
mknod -m 666 "$root/dev/zero" c 1 5
mknod -m 666 "$root/dev/full" c 1 7
mknod -m 666 "$root/dev/random" c 1 8
mknod -m 666 "$root/dev/urandom" c 1 9
mknod -m 666 "$root/dev/tty" c 5 0
mkdir "$root/dev/net" "$root/dev/pts"
mknod -m 666 "$root/dev/net/tun" c 10 200
# For the mount service's NTFS daemon (ntfs-3g stands for the board's NTFS driver); without the
# capability to mount, the router's own processes can do nothing with it.
mknod -m 600 "$root/dev/fuse" c 10 229
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 lab-pts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
ln -s /proc/self/fd "$root/dev/fd"
: >"$root/dev/console"
mount --bind "$run/console" "$root/dev/console"

mount -t tmpfs -o mode=1777,size=64m,nosuid,nodev lab-tmp "$root/tmp"
mount -t tmpfs -o mode=755,size=64m,nosuid,nodev lab-var "$root/var"
# Debian's minidlnad (the DLNA server at /usr/sbin/minidlna) logs to the folder its package makes; as a
# daemon without it, it ends at once.
mkdir -p "$root/var/log/minidlna"

# The board's own kernel files, as the vendor table's override file names them: ordinary files.
if [ -f "$root/etc/vendor_files" ]; then
    while IFS='=' read -r entry path; do
        case "$entry" in '' | '#'*) continue ;; esac
        case "$path" in
            # A folder of files (the Wi-Fi driver stand-in's answers).
            /tmp/*/ | /var/*/) mkdir -p "$root$path" ;;
            # A module's switch: there only while the module is loaded.
            /var/vendor/module/*) mkdir -p "$(dirname "$root$path")" ;;
            /tmp/* | /var/*)
                mkdir -p "$(dirname "$root$path")"
                : >"$root$path" ;;
            # Data the board's factory wrote ships with the root file system.
            /etc/*) [ -f "$root$path" ] || { echo "router-setup: $entry: $path is not shipped" >&2; exit 1; } ;;
            *) echo "router-setup: $entry: $path is not under /tmp, /var or /etc" >&2; exit 1 ;;
        esac
    done <"$root/etc/vendor_files"
    # The radios' EEPROM image and the driver stand-in's answers.
    source "$(dirname "$0")/radios.sh"
    radio_files "$root"
    # The read-write flash partition, blank as the factory leaves it (16 erase blocks of 128 KiB), the
    # loaded UBI driver's control node numbers and the kernel's device majors (without ubi0 until an
    # attach), and the language pack's flash area, blank.
    head -c 2097152 /dev/zero | tr '\0' '\377' >"$root$(vendor_entry "$root" mtdblock28)"
    echo 10:59 >"$root$(vendor_entry "$root" ubi_ctrl_dev)"
    printf 'Character devices:\n  1 mem\n 10 misc\n 90 mtd\n\nBlock devices:\n 31 mtdblock\n' \
        >"$root$(vendor_entry "$root" proc_devices)"
    head -c 131072 /dev/zero | tr '\0' '\377' >"$root$(vendor_entry "$root" language_flash)"
fi

# A stored configuration (./lab.sh up's, not a scenario's): committed to the flash copy the way the
# owner's nvram commit left it, from a working copy of the factory defaults that the boot then never sees.
if [ -f "$run/stored.conf" ]; then
    cp "$root/etc/default" "$root/tmp/nvram"
    grep -v '^#' "$run/stored.conf" | while IFS= read -r setting; do
        [ -z "$setting" ] || chroot "$root" /usr/sbin/nvram set "$setting" || exit 1
    done || { echo "router-setup: the stored configuration was not taken" >&2; exit 1; }
    chroot "$root" /usr/sbin/nvram commit || { echo "router-setup: nvram commit failed" >&2; exit 1; }
    find "$root/tmp" -mindepth 1 -delete
fi

# /proc of the router's PID namespace. Only the per-namespace network settings and the host name stay
# writable.
mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
mkdir -p "$run/kernel/vm"
cat "$root/proc/sys/kernel/printk" >"$run/kernel/printk"
for setting in "$root"/proc/sys/vm/*; do
    cat "$setting" >"$run/kernel/vm/${setting##*/}" 2>/dev/null || : >"$run/kernel/vm/${setting##*/}"
done
mount --bind "$root/proc/sys" "$root/proc/sys"
mount --bind "$root/proc/sys/net" "$root/proc/sys/net"
# The host name is the router's own UTS namespace's.
mount --bind "$root/proc/sys/kernel/hostname" "$root/proc/sys/kernel/hostname"
mount --bind "$run/kernel/printk" "$root/proc/sys/kernel/printk"
mount --bind "$run/kernel/vm" "$root/proc/sys/vm"
mount -o remount,bind,ro "$root/proc/sys"
for entry in sysrq-trigger irq bus fs scsi acpi driver; do
    if [ -e "$root/proc/$entry" ]; then mount --bind -o ro "$root/proc/$entry" "$root/proc/$entry"; fi
done

# /sys of the router's network namespace; only its network devices may be changed.
mount -t sysfs -o nosuid,nodev,noexec lab-sys "$root/sys"
mount --bind "$root/sys/devices/virtual/net" "$root/sys/devices/virtual/net"
mount -o remount,bind,ro "$root/sys"

hostname router

# The lab writes to the go pipe once eth2 and eth3 exist, as the board's driver made them before init.
# Making the hosts and their services can take minutes on a machine running many labs; a lab that
# dies meanwhile takes the router down itself, so the wait only guards against a lost lab.
read -r -t "${LAB_GO_TIMEOUT:-300}" -u 3 go || { echo "router-setup: the lab never said go" >&2; exit 1; }
exec 3<&-

cd "$root"
mkdir -p .lab-oldroot
pivot_root . .lab-oldroot
exec /lab/bin/labexec --boot
