# The system message bus: Debian's dbus-daemon with the router's /etc/dbus-1/system.conf. The boot's
# "rc dbus start" leaves a bus that answers a root client's org.freedesktop.DBus.ListNames; a client of
# another user gets nothing; "rc dbus stop" leaves no daemon, socket or pid file; "rc dbus start" returns
# with the bus answering, and a second start leaves one daemon. Debian's clients look for the system
# bus in /run/dbus; the router's is in /var/run/dbus, which the client is told.

needs_applets_and_configuration rc_dbus

bus=unix:path=/var/run/dbus/system_bus_socket
# The names on the bus as a root client (or the user given) gets them, one a line; nothing when the bus
# does not answer within 5 s.
bus_names() {
    local ask=(env "DBUS_SYSTEM_BUS_ADDRESS=$bus" dbus-send --system --print-reply --reply-timeout=5000
        --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames)
    if [ $# -gt 0 ]; then
        router busybox su -s /bin/sh "$1" -c "timeout 10 ${ask[*]}" 2>/dev/null
    else
        router timeout 10 "${ask[@]}" 2>/dev/null
    fi | sed -n 's/^ *string "\(.*\)"$/\1/p'
}
answers() { bus_names | grep -qx org.freedesktop.DBus; }
daemons() { processes_named dbus-daemon; }

step "the boot's bus answers"
wait_until 30 "ListNames answered" answers
expect_eq "one daemon" 1 "$(daemons)"
expect_eq "its pid file names it" "$(router pidof dbus-daemon)" "$(router cat /var/run/dbus/pid)"
expect_match "the bus's own name and the asking client's" '^:1\.[0-9]+$' "$(bus_names)"

step "only root may connect"
expect_eq "a client as nobody gets no names" "" "$(bus_names nobody)"
expect_status "a root client still does" 0 answers

step "rc dbus stop"
expect_status "stop" 0 router rc dbus stop
wait_until_eq 30 "no daemon" 0 daemons
expect_status "no socket left" 1 router test -e /var/run/dbus/system_bus_socket
expect_status "no pid file left" 1 router test -e /var/run/dbus/pid
expect_eq "no answer" "" "$(bus_names)"

step "rc dbus start returns with the bus answering"
expect_status "start" 0 router timeout 20 rc dbus start
expect_status "answered at once" 0 answers
expect_status "a second start" 0 router timeout 20 rc dbus start
expect_eq "one daemon" 1 "$(daemons)"
expect_status "still answering" 0 answers

step "rc dbus stop again"
router rc dbus stop
wait_until_eq 30 "the stop leaves no daemon" 0 daemons
