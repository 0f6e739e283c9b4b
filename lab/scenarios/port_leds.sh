# The port LED daemon (/usr/sbin/portledd, started by the board's initialisation) end to end: the
# speed LEDs follow the LAN ports' records at every poll; switch traffic blinks the LED of the record
# the switch port maps to (switch port p is record 3 - p), at every poll while the counter reads
# non-zero; the WAN LED blinks only while the LED module reports LED 20 on and LED 30 off; with the
# model's guest-LED flag, traffic on an interface named ra1 blinks the guest LED 61 and not the 2.4 GHz
# LED 41; "usblp" in the printer module's report gives one printer event, its removal one more.
# The router cannot see the switch's ports and has no LED or printer module: this scenario writes the
# files /etc/vendor_files names for them (port links, switch counters, LED states, printer report),
# and led_app is a stand-in that logs its command lines.

router test -x /usr/sbin/portledd || skip "portledd is not built"

vendor=/var/vendor
daemons() { processes_named portledd; }
leds() { standin_log | grep '^/usr/sbin/led_app '; }
led_mark() { leds | wc -l; }
leds_since() { leds | tail -n +$(($1 + 1)); }
# Each poll ends with its copy of the printer report.
polls() { command_log portledd | grep -c '^/bin/cat .* > /tmp/portledd_printer_status 2>/dev/null$'; }
polls_after() { [ "$(polls)" -ge $(($1 + $2)) ]; }
blinked_since() { leds_since "$1" | grep -qx "/usr/sbin/led_app blink $2 5 75 150"; }
blinks_since() { leds_since "$1" | grep -cx "/usr/sbin/led_app blink $2 5 75 150"; }
blinks_at_least() { [ "$(blinks_since "$1" "$2")" -ge "$3" ]; }
# The eight speed LED commands of the last whole poll since the mark: record 0 stays without link
# throughout, so each poll's first is "off 13".
speed_leds_of_last_poll() {
    leds_since "$1" | grep -v ' blink ' | awk '
        / off 13$/ { if (n == 8) last = group; group = ""; n = 0 }
        { group = group $0 "\n"; n++ }
        END { if (n == 8) last = group; printf "%s", last }'
}
printer_events() { console_log | grep -c '^usb printer event$'; }
printer_events_above() { [ "$(printer_events)" -gt "$1" ]; }
counters() { router sh -c 'printf "%s\n" "$@" >"$0/proc/mt7621/esw_cnt"' "$vendor" "$@"; }
# Waits for a poll that began after the caller's change, and for one more after it.
two_polls() {
    local at
    at=$(polls)
    wait_until 30 "two polls after the change" polls_after "$at" 2
}
# A daemon started as the board starts it (it detaches itself).
start_daemon() {
    router sh -c '/usr/sbin/portledd </dev/null >/dev/null 2>&1'
    wait_until_eq 10 "one portledd runs" 1 daemons
}

step "the board's start-up started the daemon"
wait_until_eq 30 "one portledd runs" 1 daemons
expect_match "in the background" '^/usr/sbin/portledd &$' "$(command_log rc_board_init)"
wait_until 30 "it polls" polls_after 0 1
expect_match "its first poll reported the printer state" '^usb printer event$' "$(console_log)"

step "the speed LEDs follow the LAN records"
router sh -c 'echo 1 >"$0/switch/port1_link"; echo "1 100000000" >"$0/switch/port2_link"' "$vendor"
at=$(led_mark)
two_polls
expect_eq "record 0 without link, 1 at gigabit, 2 at 100 Mbit/s, 3 without link" \
    "$(printf '/usr/sbin/led_app %s\n' 'off 13' 'off 12' 'on 14' 'off 15' 'off 16' 'on 17' 'off 19' 'off 18')" \
    "$(speed_leds_of_last_poll "$at")"

step "traffic on switch port 1 blinks record 2's LED, at every poll while the counter reads non-zero"
at=$(led_mark)
# Sent packets do not count: switch port 2 is record 1, which has link.
counters "Tx Unicast : 0 0 9 0 0" "Rx Unicast : 0 7 0 0 0" "Rx Multicast : 0 0 0 0 0" "Rx Broadcast : 0 0 0 0 0"
wait_until 30 "LED 17 blinked three times" blinks_at_least "$at" 17 3
expect_eq "no other LED blinked" "" "$(leds_since "$at" | grep ' blink ' | grep -v ' blink 17 ')"
counters "Rx Broadcast : 0 0 0 3 0"
two_polls
at=$(led_mark)
two_polls
expect_eq "broadcasts on switch port 3: record 0 has no link, nothing blinks" "" "$(leds_since "$at" | grep ' blink ')"

step "the WAN LED blinks on switch port 4's traffic while LED 20 is on and LED 30 off"
router sh -c 'printf "20: ON\n30: OFF\n" >"$0/proc/dv_led/status"' "$vendor"
at=$(led_mark)
counters "Rx Unicast : 0 0 0 0 4"
wait_until 30 "LED 20 blinks" blinked_since "$at" 20
router touch /tmp/tm_flash_led
two_polls
at=$(led_mark)
two_polls
expect_eq "not while /tmp/tm_flash_led exists" 0 "$(blinks_since "$at" 20)"
router rm -f /tmp/tm_flash_led
router sh -c 'printf "20: ON\n30: BLINK\n" >"$0/proc/dv_led/status"' "$vendor"
two_polls
at=$(led_mark)
two_polls
expect_eq "nor while LED 30 is not off" 0 "$(blinks_since "$at" 20)"
counters "Rx Unicast : 0 0 0 0 0"

step "the model's guest LED: traffic on ra1 blinks 61, not 41"
cannot_show "a radio: a veth pair named ra1 stands in for the 2.4 GHz guest SSID's interface"
router sh -c 'echo guest_led_replace_usb_led=1 >>/etc/factory_data'
router killall portledd
wait_until_eq 10 "the daemon stopped" 0 daemons
start_daemon
# Its first poll blinks whatever the radios counted before it.
two_polls
at=$(led_mark)
router ip link add ra1 type veth peer name ra1peer
router ip link set ra1peer up
router ip link set ra1 up
router ip addr add 10.255.1.1/24 dev ra1
# ARP requests for a neighbour that does not answer leave through ra1.
router ping -c 2 -i 0.3 -W 1 10.255.1.2 >/dev/null 2>&1
wait_until 30 "LED 61 blinks" blinked_since "$at" 61
two_polls
expect_eq "LED 41 does not" 0 "$(blinks_since "$at" 41)"
router ip link del ra1

step "a printer plugged: one printer event and the USB service asked for its LEDs; unplugged: one more"
before=$(printer_events)
router sh -c 'echo "usblp0: Lab Printer" >"$0/proc/printer_status"' "$vendor"
wait_until 30 "the event came" printer_events_above "$before"
two_polls
expect_eq "one event only" $((before + 1)) "$(printer_events)"
# The start sequence has completed, so the update runs at once.
expect_status "the boot finished" 0 router test -e /tmp/bootup_finished
expect_eq "the USB service was asked for its LEDs at once" "/bin/rc usb_service led_update" \
    "$(command_log portledd | grep 'usb_service led_update' | tail -n 1)"
router sh -c ': >"$0/proc/printer_status"' "$vendor"
wait_until 30 "the removal's event came" printer_events_above $((before + 1))
two_polls
expect_eq "one event more only" $((before + 2)) "$(printer_events)"

router killall portledd
