# A router process's figures for the benchmarks that watch daemons, sourced after lab/lib/scenario.sh:
# its id by name, its CPU ticks (with its waited-for children's), its resident memory, the last process
# id handed out in the router, and the clock's ticks a second.
pid_of() { router sh -c 'for f in /proc/[0-9]*/comm; do [ "$(cat "$f" 2>/dev/null)" = "$1" ] && { p=${f#/proc/}; echo "${p%/comm}"; }; done; true' - "$1" | head -n 1; }
ticks() { router sh -c 'cut -d" " -f14-17 "/proc/$1/stat"' - "$1" | awk '{ print $1 + $2 + $3 + $4 }'; }
rss_kb() { router sh -c 'awk "/^VmRSS:/ { print \$2 }" "/proc/$1/status"' - "$1"; }
last_pid() { router cat /proc/sys/kernel/ns_last_pid; }
hz=$(getconf CLK_TCK)
