// The applet table and the dispatcher. The program is installed once per applet name; the name under
// which it was started picks the row. Matching is exact (case and length), so rc_ntpx or RC_NTP run
// nothing.
#include <cstring>
#include <string_view>

#include "svcmux/applets.h"

namespace {

// Ties each applet name to its handler and runs the one that matches. dispatch_applet passes
// argv[0] to find_applet, which strips the directory and compares the rest with the rows in order.
// The closing empty row is left out by applet_rows, so the search never hands a null name to
// strcmp. A new applet needs its row here, its declaration in applets.h and a higher kAppletCount,
// or the build stops.
constexpr applet_entry applet_table[] = {
    {"rc_wlan", wlan_main},
    {"rc_sync", sync_main},
    {"rc_board_init", board_init_main},
    {"rc_proc_init", proc_init_main},
    {"rc_start", start_main},
    {"rc_init", init_main},
    {"rc_wan", wan_main},
    {"rc_lan", lan_main},
    {"rc_printk", printk_main},
    {"rc_timezone", timezone_main},
    {"rc_syslogd", syslogd_main},
    {"rc_httpd", httpd_main},
    {"rc_dhcpd", dhcpd_main},
    {"rc_ntp", ntp_main},
    {"rc_route", route_main},
    {"rc_ripd", ripd_main},
    {"rc_upnp", upnp_main},
    {"rc_sip_alg", sip_alg_main},
    {"rc_dnrd", dnrd_main},
    {"rc_lltd", lltd_main},
    {"rc_firewall", firewall_main},
    {"rc_schedule", schedule_main},
    {"rc_igmp", igmp_main},
    {"rc_check_conn", check_conn_main},
    {"rc_ddns", ddns_main},
    {"rc_dnshj", dnshj_main},
    {"rc_smb", smb_main},
    {"rc_smb_http_en_chk", smb_http_en_chk_main},
    {"rc_ftpd", ftpd_main},
    {"rc_apple", apple_main},
    {"rc_dbus", dbus_main},
    {"rc_iserver", iserver_main},
    {"rc_led_ctrl", led_ctrl_main},
    {"rc_usb_service", usb_service_main},
    {"rc_usb_printer", usb_printer_main},
    {"rc_down_manage", down_manage_main},
    {"rc_traffic_meter", traffic_meter_main},
    {"rc_mediaserver", mediaserver_main},
    {"rc_ipv6", ipv6_main},
    {"rc_potcounter", potcounter_main},
    {"rc_wifi_sched", wifi_sched_main},
    {"rc_list", list_main},
    {"rc_wifi_isolation", wifi_isolation_main},
    {"rc_qos", qos_main},
    {"rc_hw_nat", hw_nat_main},
    {"rc_check_fw", check_fw_main},
    {"rc_debug_mode", debug_mode_main},
    {"rc_download_stringtable", download_stringtable_main},
    {"rc_zNebra", cloud_agent_main},
    {"rc_VQR", analytics_main},
    {"rc_ip_assign_chk", ip_assign_chk_main},
    {"rc_access_dev", access_dev_main},
    {"rc_access_log", access_log_main},
    {"rc_accessctl_block", accessctl_block_main},
    {"rc_vlan", vlan_main},
    {"rc_openvpn", openvpn_main},
    {"rc_rwfs", rwfs_main},
    {"rc_kwilt", kwilt_main},
    {"rc_httpshj_httpd", httpshj_httpd_main},
    {nullptr, nullptr},
};

// Compares each pair once. The string_view on the left makes == compare the characters; two plain
// pointers would compare addresses.
constexpr bool names_unique() {
    for (std::size_t i = 0; i < kAppletCount; ++i) {
        for (std::size_t j = i + 1; j < kAppletCount; ++j) {
            if (std::string_view(applet_table[i].name) == applet_table[j].name) return false;
        }
    }
    return true;
}

// 59 applets and the closing row make 60. Without this check, a row added with the old count would
// compile and never be found.
static_assert(std::size(applet_table) == kAppletCount + 1, "59 applets and the empty row");
static_assert(names_unique(), "applet names must be unique");

// "/usr/sbin/svcmux/rc_ntp" gives "rc_ntp", and a path ending in a slash gives an empty name,
// which matches no row. The result points into path, so it lives no longer than path does.
const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace

std::span<const applet_entry> applet_rows() {
    return {applet_table, kAppletCount};
}

// The result points into the static table, so it stays valid while the program runs. The program
// name must not be null, since strrchr reads it.
const applet_entry* find_applet(const char* program) {
    const char* name = base_name(program);
    for (const applet_entry& row : applet_rows()) {
        if (std::strcmp(name, row.name) == 0) return &row;
    }
    return nullptr;
}

int dispatch_applet(int argc, char* argv[]) {
    // Checked before argv[0] is read, which need not hold a name when argc is 0.
    if (argc <= 0) return 0;
    const applet_entry* row = find_applet(argv[0]);
    if (row == nullptr) return -1;
    row->handler(argc, argv);
    return 0;
}
