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
#include "svcmux/wan/wan_con.h"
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
    if (apcli_bridge_mode() && store::cfg("apcli_wan_dns_mode").starts_with('f') &&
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

// The AP-client group of the configured upstream band: group 2 for 2.4 GHz, group 3 for 5 GHz.
bool band_group(int g) {
    const std::string band = store::cfg("apcli_remoteap_band");
    return (band == "2G" && g == 2) || (band == "5G" && g == 3);
}

std::string address_method(int g) {
    if (g == 1) return apcli_bridge_mode() ? "ip" : store::cfg("wifi_ap_assign");
    return store::cfg("apcli_wan_mode") == "ip" && band_group(g) ? "ip" : "dhcpc";
}

// What leaving router or repeater mode takes down: the routing services, and the tied WAN, which
// comes back in the WAN's form for an access point.
void leave_routing_mode(int w) {
    SYSTEM("/usr/sbin/svcmux/rc_route stop");
    SYSTEM("/usr/sbin/svcmux/rc_qos stop");
    SYSTEM("/usr/sbin/svcmux/rc_igmp stop");
    if (!apcli_bridge_mode()) SYSTEM("/usr/sbin/svcmux/rc_wan restart %d", w);
}

void load_dns_hijack() {
    if (store::cfg_is_exactly_1("apcli_dnshj_disable")) {
        SYSTEM("/usr/bin/rmmod dns_hijack_apcli");
        console_printf(true, "apcli dns hijack disable, not load the hijack module\n");
    } else {
        SYSTEM("/usr/bin/insmod /lib/modules/dns_hijack_apcli.ko");
    }
}

const char* client_script(int g) {
    if (g == 1) return "/etc/udhcpc.ap.script";
    return apcli_bridge_mode() ? "/etc/udhcpc.apcli_repeater.script" : nullptr;
}

// The client's script writes the WAN's status file and reports ap_up and ap_down. A client left by
// a start that was killed, or by a start without a stop, is stopped first: one client per WAN.
void start_dhcp_client(int g, int w) {
    const char* script = client_script(g);
    if (script == nullptr) return;
    const std::string name = wan::dhcp_client_name(w);
    const std::string client = "/var/w/" + name;
    if (!sys::exists(client)) {
        sys::mkdir_p("/var/w");
        SYSTEM("/bin/ln -sf /usr/sbin/udhcpc %s", client.c_str());
    }
    wan::stop_dhcp_client(w);
    SYSTEM("%s -i group%d -s %s -w %d -o %s%d&", client.c_str(), g, script, w, "/tmp/w/info_", w);
    wan::wait_for_client_name(name);
}

struct fixed_address {
    std::string ip;
    std::string mask;
    std::string gateway;
    std::string dns1;
    std::string dns2;
};

fixed_address configured_address(int g) {
    if (g == 1 && apcli_bridge_mode())
        return {store::cfg("lan_ipaddr"), store::cfg("lan_netmask"), "", store::cfg("wifi_ap_dns1"),
                store::cfg("wifi_ap_dns2")};
    if (g == 1)
        return {store::cfg("wifi_ap_ip"), store::cfg("wifi_ap_netmask"), store::cfg("wifi_ap_gateway"),
                store::cfg("wifi_ap_dns1"), store::cfg("wifi_ap_dns2")};
    return {store::cfg("apcli_wan_fixipaddr"), store::cfg("apcli_wan_fixmask"), store::cfg("apcli_wan_fixgw"),
            store::cfg("apcli_wan_fixdns1"), store::cfg("apcli_wan_fixdns2")};
}

// A configured value in its checked form, "" (said on the console) when it is not an address.
std::string checked_setting(int g, const char* what, const std::string& value, bool mask = false) {
    if (value.empty()) return value;
    if (auto text = mask ? check_netmask(value) : check_ipv4(value)) return *text;
    LOG_FUNC("group%d: %s \"%s\" refused\n", g, what, visible(value).c_str());
    return "";
}

// The status file as a client script would write it for a lease; lan_ap_up reads it back.
void write_status_file(int w, const fixed_address& a) {
    std::string text = "route " + a.gateway + "\n";
    for (const std::string& dns : {a.dns1, a.dns2})
        if (!dns.empty()) text += "dns " + dns + "\n";
    text += "ip " + a.ip + "\n" + "subnet " + a.mask + "\n";
    sys::mkdir_p("/tmp/w");
    if (!sys::replace_file("/tmp/w/info_" + std::to_string(w), text))
        LOG_FUNC("wan%d: cannot write the status file\n", w);
}

void lan_ap_set_static_ip(int g) {
    const fixed_address configured = configured_address(g);
    const fixed_address a{
        checked_setting(g, "address", configured.ip), checked_setting(g, "netmask", configured.mask, true),
        checked_setting(g, "gateway", configured.gateway), checked_setting(g, "DNS server", configured.dns1),
        checked_setting(g, "DNS server", configured.dns2)};
    const std::string broadcast = get_broadcast_addr(a.ip, a.mask);
    const int w = ifgmap_get_wanid(IFGMAP_LAN_GROUP, g);
    if (w == 0 || a.ip.empty() || a.mask.empty() || broadcast.empty()) return;
    SYSTEM("/sbin/ifconfig group%d %s netmask %s broadcast %s", g, a.ip.c_str(), a.mask.c_str(),
           broadcast.c_str());
    if (g == 1) {
        sys::write_file("/proc/net/dns_hijack_apcli", "group1 " + a.ip + "\n");
        SYSTEM("/usr/sbin/svcmux/rc_dhcpd restart %d", 1);
    }
    write_status_file(w, a);
    lan_ap_up(w);
}

}  // namespace
}  // namespace lan

void start_lan_ap(int g) {
    const int w = ifgmap_get_wanid(IFGMAP_LAN_GROUP, g);
    if (w == 0) return;
    const std::string method = lan::address_method(g);
    const std::string previous = store::rt("lan", "lan_mode", g);
    if (!previous.empty() && previous != "ap") lan::leave_routing_mode(w);
    // From here a stop undoes the access point: a start killed past this point and run again does not
    // take the routing services and the WAN down a second time, and its stop finds the client.
    store::rt_set("lan", "lan_mode", g, "ap");
    lan::load_dns_hijack();
    SYSTEM("/usr/bin/fc disable");
    SYSTEM("/usr/bin/rmmod pktrunner");
    if (method != "ip" && method != "dhcpc") return;
    store::rt_set("lan", "ap_assign", g, method);
    store::rt_set_int("lan", "ap_wan_num", g, w);
    if (method == "ip")
        lan::lan_ap_set_static_ip(g);
    else
        lan::start_dhcp_client(g, w);
}

void stop_lan_ap(int g) {
    const int w = store::rt_int("lan", "ap_wan_num", g);
    const std::string method = store::rt("lan", "ap_assign", g);
    if (get_ap_mode_enable() || lan::apcli_bridge_mode())
        console_printf(
            true,
            "not rmmod  dns_hijack_apcli since ap mode / apcli bridge is still enabled which need it\n");
    else
        SYSTEM("/usr/bin/rmmod dns_hijack_apcli");
    SYSTEM("/usr/bin/insmod /lib/modules/pktrunner.ko");
    SYSTEM("/usr/bin/fc enable");
    SYSTEM("/sbin/ifconfig group%d down", g);
    SYSTEM("/sbin/ifconfig group%d 0.0.0.0", g);
    if (method == "dhcpc") SYSTEM("/bin/killall udhcpc_%d", w);
    lan_ap_down(w);
    if (!get_ap_mode_enable()) {
        SYSTEM("/usr/sbin/svcmux/rc_wan restart %d", w);
        SYSTEM("/usr/sbin/svcmux/rc_route restart");
    }
    store::rt_set("lan", "ap_assign", g, "");
    store::rt_set_int("lan", "ap_wan_num", g, 0);
}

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
