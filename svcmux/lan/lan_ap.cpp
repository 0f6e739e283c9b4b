#include <array>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "svcmux/lan/lan.h"
#include "svcmux/netutil.h"
#include "svcmux/wan/wan_status.h"

namespace lan {
namespace {

// The status file's values come from the upstream DHCP server, a peer: each reaches a command line or
// the resolver file only as a checked address.
std::string checked_peer_value(int w, const char* what, const char* value, bool mask = false) {
    if (value[0] == '\0') return "";
    if (auto text = mask ? check_netmask(value) : check_ipv4(value)) return *text;
    LOG_FUNC("wan%d: %s \"%s\" is not an IPv4 %s, refused\n", w, what, visible(value).c_str(),
             mask ? "netmask" : "address");
    return "";
}

// The fixed servers of the mode when it has them, else the upstream's.
std::array<std::string, 3> dns_servers(const wan_info& info) {
    if (get_ap_mode_enable() && store::cfg("wifi_ap_dns_assign").starts_with('f'))
        return {store::cfg("wifi_ap_dns1"), store::cfg("wifi_ap_dns2"), ""};
    if (store::cfg("lan_bridge_enable") == "1" && store::cfg("apcli_wan_dns_mode").starts_with('f') &&
        !store::cfg("apcli_wan_fixdns1").empty())
        return {store::cfg("apcli_wan_fixdns1"), store::cfg("apcli_wan_fixdns2"), ""};
    return {info.dns1, info.dns2, info.dns3};
}

void write_resolver(const std::array<std::string, 3>& servers) {
    const char* const list[3] = {servers[0].c_str(), servers[1].c_str(), servers[2].c_str()};
    write_resolv_conf(list);
}

void replace_routes(int g, const std::string& ip, const std::string& subnet, const std::string& gateway) {
    const std::string net = get_net_addr(ip, subnet);
    if (!net.empty()) {
        SYSTEM("/usr/sbin/route del   -net %s netmask %s dev group%d", net.c_str(), subnet.c_str(), g);
        SYSTEM("/usr/sbin/route add  -net %s netmask %s dev group%d", net.c_str(), subnet.c_str(), g);
    }
    for (int i = 0; i < 3; ++i) SYSTEM("/usr/sbin/ip route del to default");
    if (!gateway.empty()) SYSTEM("/usr/sbin/ip route add to default via %s dev group%d", gateway.c_str(), g);
    SYSTEM("/usr/sbin/route -n");
}

}  // namespace
}  // namespace lan

void lan_ap_up(int w) {
    const int g = ifgmap_get_gid(IFGMAP_WAN, w);
    if (g == 0) return;
    wan_info info;
    parse_wan_info(w, &info);
    SYSTEM("/usr/sbin/route -n");
    LOG_FUNC("ip:%s, mask:%s\n", visible(info.ip).c_str(), visible(info.subnet).c_str());
    const std::string ip = lan::checked_peer_value(w, "address", info.ip);
    const std::string subnet = lan::checked_peer_value(w, "subnet", info.subnet, true);
    lan::replace_routes(g, ip, subnet, lan::checked_peer_value(w, "gateway", info.route));
    lan::write_resolver(lan::dns_servers(info));

    store::rt_set("lan", "lan_ip_old_", g, ip);
    store::rt_set("lan", "lan_netmask_old_", g, subnet);
    store::rt_set_int("wan", "uptime_", w, sys::uptime());

    SYSTEM("/usr/sbin/svcmux/rc_dnrd restart");
    SYSTEM("/usr/sbin/svcmux/rc_firewall group %d", g);
    SYSTEM("/usr/sbin/svcmux/rc_httpd restart");
    SYSTEM("/usr/sbin/svcmux/rc_smb restart");
    SYSTEM("/usr/sbin/svcmux/rc_smb event ap_up");
    SYSTEM("/usr/sbin/svcmux/rc_wifi_isolation restart");
    SYSTEM("/usr/sbin/svcmux/rc_ntp restart");
    SYSTEM("rc zNebra apworkaround_start %s", ip.c_str());
    SYSTEM("/usr/sbin/svcmux/rc_zNebra restart");
    SYSTEM("/usr/sbin/svcmux/rc_route restart");
}

void lan_ap_down(int w) {
    SYSTEM("rc zNebra apworkaround_stop");
    store::rt_set_int("wan", "uptime_", w, 0);
    SYSTEM("/usr/sbin/ip route del to default 2>/dev/null");
    SYSTEM("/usr/sbin/svcmux/rc_dnrd restart");
    SYSTEM("/usr/sbin/svcmux/rc_httpd restart");
    SYSTEM("/usr/sbin/svcmux/rc_smb restart");
    SYSTEM("/usr/sbin/svcmux/rc_smb event ap_down");
}
