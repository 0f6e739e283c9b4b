// The applets of the service controller. Every handler takes the argument vector as the program got
// it (argv[0] the name as invoked, argv[1] the action word) and returns its result, which the
// dispatcher does not pass on.
#pragma once

#include <cstddef>
#include <span>

struct applet_entry {
    const char* name;
    int (*handler)(int argc, char* argv[]);
};

inline constexpr std::size_t kAppletCount = 59;

// Runs the applet named by the base name of argv[0]: 0 once a handler ran (whatever it returned) or
// when there is no argument at all, -1 for a name that is not an applet.
int dispatch_applet(int argc, char* argv[]);

// The rows of the applet table, in order, without the closing empty row.
std::span<const applet_entry> applet_rows();
// The row whose name is exactly the base name of `program` (argv[0]); nullptr for any other name.
const applet_entry* find_applet(const char* program);

int wlan_main(int argc, char* argv[]);
int sync_main(int argc, char* argv[]);
int board_init_main(int argc, char* argv[]);
int proc_init_main(int argc, char* argv[]);
int start_main(int argc, char* argv[]);
int init_main(int argc, char* argv[]);
int wan_main(int argc, char* argv[]);
int lan_main(int argc, char* argv[]);
int printk_main(int argc, char* argv[]);
int timezone_main(int argc, char* argv[]);
int syslogd_main(int argc, char* argv[]);
int httpd_main(int argc, char* argv[]);
int dhcpd_main(int argc, char* argv[]);
int ntp_main(int argc, char* argv[]);
int route_main(int argc, char* argv[]);
int ripd_main(int argc, char* argv[]);
int upnp_main(int argc, char* argv[]);
int sip_alg_main(int argc, char* argv[]);
int dnrd_main(int argc, char* argv[]);
int lltd_main(int argc, char* argv[]);
int firewall_main(int argc, char* argv[]);
int schedule_main(int argc, char* argv[]);
int igmp_main(int argc, char* argv[]);
int check_conn_main(int argc, char* argv[]);
int ddns_main(int argc, char* argv[]);
int dnshj_main(int argc, char* argv[]);
int smb_main(int argc, char* argv[]);
int smb_http_en_chk_main(int argc, char* argv[]);
int ftpd_main(int argc, char* argv[]);
int apple_main(int argc, char* argv[]);
int dbus_main(int argc, char* argv[]);
int iserver_main(int argc, char* argv[]);
int led_ctrl_main(int argc, char* argv[]);
int usb_service_main(int argc, char* argv[]);
int usb_printer_main(int argc, char* argv[]);
int down_manage_main(int argc, char* argv[]);
int traffic_meter_main(int argc, char* argv[]);
int mediaserver_main(int argc, char* argv[]);
int ipv6_main(int argc, char* argv[]);
int potcounter_main(int argc, char* argv[]);
int wifi_sched_main(int argc, char* argv[]);
int list_main(int argc, char* argv[]);
int wifi_isolation_main(int argc, char* argv[]);
int qos_main(int argc, char* argv[]);
int hw_nat_main(int argc, char* argv[]);
int check_fw_main(int argc, char* argv[]);
int debug_mode_main(int argc, char* argv[]);
int download_stringtable_main(int argc, char* argv[]);
int cloud_agent_main(int argc, char* argv[]);
int analytics_main(int argc, char* argv[]);
int ip_assign_chk_main(int argc, char* argv[]);
int access_dev_main(int argc, char* argv[]);
int access_log_main(int argc, char* argv[]);
int accessctl_block_main(int argc, char* argv[]);
int vlan_main(int argc, char* argv[]);
int openvpn_main(int argc, char* argv[]);
int rwfs_main(int argc, char* argv[]);
int kwilt_main(int argc, char* argv[]);
int httpshj_httpd_main(int argc, char* argv[]);
