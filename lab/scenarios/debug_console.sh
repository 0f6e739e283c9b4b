# The debug console: "rc debug_mode start" hands telnetenabled four words unchanged, the admin
# password among them, which neither the stand-in's log, the command log nor the console holds; a
# user name or address the daemon would take for an option starts none.

needs_applets_and_configuration rc_debug_mode
no_process() { [ "$(processes_named "$1")" = 0 ]; }
console_says() { grep -qF -- "$1" "$LAB_RUN/console.log"; }

step "the debug console's daemon gets its four words"
password='pa ss "q" '"'"'$(reboot)'"'"
router nvram set wifi_ap_mode=0 >/dev/null
router nvram set lan_ipaddr=192.168.1.1 >/dev/null
router nvram set lan_if=eth2 >/dev/null
router nvram set http_username=admin >/dev/null
router nvram set "http_password=$password" >/dev/null
mac=$(router cat /sys/class/net/eth2/address | tr -d : | tr a-f A-F)
router rc debug_mode start
wait_until 20 "telnetenabled started" sh -c "grep -q '^/usr/sbin/telnetenabled ' '$LAB_RUN/root/lab/log/standins'"
# The daemon's starter process has its name too until it has gone to the background.
wait_until_eq 20 "one telnetenabled runs" 1 processes_named telnetenabled
expect_eq "its words" "/usr/sbin/telnetenabled 192.168.1.1 $mac admin '(password of ${#password} bytes)'" \
    "$(grep '^/usr/sbin/telnetenabled ' "$LAB_RUN/root/lab/log/standins" | tail -n 1)"
expect_match "the command log masks the password" "^/usr/sbin/telnetenabled 192\.168\.1\.1 $mac admin '\(secret\)'$" \
    "$(command_log rc_debug_mode)"
for log in "$LAB_RUN/root/lab/log/standins" "$LAB_RUN/root/lab/log/commands" "$LAB_RUN/console.log"; do
    expect_eq "$(basename "$log") does not hold the password" 0 "$(grep -cF 'q" ' "$log")"
done
expect_eq "no reboot was asked" 0 "$(grep -c reboot "$LAB_RUN/root/lab/log/standins")"

step "in access-point mode the running daemon is left alone"
router nvram set wifi_ap_mode=1 >/dev/null
starts=$(grep -c '^/usr/sbin/telnetenabled ' "$LAB_RUN/root/lab/log/standins")
router rc debug_mode start
expect_eq "one daemon runs" 1 "$(processes_named telnetenabled)"
expect_eq "no new start" "$starts" "$(grep -c '^/usr/sbin/telnetenabled ' "$LAB_RUN/root/lab/log/standins")"
router rc debug_mode stop
wait_until 20 "the stop ended it" no_process telnetenabled

step "a user name or address the daemon would take for an option starts no daemon"
router nvram set wifi_ap_mode=0 >/dev/null
starts=$(grep -c '^/usr/sbin/telnetenabled ' "$LAB_RUN/root/lab/log/standins")
router nvram set "http_username=-l/bin/sh" >/dev/null
router rc debug_mode start
wait_until 20 "the console names the user name" console_says 'http_username "-l/bin/sh" refused'
router nvram set http_username=admin >/dev/null
router nvram set "lan_ipaddr=-p23" >/dev/null
router rc debug_mode start
wait_until 20 "the console names the address" console_says 'lan_ipaddr "-p23" refused'
expect_eq "no new start" "$starts" "$(grep -c '^/usr/sbin/telnetenabled ' "$LAB_RUN/root/lab/log/standins")"
expect_eq "no daemon runs" 0 "$(processes_named telnetenabled)"
