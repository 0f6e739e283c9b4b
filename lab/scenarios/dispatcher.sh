# The service controller and the front end `rc` inside the router: every applet name answers, any
# other name gets exit status 255, and the service words without an applet are accepted harmlessly.

applets="rc_wlan rc_sync rc_board_init rc_proc_init rc_start rc_init rc_wan rc_lan rc_printk rc_timezone
rc_syslogd rc_httpd rc_dhcpd rc_ntp rc_route rc_ripd rc_upnp rc_sip_alg rc_dnrd rc_lltd rc_firewall
rc_schedule rc_igmp rc_check_conn rc_ddns rc_dnshj rc_smb rc_smb_http_en_chk rc_ftpd rc_apple rc_dbus
rc_iserver rc_led_ctrl rc_usb_service rc_usb_printer rc_down_manage rc_traffic_meter rc_mediaserver rc_ipv6
rc_potcounter rc_wifi_sched rc_list rc_wifi_isolation rc_qos rc_hw_nat rc_check_fw rc_debug_mode
rc_download_stringtable rc_zNebra rc_VQR rc_ip_assign_chk rc_access_dev rc_access_log rc_accessctl_block
rc_vlan rc_openvpn rc_rwfs rc_kwilt rc_httpshj_httpd"
# The boot applets run whatever their arguments: they answered at boot, the init script noted how.
boot_applets="rc_board_init rc_proc_init rc_init rc_start"

step "the boot applets answered the init script"
for applet in $boot_applets; do
    expect_match "$applet ran at boot" "^$applet 0$" "$(cat "$LAB_RUN/root/lab/state/boot")"
done

step "every other applet name answers (an action word no applet has: usage, or not built yet)"
built=()
for applet in $applets; do
    case " $boot_applets " in *" $applet "*) continue ;; esac
    out=$(router "/usr/sbin/svcmux/$applet" lab-probe 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "$applet lab-probe: exit status $status, output: $out"
    [ "$out" = "$applet: not built" ] || built+=("$applet")
done
echo "ok: every applet answered; built so far: ${built[*]:-none}"

step "names that are not in the table: exit status 255 and nothing printed"
router sh -c 'cd /tmp && for n in rc_nosuch RC_NTP rc_ntpx rc_ rc_ntp.; do ln -s /usr/sbin/svcmux/svcmux "$n"; done'
for path in /usr/sbin/svcmux/svcmux /tmp/rc_nosuch /tmp/RC_NTP /tmp/rc_ntpx /tmp/rc_ /tmp/rc_ntp.; do
    out=$(router "$path" start 2>&1)
    status=$?
    expect_eq "$path start" "255/" "$status/$out"
done

step "rc runs rc_<service> with the action, from every path the system calls it by"
direct=$(router /usr/sbin/svcmux/rc_ntp lab-probe 2>&1)
for rc in /sbin/rc /usr/sbin/rc /bin/rc /usr/bin/rc rc; do
    out=$(router sh -c "$rc ntp lab-probe" 2>&1)
    status=$?
    expect_eq "$rc ntp lab-probe answers as rc_ntp does" "0/$direct" "$status/$out"
done

step "service words without an applet are accepted and run nothing"
# The boot's monitors go on running their commands (and rc actions) meanwhile: only what rc and the
# applets of these words would run counts.
services_log() { grep -E '^rc(_vpn|_fbwifi|_choose_wan|_dhcp6c)?: ' "$LAB_RUN/root/lab/log/commands"; }
before=$(services_log)
for word in vpn fbwifi choose_wan dhcp6c; do
    out=$(router /sbin/rc "$word" start 2>&1)
    status=$?
    expect_eq "rc $word start" "0/" "$status/$out"
done
expect_eq "nothing ran for them" "$before" "$(services_log)"

step "a service word without an applet of that name is refused"
out=$(router /sbin/rc nosuch start 2>&1)
expect_eq "rc nosuch start" "255/rc: no such service: nosuch" "$?/$out"
