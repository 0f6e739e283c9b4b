# "rc wan restart" killed (its whole process group, as a user's kill of the command does) at the
# first rule deletion of its firewall "wan 1 down" run, then run again: the WAN's NAT rules
# (MASQUERADE, the CNAPT SNAT, POST_NONAT with its mangle MARK, MINIUPNPD_W, FIREWALL_DISABLE) stand
# once each, as before the kill, and a further restart keeps them so.
# The router boots from lab/stored.conf.

if not_built_yet rc_wan || not_built_yet rc_firewall; then
    skip "the WAN and firewall applets are not built into the service controller yet"
fi

# The rule set, counters dropped, one rule a line in the tables' order.
rules() { router /usr/sbin/xtables-nft-multi iptables-save | grep '^-A ' | sed 's/\[[0-9]*:[0-9]*\]//'; }
no_firewall_runs() { [ "$(processes_named rc_firewall)" = 0 ]; }
masquerades() { rules | grep -q -- '-A POST_NAT -o eth3 -j MASQUERADE'; }
up_ran_since() { [ "$(wan_ups_ended)" -gt "$1" ] && wan1_is_up && no_firewall_runs; }

step "the router is online by itself"
wait_until 120 "WAN 1 is up" wan1_is_up
wait_until 60 "its NAT rule stands" masquerades
stop_monitors
wait_until 60 "the boot's WAN up has run to its end" up_ran_since 0
before=$(rules)
for rule in '-A POST_NAT -o eth3 -j MASQUERADE' '-A POST_NONAT -o eth3 -m mark --mark 0x8000/0x8000 -j ACCEPT' \
    '-A MINIUPNPD_W -d [0-9.]+/32 -i eth3 -j MINIUPNPD' '-A POST_CNAPT -o eth3 -j SNAT' \
    '-A FIREWALL_DISABLE ! -d 192.168.1.0/24 -i eth3 -j ACCEPT' '-A PREROUTING ! -s 192.168.1.0/24 -i group1 -j MARK'; do
    expect_eq "once: $rule" 1 "$(grep -cE -- "^$rule" <<<"$before")"
done

step "rc wan restart killed at the first deletion of its firewall run"
# The platform's iptables behind a wrapper that, at the first "-D" line /tmp/rule runs while the
# marker holds a process group, kills that group (the restart, the firewall applet, its shell and
# the wrapper itself) before the line runs.
router sh -c 'mkdir -p /tmp/lab && ln -sf /lab/bin/standin /tmp/lab/iptables && rm /usr/sbin/iptables &&
cat >/usr/sbin/iptables <<"WRAPPER"
#!/bin/sh
if [ -e /tmp/lab/kill_group ]; then
    case " $* " in *" -D "*)
        case "$(tr "\0" " " </proc/$PPID/cmdline)" in "/bin/sh /tmp/rule "*)
            group=$(cat /tmp/lab/kill_group)
            rm -f /tmp/lab/kill_group
            kill -9 -- "-$group" ;;
        esac ;;
    esac
fi
exec /tmp/lab/iptables "$@"
WRAPPER
chmod 755 /usr/sbin/iptables'
router setsid sh -c 'echo $$ >/tmp/lab/kill_group; exec rc wan restart' >/dev/null 2>&1
killed=$?
router ln -sf /lab/bin/standin /usr/sbin/iptables
expect_eq "the restart was killed (SIGKILL)" 137 "$killed"
expect_status "the wrapper used its marker" 1 router test -e /tmp/lab/kill_group
expect_eq "the killed firewall run was \"wan 1 down\"" "/usr/sbin/svcmux/rc_firewall wan 1 down" \
    "$(command_log rc_wan | grep '^/usr/sbin/svcmux/rc_firewall ' | tail -n 1)"
expect_eq "the kill left every rule in place" "$before" "$(rules)"

step "rc wan restart again: each rule once, as before the kill"
runs=$(wan_ups_ended)
router rc wan restart >/dev/null 2>&1
wait_until 120 "WAN 1 is up again and its up has run to its end" up_ran_since "$runs"
expect_eq "the rule set is the one before the kill" "$before" "$(rules)"
expect_status "no journal of the records is left" 1 router test -e /tmp/rule_records

step "a further restart keeps each rule once"
runs=$(wan_ups_ended)
router rc wan restart >/dev/null 2>&1
wait_until 120 "WAN 1 is up again and its up has run to its end" up_ran_since "$runs"
expect_eq "the rule set is the one before the kill" "$before" "$(rules)"
