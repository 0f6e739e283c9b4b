# Helpers for lab scenarios (lab/scenarios/*.sh).
#
# The runner (`lab scenario NAME`, which ctest calls) brings a fresh lab up, sources this file and the
# scenario, and takes the lab down afterwards, also when the scenario fails or times out. A scenario
# acts as the system's users do (the init script, `rc`, a client script, a LAN host) and checks what
# they would see. The first failed expectation ends it with a non-zero status.
#
#   router CMD...             run in the router (its root file system and namespaces)
#   router_faster N CMD...    the same under the lab's time factor N: the sleeps of CMD and of what it
#                             runs last 1/N of their time (SVCMUX_TIME_FACTOR; production never sets it)
#   as_local_user SCRIPT      a shell script run in the router by a local user who is not root (uid
#                             65534, "nobody", as the web server runs; busybox's su)
#   on HOST CMD...            run in isp, lan1, lan2 or sw
#   command_log [PROGRAM...]  commands the service controller ran (SVCMUX_CMD_TRACE), one per line;
#                             with PROGRAMs (rc_wan) only those these programs ran themselves
#   standin_log               command lines of the stand-ins, with "# name: ..." notes
#   console_log               the router's console
#   step TEXT                 a heading in the output
#   expect_eq WHAT WANT GOT   expect_status WHAT WANT CMD...   expect_match WHAT REGEX TEXT
#   expect_no_match WHAT REGEX TEXT
#   wait_until SECONDS WHAT CMD...   (every wait is bounded)
#   wait_until_eq SECONDS WHAT WANT CMD...
#                             wait until CMD prints WANT; CMD runs afresh at every try (a "$(...)" in
#                             the arguments of wait_until is taken once, before the wait)
#   cannot_show TEXT          say what this machine cannot show (PPP, 802.1Q VLAN, ...)
#   not_built_yet APPLET      true while the applet only answers "not built"
#   skip TEXT                 end the scenario as skipped (what it needs is not built yet)
#   wan1_uptime, wan1_is_up, processes_named NAME
#                             WAN 1's uptime (0 while down), whether it is up; how many processes run as NAME
#   needs_applets_and_configuration APPLET...
#                             skip unless the applets are built; a loaded configuration store
#   lan_host_asks_anew HOST   HOST's DHCP client releases its lease and, once released, asks anew
#   wan1_lease                a lease on eth3 from the ISP's DHCP server, written to /tmp/w/info_1 as a
#                             client script does; prints the address (fails without a lease)
#   router_with_group1        the configuration of a NAT router with WAN 1 on eth3 (dhcpc) and LAN group 1
#                             (192.168.1.1/24, the bridge group1 on eth2 when the boot has not made it),
#                             forwarding on, lan1 at 192.168.1.10 with the router as its default route
#   lan_group1 [--firewall] [SETTING...]
#                             a loaded configuration with LAN group 1 at 192.168.1.1/24 serving .100 to
#                             .149 and the settings given, "rc lan init" ("rc firewall init" too with
#                             --firewall, as the boot runs it) and "rc lan start"; waits for both hosts' leases
#   lab_certificate           a key and certificate made for this lab in the router's /etc/mini_httpd.pem
#                             (the device's own is not in the tree)
#   link_router IF HOST PEER  a veth from a new router interface IF to HOST's PEER, both ends down: a
#                             further uplink, such as the AP-client interface to an upstream AP
#   stop_monitors             stop the boot's monitors (wanlinkd, portledd, webwatchd, the firmware
#                             check's kick fwcheckkick) and wait for the
#                             rc actions they started: for a scenario that counts every stand-in line
#   golden FILE NAME=VALUE... a golden file of the source tree (svcmux/wan/testdata/up_wan1.txt), each
#                             "{NAME}" replaced by VALUE: the same expected output the unit tests use
#   lan_wan_state             group1's address, whether the LAN's DHCP server runs, the main default
#                             route and whether WAN 1 is up: what a user sees of a LAN or WAN run
#   no_network_runs           true when no run of the WAN, LAN, address-check or wireless applet is left
#   network_settled           no such run and WAN 1 up, twice 3 s apart (a client's script may start one
#                             between them)
#   lock_held FILE            true while some process holds a lock on the router's FILE (/proc/locks)
#   expect_lan_moved_and_routing STATE
#                             STATE (lan_wan_state) shows the LAN moved out of the ISP's subnet to
#                             192.168.0.254/24 with its DHCP server, and WAN 1's default route to the ISP
#   expect_clean_run_leaves STATE CMD...
#                             run CMD in the router, wait until the network has settled, and expect
#                             lan_wan_state to be STATE: what a run left is what a clean run leaves

# Each call enters the host's namespaces from this shell, as `lab exec` does (a run of lab/lab per call
# cost about 15 ms of CPU, most of what a scenario spent); a host that is gone is left to `lab exec`,
# which says so.
source "$(dirname "$LAB")/lib/procs.sh"
router() {
    local pid
    pid=$(recorded_pid "$LAB_RUN/pids" router) || { "$LAB" exec --name "$LAB_NAME" -- "$@"; return; }
    enter_router "$pid" "$@"
}
router_faster() {
    local factor=$1
    shift
    router env "SVCMUX_TIME_FACTOR=$factor" "$@"
}
as_local_user() { router su -s /bin/sh nobody -c "$1"; }
on() {
    local host=$1 pid
    shift
    pid=$(recorded_pid "$LAB_RUN/pids" "$host") || { "$LAB" exec --name "$LAB_NAME" --host "$host" -- "$@"; return; }
    enter_host "$pid" "${LAB_RUN%/run/*}" "$@"
}

command_log() {
    if [ $# -gt 0 ]; then
        local program filters=()
        for program in "$@"; do filters+=(-e "s|^$program: ||p"); done
        sed -n "${filters[@]}" "$LAB_RUN/root/lab/log/commands"
    else
        sed 's|^[^ ]*: ||' "$LAB_RUN/root/lab/log/commands"
    fi
}
standin_log() { cat "$LAB_RUN/root/lab/log/standins"; }
console_log() { cat "$LAB_RUN/console.log"; }

link_router() {
    local router_pid host_pid
    router_pid=$(awk '$1 == "router" { print $2 }' "$LAB_RUN/pids")
    host_pid=$(awk -v host="$2" '$1 == host { print $2 }' "$LAB_RUN/pids")
    nsenter -t "$router_pid" -n ip link add "$1" type veth peer name "$3" netns "$host_pid"
}
stop_monitors() {
    router killall wanlinkd portledd webwatchd fwcheckkick >/dev/null 2>&1
    wait_until 60 "the boot's monitors and the actions they started ended" monitors_ended
}
monitors_ended() { ! router pidof wanlinkd portledd webwatchd fwcheckkick rc_wan rc_check_conn rc_httpd >/dev/null; }
golden() {
    local file text pair
    file=$(cd "$(dirname "$LAB")/.." && pwd)/$1
    shift
    [ -f "$file" ] || fail "no golden file $file"
    text=$(cat "$file")
    for pair in "$@"; do text=${text//"{${pair%%=*}}"/${pair#*=}}; done
    printf '%s' "$text"
}

# HOST's DHCP client gives its lease back and asks anew, as a PC's release and renew would. The renew
# is sent once the release has been handled: two signals that wait together are handled lowest
# first, the renew before the release, and the client would stay released.
lan_host_asks_anew() {
    local log=$LAB_RUN/$1/udhcpc.log releases
    releases=$(grep -c 'entering released state' "$log")
    on "$1" pkill -USR2 -f 'udhcpc -f -i eth0'
    wait_until 30 "$1's client gave its lease back" released_more_than "$log" "$releases"
    on "$1" pkill -USR1 -f 'udhcpc -f -i eth0'
}
released_more_than() { [ "$(grep -c 'entering released state' "$1")" -gt "$2" ]; }

wan1_lease() {
    router sh -c 'mkdir -p /tmp/lab /tmp/w && cat >/tmp/lab/wan.script <<"SCRIPT"
#!/bin/sh
case "$1" in
bound|renew)
    ip addr replace "$ip/$mask" dev "$interface"
    {
        echo ip
        echo "ip $ip"
        echo "subnet $subnet"
        for r in $router; do echo "route $r"; done
        for d in $dns; do echo "dns $d"; done
        echo "domain $domain"
        echo "lease $lease"
        echo "serverid $serverid"
    } >/tmp/w/info_1
    ;;
esac
SCRIPT
chmod +x /tmp/lab/wan.script' || return 1
    router /bin/busybox udhcpc -n -q -i eth3 -t 10 -T 1 -s /tmp/lab/wan.script >/dev/null 2>&1 || return 1
    router ip -4 -o addr show dev eth3 | awk '{ split($4, a, "/"); print a[1] }'
}

# WAN 1 a DHCP client on eth3 with NAT, leased by the ISP; prints the WAN address.
wan1_dhcp_lease() {
    local setting
    for setting in wan_mode=dhcpc wan_enable=1 wan_mtu=1500 fw_nat=1 wan_ifname=eth3; do
        router nvram set "$setting" >/dev/null || return 1
    done
    router nv set wan wanif_ 1 eth3
    router nv set wan wan_mode_ 1 dhcpc
    router ip link set eth3 up
    wan1_lease
}

router_with_group1() {
    if ! router test -e /tmp/nvram; then
        # What rc_init's factory restore does, while rc_init is not built.
        router /bin/cp /etc/default /tmp/nvram || return 1
    fi
    local setting
    for setting in wan_mode=dhcpc wan_enable=1 wan_mtu=1500 fw_nat=1 lan_ipaddr=192.168.1.1 \
        lan_netmask=255.255.255.0; do
        router nvram set "$setting" >/dev/null || return 1
    done
    router nv set wan wanif_ 1 eth3
    router nv set wan wan_mode_ 1 dhcpc
    router sh -c 'echo 1 >/proc/sys/net/ipv4/ip_forward'
    if ! router ip -4 addr show dev group1 2>/dev/null | grep -q 'inet 192\.168\.1\.1/'; then
        # What the LAN applet does: the bridge, its address and the group's network in table 101. The
        # boot's LAN start makes the bridge without an address (the factory defaults have none), so
        # each step that is done already fails harmlessly.
        router ip link add group1 type bridge
        router ip link set eth2 master group1
        router ip link set eth2 up
        router ip link set group1 up
        router ip addr add 192.168.1.1/24 dev group1
        router ip route add 192.168.1.0/24 dev group1 table 101
    fi
    on lan1 ip addr add 192.168.1.10/24 dev eth0
    on lan1 ip route replace default via 192.168.1.1 dev eth0
}

lan_group1() {
    local firewall= setting host
    if [ "${1:-}" = --firewall ]; then
        firewall=1
        shift
    fi
    if ! router test -e /tmp/nvram; then
        not_built_yet rc_init || fail "rc_init ran but left no /tmp/nvram"
        router /bin/cp /etc/default /tmp/nvram || fail "cannot restore /etc/default"
    fi
    for setting in lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0 dhcp_server_enable=1 \
        dhcp_start_ip=192.168.1.100 dhcp_end_ip=192.168.1.149 "$@"; do
        router nvram set "$setting" >/dev/null
    done
    router sh -c 'echo 1 >/proc/sys/net/ipv4/ip_forward'
    router rc lan init >/dev/null 2>&1
    [ -z "$firewall" ] || router rc firewall init >/dev/null 2>&1
    router rc lan start >/dev/null 2>&1
    for host in lan1 lan2; do wait_until 60 "$host has a lease" test -s "$LAB_RUN/$host/lease"; done
}

lab_certificate() {
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=router.lab -keyout "$LAB_RUN/lab-key.pem" \
        -out "$LAB_RUN/lab-cert.pem" >/dev/null 2>&1 || fail "openssl could not make a certificate"
    router sh -c 'umask 077 && cat >/etc/mini_httpd.pem' <"$LAB_RUN/lab-key.pem" 2>/dev/null ||
        fail "cannot write /etc/mini_httpd.pem"
    router sh -c 'cat >>/etc/mini_httpd.pem' <"$LAB_RUN/lab-cert.pem"
    rm -f "$LAB_RUN/lab-key.pem"
}

step() { echo "-- $*"; }

fail() {
    echo "FAIL: $*"
    exit 1
}

expect_eq() {
    if [ "$3" = "$2" ]; then
        echo "ok: $1"
    else
        printf 'FAIL: %s\n  want: %s\n  got:  %s\n' "$1" "$2" "$3"
        exit 1
    fi
}

expect_status() {
    local what=$1 want=$2 got
    shift 2
    "$@" >/dev/null 2>&1
    got=$?
    expect_eq "$what (exit status)" "$want" "$got"
}

expect_match() {
    if grep -Eq -- "$2" <<<"$3"; then
        echo "ok: $1"
    else
        printf 'FAIL: %s\n  want a line matching: %s\n  in:\n%s\n' "$1" "$2" "$(sed 's/^/    /' <<<"$3")"
        exit 1
    fi
}

expect_no_match() {
    if grep -Eq -- "$2" <<<"$3"; then
        printf 'FAIL: %s\n  want no line matching: %s\n  in:\n%s\n' "$1" "$2" "$(sed 's/^/    /' <<<"$3")"
        exit 1
    fi
    echo "ok: $1"
}

wait_until() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || fail "$what (not within $seconds s)"
        sleep 0.1
    done
    echo "ok: $what"
}

wait_until_eq() {
    local seconds=$1 what=$2
    shift 2
    wait_until "$seconds" "$what" prints "$@"
}
prints() {
    local want=$1
    shift
    [ "$("$@" 2>/dev/null)" = "$want" ]
}

cannot_show() { echo "cannot show: $*"; }

skip() {
    echo "skip: $*"
    exit 77
}

# A boot applet answered "not built" at boot (the console says so); any other applet is asked with an
# action word no applet has, which only prints a usage line once it is built.
not_built_yet() {
    case "$1" in
        rc_board_init | rc_proc_init | rc_init | rc_start) grep -qx "$1: not built" "$LAB_RUN/console.log" ;;
        *) [ "$(router "/usr/sbin/svcmux/$1" lab-probe 2>&1 >/dev/null)" = "$1: not built" ] ;;
    esac
}

# WAN 1's uptime (0 while down), whether it is up, and how many processes run under one name.
wan1_uptime() { router nv get wan uptime_ 1; }
wan1_is_up() { [ "$(wan1_uptime)" -gt 0 ] 2>/dev/null; }
processes_named() { router sh -c 'grep -lx "$1" /proc/[0-9]*/comm 2>/dev/null | wc -l' - "$1"; }
# The WAN's ups that have run to their end (the download manager's restart is their last step): the
# services an up restarts (the DNS relay's rule among them) are in place only after it.
wan_ups_ended() { command_log rc_wan | grep -c '^/usr/sbin/svcmux/rc_down_manage restart$'; }

lan_wan_state() {
    echo "group1: $(router ip -4 -o addr show dev group1 | awk '{print $4}')"
    if [ "$(processes_named udhcpd_1)" -gt 0 ]; then echo "DHCP server: runs"; else echo "DHCP server: stopped"; fi
    echo "default route: $(router ip route show default)"
    if wan1_is_up; then echo "WAN 1: up"; else echo "WAN 1: down"; fi
}
no_network_runs() { ! router pidof rc_wan rc_lan rc_ip_assign_chk rc_wlan >/dev/null; }
network_settled() {
    no_network_runs && wan1_is_up && sleep 3 && no_network_runs && wan1_is_up
}
expect_lan_moved_and_routing() {
    expect_eq "the LAN's address moved clear of the WAN" "192.168.0.254" "$(router nvram get lan_ipaddr)"
    expect_match "group1 has it" '^group1: 192\.168\.0\.254/24$' "$1"
    expect_match "the LAN's DHCP server runs" '^DHCP server: runs$' "$1"
    expect_match "the default route goes to the ISP" '^default route: default via 100\.64\.0\.1 dev eth3' "$1"
}
expect_clean_run_leaves() {
    local state=$1
    shift
    step "a clean $* leaves the same"
    router "$@" >/dev/null 2>&1
    wait_until 120 "its runs have ended, WAN 1 is up" network_settled
    expect_eq "the LAN and WAN as before it" "$state" "$(lan_wan_state)"
}
lock_held() {
    local inode
    inode=$(router stat -c %i "$1") || return 1
    router grep -q ":$inode " /proc/locks
}

# Skips the scenario unless every applet named is built, then makes sure the configuration store is
# loaded: what rc_init's factory restore does, done here while rc_init is not built.
needs_applets_and_configuration() {
    local applet
    for applet in "$@"; do
        not_built_yet "$applet" && skip "$applet is not built into the service controller yet"
    done
    step "a loaded configuration"
    router test -e /tmp/nvram && return 0
    not_built_yet rc_init || fail "rc_init ran but left no /tmp/nvram"
    router /bin/cp /etc/default /tmp/nvram || fail "cannot restore /etc/default"
}
