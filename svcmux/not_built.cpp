// Handlers of applets whose module is not in this build yet. Each says so on standard error and
// fails; a module that arrives deletes its line from the list below and brings its own handler.
#include <cstdio>

#include "svcmux/applets.h"

namespace {
int not_built(const char* applet) {
    std::fprintf(stderr, "%s: not built\n", applet);
    return -1;
}
}  // namespace

#define NOT_BUILT_APPLETS(X)                                \
    X(wlan_main, "rc_wlan")                                 \
    X(sync_main, "rc_sync")                                 \
    X(board_init_main, "rc_board_init")                     \
    X(proc_init_main, "rc_proc_init")                       \
    X(start_main, "rc_start")                               \
    X(init_main, "rc_init")                                 \
    X(lan_main, "rc_lan")                                   \
    X(printk_main, "rc_printk")                             \
    X(timezone_main, "rc_timezone")                         \
    X(syslogd_main, "rc_syslogd")                           \
    X(httpd_main, "rc_httpd")                               \
    X(dhcpd_main, "rc_dhcpd")                               \
    X(ntp_main, "rc_ntp")                                   \
    X(route_main, "rc_route")                               \
    X(ripd_main, "rc_ripd")                                 \
    X(upnp_main, "rc_upnp")                                 \
    X(sip_alg_main, "rc_sip_alg")                           \
    X(dnrd_main, "rc_dnrd")                                 \
    X(lltd_main, "rc_lltd")                                 \
    X(firewall_main, "rc_firewall")                         \
    X(schedule_main, "rc_schedule")                         \
    X(igmp_main, "rc_igmp")                                 \
    X(check_conn_main, "rc_check_conn")                     \
    X(ddns_main, "rc_ddns")                                 \
    X(dnshj_main, "rc_dnshj")                               \
    X(smb_main, "rc_smb")                                   \
    X(smb_http_en_chk_main, "rc_smb_http_en_chk")           \
    X(ftpd_main, "rc_ftpd")                                 \
    X(apple_main, "rc_apple")                               \
    X(dbus_main, "rc_dbus")                                 \
    X(iserver_main, "rc_iserver")                           \
    X(led_ctrl_main, "rc_led_ctrl")                         \
    X(usb_service_main, "rc_usb_service")                   \
    X(usb_printer_main, "rc_usb_printer")                   \
    X(down_manage_main, "rc_down_manage")                   \
    X(traffic_meter_main, "rc_traffic_meter")               \
    X(mediaserver_main, "rc_mediaserver")                   \
    X(ipv6_main, "rc_ipv6")                                 \
    X(potcounter_main, "rc_potcounter")                     \
    X(wifi_sched_main, "rc_wifi_sched")                     \
    X(list_main, "rc_list")                                 \
    X(wifi_isolation_main, "rc_wifi_isolation")             \
    X(qos_main, "rc_qos")                                   \
    X(hw_nat_main, "rc_hw_nat")                             \
    X(check_fw_main, "rc_check_fw")                         \
    X(debug_mode_main, "rc_debug_mode")                     \
    X(download_stringtable_main, "rc_download_stringtable") \
    X(cloud_agent_main, "rc_zNebra")                        \
    X(analytics_main, "rc_VQR")                             \
    X(ip_assign_chk_main, "rc_ip_assign_chk")               \
    X(access_dev_main, "rc_access_dev")                     \
    X(access_log_main, "rc_access_log")                     \
    X(accessctl_block_main, "rc_accessctl_block")           \
    X(vlan_main, "rc_vlan")                                 \
    X(openvpn_main, "rc_openvpn")                           \
    X(rwfs_main, "rc_rwfs")                                 \
    X(kwilt_main, "rc_kwilt")                               \
    X(httpshj_httpd_main, "rc_httpshj_httpd")

#define NOT_BUILT_HANDLER(handler, applet) \
    int handler(int, char*[]) {            \
        return not_built(applet);          \
    }

NOT_BUILT_APPLETS(NOT_BUILT_HANDLER)
