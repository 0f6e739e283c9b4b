# The store tools inside the router: concurrent writers lose nothing, in the configuration store and
# in the runtime store, and the configuration survives a commit.

step "a loaded configuration"
if router test -e /tmp/nvram; then
    echo "ok: rc_init loaded the configuration at boot"
else
    # What rc_init's factory restore does, while rc_init is not built.
    not_built_yet rc_init || fail "rc_init ran but left no /tmp/nvram"
    router /bin/cp /etc/default /tmp/nvram || fail "cannot restore /etc/default"
    echo "ok: rc_init not built yet: the factory defaults were copied as its restore does"
fi
defaults=$(router /usr/sbin/nvram show | wc -l)

step "two writers at once, 200 keys each, in the configuration store"
router sh -c '
    write() { i=0; while [ $i -lt 200 ]; do /usr/sbin/nvram set "lab_$1_$i=value $1 $i" || exit 1; i=$((i + 1)); done; }
    write a & a=$!
    write b & b=$!
    wait $a && wait $b' || fail "a writer failed"
want=$(for w in a b; do for i in $(seq 0 199); do echo "lab_${w}_$i=value $w $i"; done; done | sort)
got=$(router /usr/sbin/nvram show | grep '^lab_' | sort)
expect_eq "every key of both writers is there with its value" "$want" "$got"
expect_eq "the other keys are untouched" "$defaults" "$(router /usr/sbin/nvram show | grep -vc '^lab_')"

step "two writers at once in the runtime store"
router sh -c '
    write() { i=0; while [ $i -lt 200 ]; do /usr/sbin/nv set wan "lab$1_" "$i" "$i" || exit 1; i=$((i + 1)); done; }
    write a & a=$!
    write b & b=$!
    wait $a && wait $b' || fail "a writer failed"
want=$(for w in a b; do for i in $(seq 0 199); do echo "lab${w}_$i=$i"; done; done | sort)
got=$(router /usr/sbin/nv show wan | grep '^lab[ab]_' | sort)
expect_eq "every runtime key of both writers is there" "$want" "$got"

step "a commit keeps the configuration over the loss of the working copy"
router /usr/sbin/nvram set lab_committed=yes
router /usr/sbin/nvram commit || fail "commit failed"
flash=$(router cat /var/vendor/dev/mtd22)
expect_match "the flash copy (where /etc/vendor_files points it) holds the committed key" '^lab_committed=yes$' "$flash"
expect_match "and the keys of both writers" '^lab_b_199=value b 199$' "$flash"
expect_match "behind its integrity line" '^# nvram flash copy: [0-9]* bytes, crc32 [0-9a-f]*$' "$(echo "$flash" | head -n 1)"

step "rc_init refuses to load over an existing working copy, which survives"
if not_built_yet rc_init; then
    echo "not built yet: rc_init; its refusal path is checked once it is"
else
    before=$(router cat /tmp/nvram)
    router sh -c '/usr/sbin/svcmux/rc_init >/dev/null 2>&1 & echo $! >/tmp/lab_rc_init.pid'
    wait_until 10 "rc_init says the working copy exists" \
        grep -q 'nvram file exist, something wrong' "$LAB_RUN/console.log"
    router sh -c 'kill $(cat /tmp/lab_rc_init.pid)'
    expect_eq "the working copy is unchanged" "$before" "$(router cat /tmp/nvram)"
fi
