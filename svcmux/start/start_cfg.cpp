// rc_start runs the boot's services in their fixed order: each step may rely on everything above it
// (the LAN bridges exist before the firewall, VLAN and LAN services start; the WAN comes after the
// LAN and the firewall). No step's result is tested: a failing applet or program leaves the rest to
// run, and the sequence always ends with the finish steps.
#include <string_view>

#include "common/log.h"
#include "common/proc.h"
#include "common/shell.h"
#include "platform/store/store.h"
#include "svcmux/applets.h"

namespace start {
namespace {

void run_all(std::initializer_list<const char*> commands) {
    for (const char* command : commands) SYSTEM("%s", command);
}

void early_daemons() {
    run_all({"/sbin/rc rwfs start", "/sbin/rc led_ctrl start",
             "/bin/echo ===============rc start > /dev/console", "/sbin/klogd&", "/usr/sbin/cmd_agent_ap",
             "/usr/sbin/cmd_agent&", "/usr/sbin/dvcfgmgr&", "/sbin/lan_monitor &"});
    store::cfg_set("enable_wizard_log", "0");
    SYSTEM("/sbin/rc syslogd start");
}

void network() {
    run_all({"/sbin/rc wlan start", "/sbin/rc lan init", "/sbin/rc firewall init", "/sbin/rc vlan start",
             "/sbin/rc lan start", "/sbin/rc lan reset_switch", "/sbin/rc wifi_isolation start",
             "/sbin/rc timezone start", "/sbin/rc sip_alg start", "/sbin/rc mediaserver start",
             "/sbin/rc dnrd start", "/sbin/rc debug_mode start&", "/sbin/rc httpd start",
             "/sbin/rc httpd remote start"});
}

void services() {
    run_all({"/sbin/rc printk start", "/sbin/rc ntp start", "/sbin/rc ddns init", "/sbin/rc wan init",
             "/sbin/rc route start", "/sbin/rc ripd start", "/sbin/rc potcounter start",
             "/sbin/rc lltd start", "/sbin/rc upnp start", "/sbin/rc schedule start",
             "/sbin/rc usb_service init", "/sbin/rc vlan start", "/sbin/rc dbus start",
             "/sbin/rc zNebra start", "/sbin/rc access_dev start", "/sbin/rc accessctl_block restart",
             "/sbin/rc openvpn prepare"});
    if (store::cfg_first_is_1("openvpn_enable")) SYSTEM("/sbin/rc openvpn start");
}

// In AP-client bridge mode the uplink of the configured band is started: the 2.4 GHz one only for
// exactly "2G".
void apclient_uplink() {
    if (!store::cfg_first_is_1("lan_bridge_enable")) return;
    if (store::cfg("apcli_remoteap_band") == "2G") {
        SYSTEM("/bin/rc wan apcli_start 2");
    } else {
        SYSTEM("/bin/rc wan apcli_start 3");
    }
}

void daemons() {
    run_all({"/etc/ad_arpd &", "/usr/sbin/crond &", "/usr/sbin/multi_pb_app 90 91 92 0 50&",
             "/usr/sbin/wlevt", "/etc/prepare_3g", "/usr/sbin/rc usb_printer start",
             "/etc/turn_on_printer_led", "/bin/rc wan apcli_rc_ready"});
    apclient_uplink();
    SYSTEM("/sbin/rc check_conn start");
}

void watchdogs_and_finish() {
    run_all({"/usr/sbin/pot_daemon &", "/sbin/webwatchd &", "/sbin/apppkgd &", "/usr/sbin/wdg.sh",
             "/usr/sbin/watchdog", "/sbin/insmod /lib/modules/hal_wd.ko", "/usr/sbin/cmd_agent_ap_VQR",
             "/sbin/rc VQR start", "/sbin/rc start finished",
             "/bin/echo ===============rc finish > /dev/console", "/bin/ps"});
}

// The busy daemons go to the third CPU, which the other services leave free.
void bind_busydaemon_to_free_cpu() {
    const pid_t ids[] = {find_pid_by_comm_name("multi_pb_app"), find_pid_by_comm_name("portledd"),
                         find_pid_by_comm_name("i2c_drv_thread")};
    LOG_FILE("pid_multi_pb_app:%d, pid_portledd:%d pid_i2c_drv_thread:%d\n", static_cast<int>(ids[0]),
             static_cast<int>(ids[1]), static_cast<int>(ids[2]));
    for (pid_t id : ids)
        if (id > 0) SYSTEM("/sbin/taskset -p 4 %d", static_cast<int>(id));
}

int finish() {
    run_all({"/etc/mtk/mt7621_smp.sh wifi", "/etc/enlarge_mem_reclaim_threshold.sh ",
             "/usr/sbin/led_app off  71 ", "/usr/sbin/led_app on  70 ",
             "/usr/sbin/echo > /tmp/bootup_finished"});
    bind_busydaemon_to_free_cpu();
    // The boot's firmware check, once some WAN is up.
    SYSTEM("/usr/sbin/fwcheckkick &");
    SYSTEM("/usr/sbin/vpncertgen &");
    return 0;
}

int full_sequence() {
    early_daemons();
    network();
    services();
    daemons();
    watchdogs_and_finish();
    return 0;
}

}  // namespace
}  // namespace start

// Not the action table: every call but "finished" alone runs the whole start sequence, so there is
// no unknown word and no usage line.
int start_main(int argc, char* argv[]) {
    if (argc == 2 && std::string_view(argv[1]) == "finished") return start::finish();
    return start::full_sequence();
}
