# The short status of a running lab: boot, interfaces and addresses, daemons, the WAN, the LAN clients.

status() {
    pid_of router >/dev/null || die "$name is not up"
    local root
    root=$(router_path /)
    echo "lab $name: up ($(timings))"
    echo "boot:      $(boot_summary)"
    echo "router interfaces:"
    in_net router ip -br addr | sed 's/^/  /'
    local daemons
    daemons=$(router_daemons)
    echo "router daemons: ${daemons:-none}"
    echo "WAN (eth3): $(wan_summary "$root")"
    echo "LAN clients:"
    local host
    for host in lan1 lan2; do
        echo "  $host $(in_net "$host" ip -br link show eth0 | awk '{ print $3 }'): $(lease_summary "$run/$host/lease")"
    done
    # The router keeps its leases as the board's records; busybox's own file of the server stands beside.
    local leases="${root}var/run/lab-instances/udhcpd_1.leases"
    if [ -s "$leases" ]; then
        echo "router's DHCP leases:"
        busybox dumpleases -f "$leases" 2>/dev/null | sed 's/^/  /'
    fi
    echo "console:   $run/console.log   commands: $run/root/lab/log/commands   stand-ins: $run/root/lab/log/standins"
}

timings() {
    [ -f "$run/timings" ] || { echo "booting"; return; }
    awk '{ printf "%s%s %s s", sep, $1, $2; sep = ", " }' "$run/timings"
}

boot_summary() {
    local steps="" line
    if [ -f "$run/root/lab/state/boot" ]; then
        steps=$(awk '{ printf "%s%s (exit %s)", sep, $1, $2; sep = ", " }' "$run/root/lab/state/boot")
    fi
    local not_built
    not_built=$(grep -o '^rc_[A-Za-z0-9_]*: not built$' "$run/console.log" 2>/dev/null | sort -u | sed 's/: not built//' | tr '\n' ' ')
    line=${steps:-no boot step finished}
    [ -z "$not_built" ] || line+="; not built: $not_built"
    echo "$line"
}

router_daemons() {
    # Names of live processes, without init and the status's own, each once.
    in_router ps -o stat,comm 2>/dev/null | awk 'NR > 1 && $1 !~ /^Z/ { print $2 }' | grep -vxE 'ps|init' |
        sort | uniq -c |
        awk '{ printf "%s%s%s", sep, $2, ($1 > 1 ? "(x" $1 ")" : ""); sep = " " }'
}

wan_summary() {
    local root=$1 addr state
    state=$(in_net router ip -br link show eth3 2>/dev/null | awk '{ print $2 }')
    addr=$(in_net router ip -4 -o addr show dev eth3 2>/dev/null | awk '{ print $4 }' | tr '\n' ' ')
    local text="link ${state:-missing}, address ${addr:-none}"
    [ -e "${root}tmp/wan_uptime" ] && text+=", connected (/tmp/wan_uptime)"
    local lease
    lease=$(busybox dumpleases -f "$run/isp/udhcpd.leases" 2>/dev/null | sed 1d | awk '{ print $2 " (" $3 ")" }' | tr '\n' ' ')
    [ -z "$lease" ] || text+=", ISP lease $lease"
    echo "$text"
}

lease_summary() {
    [ -f "$1" ] || { echo "no lease"; return; }
    awk -F= '$1 == "address" { a = $2 } $1 == "router" { r = $2 } END { printf "%s via %s", a, r }' "$1"
}
