# Nothing the router runs reaches the machine the lab runs on, and the stand-ins say what they did.

capability_bits() { # the bounding set of a router process, as a number
    printf '%d' "0x$(router sh -c "sed -n 's/^CapBnd:[[:space:]]*//p' /proc/$1/status")"
}

step "router processes can never hold the machine-wide capabilities"
# sys_module 16, sys_rawio 17, sys_admin 21, sys_boot 22, sys_time 25, mknod 27, syslog 34
for pid in 1 self; do
    bits=$(capability_bits "$pid")
    for cap in 16 17 21 22 25 27 34; do
        expect_eq "process $pid: capability $cap is out of reach" 0 $(((bits >> cap) & 1))
    done
done

step "the router sees its own processes and files only"
expect_eq "process 1 of the router is its init" init "$(router cat /proc/1/comm)"
expect_status "killall finds none of the lab's host processes" 1 router killall -0 hostinit
expect_status "the machine's root is not reachable" 1 router test -e /.lab-oldroot
expect_status "nor the lab's folder" 1 router test -e "$LAB_RUN"

step "machine-wide kernel settings land in ordinary files"
mounts=$(router cat /proc/self/mountinfo | awk '{ print $5, $6 }')
expect_match "/proc/sys is read-only" '^/proc/sys ro,' "$mounts"
expect_match "/proc/sys/kernel/printk is covered" '^/proc/sys/kernel/printk ' "$mounts"
expect_match "/proc/sys/vm is covered" '^/proc/sys/vm ' "$mounts"
expect_match "/sys is read-only" '^/sys ro,' "$mounts"
router sh -c 'echo 7 > /proc/sys/kernel/printk; echo 3 > /proc/sys/vm/drop_caches'
expect_eq "the console level the router wrote" 7 "$(cat "$LAB_RUN/kernel/printk")"
expect_eq "the cache drop the router asked for" 3 "$(cat "$LAB_RUN/kernel/vm/drop_caches")"
expect_status "the router's network settings are its own to write" 0 \
    router sh -c 'echo 1 > /proc/sys/net/ipv4/ip_forward'

step "stand-ins log their command lines and say what the lab cannot do"
# The boot's connection checker may start late (its start line is not this step's): left out below.
stop_monitors
logged_at_boot=$(standin_log | wc -l)
year=$(router date +%Y)
router /usr/sbin/date -s "2000-01-01 00:00:00"
expect_eq "date -s leaves the clock alone" "$year" "$(router date +%Y)"
router /usr/sbin/switch vlan  set 1 1 11110011
router /sbin/reg w 0x60 'a b'
expect_status "insmod of a vendor module" 0 router /sbin/insmod /lib/modules/cnapt.ko
expect_status "vconfig add makes an interface of the VLAN's name" 0 router /sbin/vconfig add eth2 1
expect_status "eth2.1 exists" 0 router ip link show eth2.1
router /usr/sbin/mknod /dev/apsoc_nvram c 251 0
expect_eq "mknod makes an ordinary file" "regular empty file" "$(router stat -c %F /dev/apsoc_nvram)"
expect_eq "the stand-in log, in order" "/usr/sbin/date -s '2000-01-01 00:00:00'
# date: the lab never sets the machine's clock
/usr/sbin/switch vlan set 1 1 11110011
/sbin/reg w 0x60 'a b'
/sbin/insmod /lib/modules/cnapt.ko
# insmod: kernel modules are not loaded in the lab
/sbin/vconfig add eth2 1
# vconfig: 802.1Q VLANs are not available in this kernel: a carrier-less interface of the VLAN's name stands in
/usr/sbin/mknod /dev/apsoc_nvram c 251 0
# mknod: device nodes are ordinary files in the lab" "$(standin_log | tail -n +$((logged_at_boot + 1)) | grep -v '^/var/check_connd_')"

step "vendor daemons stay in the background under their own name until killed"
router sh -c '/usr/sbin/cmd_agent& /usr/sbin/dvcfgmgr&'
wait_until 5 "cmd_agent runs" router pidof cmd_agent
wait_until 5 "dvcfgmgr runs" router pidof dvcfgmgr
router /sbin/reboot
expect_status "reboot leaves the router running" 0 router pidof cmd_agent
router killall cmd_agent
wait_until 5 "killall stops cmd_agent" bash -c '! "$LAB" exec --name "$LAB_NAME" -- pidof cmd_agent'
expect_status "and only it" 0 router pidof dvcfgmgr
