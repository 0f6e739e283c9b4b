# Bringing a lab up and down: the router and its peers, each in namespaces of its own.
#
#   isp   -- eth3 [router] eth2 -- sw (the board's LAN switch) -- lan1, lan2
#
# The veths are made inside the namespaces, so the machine's own network never sees them.

start_router() {
    mkfifo "$run/console" "$run/go"
    : >"$run/console.log"
    # The console is a pipe, so that the router's "> /dev/console" never truncates what came before.
    setsid bash -c 'exec -a "lab-console:$1" cat 0<>"$1/console" >>"$1/console.log"' - "$run" \
        </dev/null >/dev/null 2>&1 &
    record_pid console $!
    disown $!
    start_namespaces router --pid --mount --net --uts --ipc --cgroup --propagation private -- \
        bash "$LAB_SRC/lib/router-setup.sh" "$run" "$(cat "$run/root/lab/libdir")"
    start_mount_service
}

# The router's processes cannot mount: the lab's mount service, outside the router, mounts a disk's
# block device for them (lab/tools/mountd.cpp), at /lab/mountd.sock in the router.
start_mount_service() {
    setsid "$TOOLS/mountd" "$run/root/lab/mountd.sock" "$(pid_of router)" </dev/null >>"$run/mountd.log" 2>&1 &
    record_pid mountd $!
    disown $!
    wait_for 5 test -S "$run/root/lab/mountd.sock" || die "the mount service did not start (see $run/mountd.log)"
}

start_host() {
    mkdir -p "$run/$1"
    start_namespaces "$1" --pid --mount --net --uts --ipc --mount-proc --propagation private -- \
        "$TOOLS/hostinit" "$run/$1"
    in_host "$1" hostname "$1"
    in_host "$1" ip link set lo up
}

wire_hosts() {
    local sw
    sw=$(pid_of sw)
    in_net router ip link add eth3 type veth peer name eth0 address "$ISP_MAC" netns "$(pid_of isp)"
    in_net router ip link add eth2 type veth peer name router netns "$sw"
    in_net lan1 ip link add eth0 address "$LAN1_MAC" type veth peer name lan1 netns "$sw"
    in_net lan2 ip link add eth0 address "$LAN2_MAC" type veth peer name lan2 netns "$sw"
    # The switch forwards between its ports at once (no spanning tree) and has no address of its own.
    in_net sw ip link add br0 type bridge stp_state 0
    in_net sw ip link set br0 addrgenmode none
    local port
    for port in router lan1 lan2; do
        in_net sw ip link set "$port" master br0
        in_net sw ip link set "$port" up
    done
    in_net sw ip link set br0 up
    wire_radios
}

# The radios' interfaces, as the board's driver makes them: down, without carrier (no one holds the
# taps), with the MACs of their EEPROM images (lib/radios.sh).
wire_radios() {
    # shellcheck disable=SC2016 # expanded by the shell in the router's namespace
    in_net router sh -c 'while [ $# -gt 0 ]; do
            ip link show dev "$1" >/dev/null 2>&1 ||
                { ip tuntap add dev "$1" mode tap && ip link set dev "$1" address "$2"; } || exit 1
            shift 2
        done' - "${LAB_RADIOS[0]}" "$(radio_mac "$run/root" 0)" "${LAB_RADIOS[1]}" "$(radio_mac "$run/root" 1)"
}

# The ISP: its address is the router's upstream; a real DHCP server, an HTTP server and a DNS server.
start_isp_services() {
    local dir=$run/isp
    mkdir -p "$dir/www"
    echo "lab isp" >"$dir/www/index.html"
    cat >"$dir/udhcpd.conf" <<CONF
interface eth0
start $ISP_POOL_START
end $ISP_POOL_END
max_leases 100
lease_file $dir/udhcpd.leases
pidfile $dir/udhcpd.pid
auto_time 1
min_lease 10
option subnet 255.255.255.0
option router $ISP_ADDR
option dns $ISP_ADDR
option domain isp.lab
option lease ${LAB_ISP_LEASE:-600}
CONF
    : >"$dir/udhcpd.leases"
    in_host isp ip addr add "$ISP_ADDR/$ISP_PREFIX" dev eth0
    in_host isp ip link set eth0 up
    in_host isp sh -c 'busybox udhcpd -f -a 100 "$1/udhcpd.conf" >>"$1/udhcpd.log" 2>&1 </dev/null &' - "$dir"
    in_host isp sh -c 'busybox httpd -f -p "$2:80" -h "$1/www" >>"$1/httpd.log" 2>&1 </dev/null &' - "$dir" \
        "$ISP_ADDR"
    # The ISP's DNS server: every name under isp.lab is the ISP's address.
    in_host isp sh -c '/usr/sbin/dnsmasq --conf-file=/dev/null --keep-in-foreground --no-resolv --no-hosts --user=root \
        --group=root --listen-address="$2" --bind-interfaces --address=/isp.lab/"$2" --pid-file="$1/dnsmasq.pid" \
        >>"$1/dnsmasq.log" 2>&1 </dev/null &' - "$dir" "$ISP_ADDR"
}

# A LAN client asks for a lease the way a PC does, from the moment its cable is in.
start_lan_client() {
    in_host "$1" ip link set eth0 up
    in_host "$1" env LAB_HOST_DIR="$run/$1" sh -c \
        'busybox udhcpc -f -i eth0 -x "hostname:$2" -t 5 -T 2 -A 3 -s "$1" >>"$LAB_HOST_DIR/udhcpc.log" 2>&1 </dev/null &' \
        - "$LAB_SRC/hosts/udhcpc.script" "$1"
}

router_booted() { [ -e "$run/root/lab/state/booted" ]; }

# How far the boot has got: the bytes of the console, the command log and the boot applets' record.
boot_progress() {
    stat -c %s "$run/console.log" "$run/root/lab/log/commands" "$run/root/lab/state/boot" 2>/dev/null |
        awk '{ n += $1 } END { print n + 0 }'
}

# Waits for the router's boot to end while it makes progress, so that a slow or busy machine only
# takes longer: status 1 when nothing new came for STALL seconds (a hang), 2 when it still had not
# ended after CEILING seconds (a boot that never ends though it keeps printing).
wait_for_boot() {
    local stall_ms=$(($1 * 1000)) size last=-1 now moved
    moved=$(now_ms)
    local deadline=$((moved + $2 * 1000))
    until router_booted; do
        now=$(now_ms)
        [ "$now" -lt $deadline ] || return 2
        size=$(boot_progress)
        if [ "$size" != "$last" ]; then
            last=$size
            moved=$now
        elif [ $((now - moved)) -ge $stall_ms ]; then
            return 1
        fi
        sleep 0.2
    done
}

now_ms() {
    local us=${EPOCHREALTIME/[.,]/}
    echo $((us / 1000))
}

up() {
    local setup=1 factory= stall=${LAB_BOOT_TIMEOUT:-60} ceiling=${LAB_BOOT_CEILING:-600} waited
    while [ $# -gt 0 ]; do
        case "$1" in
            --no-setup) setup= ;;
            --factory) factory=1 ;;
            --quiet) LAB_QUIET=1 ;;
            *) die "up: unknown option $1" ;;
        esac
        shift
    done
    need_root
    if [ -d "$run" ]; then
        if pid_of router >/dev/null; then
            say "$name is already up"
            status
            return 0
        fi
        down >/dev/null
    fi
    # Phases, for the status line and the boot-time benchmark.
    local t0 t1 t2 t3 setup_times=""
    if [ -n "$setup" ]; then
        t0=$(now)
        say "packages: scripts/setup.sh installs what is missing"
        "$TOP/scripts/setup.sh" || die "scripts/setup.sh failed"
        t1=$(now)
        say "build: the release build in $BUILD (log: $STATE/build.log)"
        build_release
        t2=$(now)
        say "root file system: the install tree and the device root under $STATE"
        prepare
        t3=$(now)
        setup_times=$(printf 'packages %s\nbuild %s\nrootfs %s' "$(elapsed "$t0" "$t1")" \
            "$(elapsed "$t1" "$t2")" "$(elapsed "$t2" "$t3")")
    fi
    [ -d "$STATE/rootfs" ] || die "no root file system yet: run ./lab.sh up (or lab prepare)"
    t0=$(now)

    mkdir -p "$RUNS"
    mkdir "$run" 2>/dev/null || die "another lab named $name is being made"
    local caller_trap
    caller_trap=$(trap -p EXIT)
    trap 'up_failed' EXIT
    exec 8>"$STATE/.rootfs.lock"
    flock -s -w 300 8 || die "the root file system stayed locked for 5 minutes"
    cp -a "$STATE/rootfs" "$run/root"
    exec 8>&-
    [ -n "$factory" ] || cp "$LAB_SRC/stored.conf" "$run/stored.conf"
    say "hosts: the router, the ISP, the switch and two LAN clients in namespaces of their own"
    start_router
    local host
    for host in isp sw lan1 lan2; do start_host "$host"; done
    wire_hosts
    start_isp_services
    for host in lan1 lan2; do start_lan_client "$host"; done
    t1=$(now)
    echo go 1<>"$run/go"
    eval "${caller_trap:-trap - EXIT}"
    say "boot: the router's start sequence (while it shows progress, at most $ceiling s; ./lab.sh console shows it)"
    wait_for_boot "$stall" "$ceiling"
    waited=$?
    if [ $waited -ne 0 ]; then
        pid_of router >/dev/null || { tail -n 20 "$run/router.log" >&2; down >/dev/null; die "the router did not start"; }
        if [ $waited -eq 1 ]; then
            warn "the router's boot showed no progress for $stall s; it stays up: ./lab.sh console, ./lab.sh down"
        else
            warn "the router did not finish booting within $ceiling s; it stays up: ./lab.sh console, ./lab.sh down"
        fi
        return 1
    fi
    t2=$(now)
    { [ -z "$setup_times" ] || echo "$setup_times"; printf 'hosts %s\nboot %s\n' "$(elapsed "$t0" "$t1")" \
        "$(elapsed "$t1" "$t2")"; } >"$run/timings"
    [ -n "${LAB_QUIET:-}" ] || status
}

up_failed() {
    warn "up of $name failed; taking it down"
    if [ -s "$run/router.log" ]; then
        warn "the router's set-up said:"
        tail -n 10 "$run/router.log" | sed 's/^/    /' >&2
    fi
    down >/dev/null 2>&1
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# Ends every process of the lab (process 1 of each namespace takes the rest with it), then removes
# its folder. Mounts lived only in the lab's mount namespaces and went with them.
down() {
    [ -d "$run" ] || { say "$name is not up"; return 0; }
    local role pid
    if [ -f "$run/pids" ]; then
        for role in $LAB_HOSTS console mountd; do
            if pid=$(pid_of "$role"); then kill -KILL "$pid" 2>/dev/null || true; fi
        done
        if ! wait_for 10 no_process_left; then
            for role in $LAB_HOSTS; do
                if pid=$(pid_of "$role-unshare"); then kill -KILL "$pid" 2>/dev/null || true; fi
            done
            wait_for 5 no_process_left || die "$name: processes still running: $(still_running)"
        fi
    fi
    rm -rf "$run"
    say "$name is down"
}

no_process_left() { [ -z "$(still_running)" ]; }

still_running() {
    local role pid start out=""
    [ -f "$run/pids" ] || return 0
    while read -r role pid start; do
        [ "$(proc_start "$pid" 2>/dev/null)" = "$start" ] && out+="$role($pid) "
    done <"$run/pids"
    echo "$out"
}
