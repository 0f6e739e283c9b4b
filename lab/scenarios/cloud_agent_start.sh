# The cloud-agent starter as "rc zNebra start" runs it, under the lab's time factor 20, on a router
# registered with the cloud-storage service: the agent gets its words, the module load is in the
# stand-in log, the control script reads the owner's account (a password with a quote and a space)
# whole on its standard input, with no command line or file of the router carrying it, and the tunnel
# "Pondrils" going up brings "rc smb restart".

needs_applets_and_configuration rc_zNebra

password='pa"ss word'
smb_restarted() { command_log cloudagentmon | grep -qx '/sbin/rc smb restart'; }
body_written() { router test -s /lab/state/ombrel_control.body; }
looked_for_the_tunnel() { console_log | grep -q '^not up, [0-9]*/60$'; }

step "a registered router"
for setting in ombrel_registration_owner=owner-1 tessarin_remote_login_gui=me@example.net \
    "tessarin_remote_password_gui=$password" zNebra_device_name_need_update=1 "device_name=Living room" \
    ZNEBRA_device_name=K7320 zNebra_debug_use_qa_server=0; do
    router nvram set "$setting" >/dev/null
done

step "rc zNebra start"
router_faster 20 rc zNebra start >/dev/null 2>&1
wait_until 60 "the control script read its body" body_written
expect_match "the agent got its words" '^zagent -w --log_debug --ca_file /opt/zagent/certs/ca-bundle-mega\.crt --hardware_id [^ ]+ --model_id K7320$' \
    "$(standin_log)"
expect_match "the tun module load is logged" '^/bin/insmod /lib/modules/2\.6\.36/kernel/drivers/net/tun\.ko$' "$(standin_log)"
expect_match "the control script's request" '^ombrel_control\.cgi PATH_INFO=/api/services/ombrel REQUEST_METHOD=PUT$' \
    "$(standin_log)"
expect_eq "the body, the password intact" \
    '{"id":"ombrel","state":"1","owner":"me@example.net","password":"pa\"ss word"}' \
    "$(router cat /lab/state/ombrel_control.body)"
expect_status "the starter left no copy of the body" 1 router test -e /var/run/ombrel_control.body

step "the tunnel comes up while the starter waits for it"
wait_until 60 "the starter looks for Pondrils" looked_for_the_tunnel
expect_status "no Samba restart before the tunnel" 1 smb_restarted
router ip tuntap add dev Pondrils mode tun
router ip link set Pondrils up
wait_until 60 "rc smb restart ran" smb_restarted
expect_match "the console saw it up" '^up, [0-9]+/60$' "$(console_log)"
expect_match "the alias as one word" '^alias\.sh word: Living room$' "$(standin_log)"
for log in "$(console_log)" "$(command_log)" "$(standin_log)"; do
    expect_no_match "the password in no log" 'pa"ss' "$log"
done
router ip link del Pondrils
