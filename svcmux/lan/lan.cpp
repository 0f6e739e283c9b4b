#include "svcmux/lan/lan.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/text.h"
#include "platform/apcli/apcli.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/lanport/lanport.h"
#include "platform/store/store.h"
#include "svcmux/netutil.h"
#include "svcmux/wan/wan_record.h"

namespace lan {
namespace {

// Outside AP-client bridge mode init makes this many bridges whatever groupn holds.
constexpr int kBridges = 2;
// Router and repeater mode give an address to this group only.
constexpr int kAddressedGroup = 1;

// The wireless interfaces in the order they join a bridge, with their port-mapping slots.
struct wlan_port {
    int slot;
    const char* ifname;
};
constexpr wlan_port kWlanPorts[] = {{4, "ra0"}, {6, "ra1"}, {5, "rai0"}, {7, "rai1"}};

void record_uptime(int g) {
    auto text = sys::read_file("/proc/uptime");
    if (!text) return;
    int seconds = 0;
    if (std::sscanf(text->c_str(), "%d", &seconds) == 1) store::rt_set_int("lan", "lan_uptime", g, seconds);
}

// An address or mask from the stores, in its checked form; "" (said on the console) when it is not one.
std::string checked(int g, const char* what, const std::string& value, bool mask = false) {
    if (value.empty()) return value;
    if (auto text = mask ? check_netmask(value) : check_ipv4(value)) return *text;
    LOG_FUNC("group%d: %s \"%s\" refused\n", g, what, visible(value).c_str());
    return "";
}

// ---- the bridges ----

bool dummy_module_loaded() {
    return sys::exists("/sys/module/dummy");
}

// The interface whose MAC a group's bridge takes in AP-client bridge mode: the wired LAN for group 1,
// the AP-client interface of the group's WAN for the others.
std::string mac_source(int g) {
    if (g == 1) return "eth2";
    return apcli_interface_apcli_get(wanid2apcliband(g));
}

// In AP-client bridge mode each bridge keeps the MAC of its uplink, held by a dummy interface that
// stays a member whatever else joins or leaves.
void apcli_init_group(int g) {
    if (!dummy_module_loaded()) {
        SYSTEM("/bin/insmod /lib/modules/2.6.36/kernel/drivers/net/dummy.ko numdummies=3");
        if (!dummy_module_loaded())
            console_printf(true, "!!!!!!can't load dummy module, is it built and built as kernel module?\n");
    }
    const std::string ifname = mac_source(g);
    unsigned char mac[6];
    dv_get_mac_if(ifname.c_str(), mac);
    if (std::all_of(mac, mac + 6, [](unsigned char b) { return b == 0; })) {
        console_printf(
            true,
            "!!!!!!can't get mac address for %s, is interface exist or rc wlan restart before rc lan "
            "init?\n",
            ifname.c_str());
        return;
    }
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    const int d = g - 1;
    SYSTEM("/bin/ifconfig group%d hw ether %s", g, text);
    SYSTEM("/bin/ifconfig dummy%d hw ether %s", d, text);
    SYSTEM("/bin/ifconfig dummy%d up", d);
    SYSTEM("/bin/brctl addif group%d dummy%d", g, d);
}

// In AP-client bridge mode groups 2 and 3 carry the uplink of their band: the configured band's
// AP-client is started once the service takes requests.
void start_apcli_uplink(int g) {
    if (g != 2 && g != 3) {
        console_printf(true, "\n");
        return;
    }
    if (!apcli_connect_if_rc_ready()) {
        console_printf(true, "rc not ready, not enqueue the apcli_start\n");
        return;
    }
    const std::string band = store::cfg("apcli_remoteap_band");
    if ((band.starts_with('2') && g == 2) || (band.starts_with('5') && g == 3))
        SYSTEM("/bin/rc wan apcli_start %d", g);
    else
        console_printf(true, "now only %s configured, but want start the other band\n",
                       visible(band).c_str());
}

// ---- layer 2 ----

class members {
  public:
    explicit members(int g) : g_(g) {}
    void add(const std::string& ifname) {
        SYSTEM("/sbin/ifconfig %s up", ifname.c_str());
        SYSTEM("/usr/sbin/brctl addif group%d %s", g_, ifname.c_str());
        list_ += " " + ifname;
    }
    const std::string& list() const { return list_; }

  private:
    int g_;
    std::string list_;
};

void add_wlan_interfaces(int g, members& m) {
    const int* mapping = get_lan_wlan_port_mapping();
    for (const auto& port : kWlanPorts) {
        if (mapping[port.slot] != g - 1) continue;
        if (check_interface_up(port.ifname))
            m.add(port.ifname);
        else
            console_printf(true, "guest interface %s NOT enabled\n", port.ifname);
    }
}

// The default WAN stays out of the bridge when the router is itself a client of an upstream network.
void add_bridged_wans(int g, members& m) {
    const bool upstream_mode = get_wds_repeater_enable() || get_ap_mode_enable();
    for (int w = 1, n = ifgmap_get_if_num(IFGMAP_WAN); w <= n; ++w) {
        if (ifgmap_get_gid(IFGMAP_WAN, w) != g || !store::cfg_n("wan_mode", w).starts_with('b')) continue;
        if (w == get_default_wan() && upstream_mode) continue;
        const std::string ifname = store::rt("wan", "wanif_", w);
        if (ifname.empty()) continue;
        if (auto checked_name = check_ifname(ifname))
            m.add(*checked_name);
        else
            LOG_FUNC("group%d: interface \"%s\" of wan%d refused\n", g, visible(ifname).c_str(), w);
    }
}

void start_lan_vlan_L2(int g) {
    members m(g);
    if (!store::cfg_is_exactly_1("vlan_bridge_enable")) m.add("eth2");
    add_wlan_interfaces(g, m);
    add_bridged_wans(g, m);
    SYSTEM("/sbin/ifconfig group%d down", g);
    SYSTEM("/sbin/ifconfig group%d up", g);
    store::rt_set("lan", "lan_iflist", g, m.list());
    SYSTEM("/usr/sbin/brctl setfd group%d 1", g);
    const bool stp = apcli_bridge_mode() || get_wds_repeater_enable() || get_ap_mode_enable();
    SYSTEM("/usr/sbin/brctl stp group%d %s", g, stp ? "on" : "off");
}

// ---- layer 3 ----

void set_address(int g, const std::string& ip, const std::string& mask) {
    SYSTEM("/sbin/ifconfig group%d %s netmask %s broadcast %s", g, ip.c_str(), mask.c_str(),
           get_broadcast_addr(ip, mask).c_str());
}

void record_address(int g, const std::string& ip, const std::string& mask) {
    store::rt_set("lan", "lan_ip_old_", g, ip);
    store::rt_set("lan", "lan_netmask_old_", g, mask);
}

// The group's policy table (g + 100): its network and a blackhole default, and the rules that send
// the group's traffic there. Changed with forwarding off so that no packet passes a half-made table.
void policy_routing_up(int g, const std::string& ip, const std::string& net, int prefix,
                       const std::string& old_net, int old_prefix) {
    const int table = g + 100;
    int saved_forward = -1;
    ip_forward_disable(&saved_forward);
    if (!old_net.empty())
        SYSTEM("/usr/sbin/ip route del to %s/%d table %d", old_net.c_str(), old_prefix, table);
    SYSTEM("/usr/sbin/ip route add to %s/%d dev group%d table %d", net.c_str(), prefix, g, table);
    SYSTEM("/usr/sbin/ip route add to blackhole default table %d", table);
    // A start without a stop before it would otherwise add each rule once more.
    SYSTEM("/usr/sbin/ip rule del from %s table %d", ip.c_str(), table);
    SYSTEM("/usr/sbin/ip rule del iif group%d table %d", g, table);
    SYSTEM("/usr/sbin/ip rule del dvmark 0x%x table %d", g, table);
    SYSTEM("/usr/sbin/ip rule add from %s table %d", ip.c_str(), table);
    SYSTEM("/usr/sbin/ip rule add iif group%d table %d", g, table);
    SYSTEM("/usr/sbin/ip rule add dvmark 0x%x table %d", g, table);
    ip_forward_restore(saved_forward);
}

void start_router(int g) {
    if (g != kAddressedGroup) return;
    const std::string ip = checked(g, "lan_ipaddr", store::cfg_n("lan_ipaddr", g));
    const std::string mask = checked(g, "lan_netmask", store::cfg_n("lan_netmask", g), true);
    if (ip.empty() || mask.empty()) return;
    set_address(g, ip, mask);

    const std::string net = get_net_addr(ip, mask);
    const std::string old_ip = checked(g, "previous address", store::rt("lan", "lan_ip_old_", g));
    const std::string old_mask = checked(g, "previous mask", store::rt("lan", "lan_netmask_old_", g), true);
    const std::string old_net = get_net_addr(old_ip, old_mask);
    policy_routing_up(g, ip, net, get_net_prefix(mask), old_net, get_net_prefix(old_mask));

    SYSTEM("/usr/sbin/svcmux/rc_dhcpd start %d", g);
    SYSTEM("/usr/sbin/svcmux/rc_firewall group %d", g);
    if (!old_net.empty() && old_net != net) SYSTEM("/usr/sbin/svcmux/rc_syslogd restart");
    if ((!old_ip.empty() && old_ip != ip) || (!old_net.empty() && old_net != net))
        SYSTEM("/usr/sbin/svcmux/rc_httpd restart");
    // Recorded once the services that follow a change of address were told: a start killed before
    // that point and run again still sees the change.
    record_address(g, ip, mask);
}

std::string repeater_address() {
    std::string ip;
    for (int i = 1; i <= 4; ++i) ip += (i > 1 ? "." : "") + store::cfg("wifi_repeaterip" + std::to_string(i));
    return ip;
}

void start_repeater(int g) {
    if (g != kAddressedGroup) return;
    const std::string ip = checked(g, "repeater address", repeater_address());
    const std::string mask = checked(g, "lan_netmask", store::cfg("lan_netmask"), true);
    if (ip.empty() || mask.empty()) return;
    set_address(g, ip, mask);
    record_address(g, ip, mask);
    SYSTEM("/usr/sbin/svcmux/rc_dhcpd stop %d", g);
    SYSTEM("/usr/sbin/svcmux/rc_httpd restart");
}

// The device's host name is the account name the WAN gives its DHCP server. The kernel keeps at most
// 64 characters; a longer name is refused rather than cut.
constexpr size_t kMaxHostName = 64;

void set_host_name() {
    const std::optional<std::string> name = store::cfg_get("wan_account");
    if (!name) return;
    if (name->size() > kMaxHostName || name->find_first_of("\n\r") != std::string::npos) {
        LOG_FUNC("host name \"%s\" refused\n", visible(name->substr(0, kMaxHostName)).c_str());
        return;
    }
    if (!sys::write_file("/proc/sys/kernel/hostname", *name)) LOG_FUNC("cannot set the host name\n");
}

void start_lan_vlan_L3(int g) {
    LOG_FUNC("index:%d, wan:%d %d %d\n", g, ifgmap_get_wanid(IFGMAP_LAN_GROUP, 1),
             ifgmap_get_wanid(IFGMAP_LAN_GROUP, 2), ifgmap_get_wanid(IFGMAP_LAN_GROUP, 3));
    set_host_name();
    if (get_ap_mode_enable() || apcli_bridge_mode()) {
        start_lan_ap(g);
        store::rt_set("lan", "lan_mode", g, "ap");
        return;
    }
    if (get_wds_repeater_enable()) {
        start_repeater(g);
        store::rt_set("lan", "lan_mode", g, "repeater");
        return;
    }
    start_router(g);
    store::rt_set("lan", "lan_mode", g, "router");
    set_host_name();
}

void stop_layer2(int g) {
    for (const std::string& name : text::words(store::rt("lan", "lan_iflist", g))) {
        if (auto ifname = check_ifname(name))
            SYSTEM("/usr/sbin/brctl delif group%d %s", g, ifname->c_str());
        else
            LOG_FUNC("group%d: member \"%s\" refused\n", g, visible(name).c_str());
    }
}

void stop_router(int g) {
    SYSTEM("/sbin/ifconfig group%d down", g);
    SYSTEM("/sbin/ifconfig group%d 0.0.0.0", g);
    // rc_dhcpd acts on group 1 whatever group it is given: stopping it for a group that router mode
    // gave no address would take group 1's server down.
    if (g == kAddressedGroup) SYSTEM("/usr/sbin/svcmux/rc_dhcpd stop %d", g);
    const std::string old_ip = checked(g, "previous address", store::rt("lan", "lan_ip_old_", g));
    if (!old_ip.empty()) SYSTEM("/usr/sbin/ip rule del from %s", old_ip.c_str());
    SYSTEM("/usr/sbin/ip rule del iif group%d", g);
    SYSTEM("/usr/sbin/ip rule del dvmark 0x%x", g);
}

void stop_layer3(int g) {
    const std::string mode = store::rt("lan", "lan_mode", g);
    if (mode.empty()) return;
    if (mode == "ap") {
        stop_lan_ap(g);
        return;
    }
    if (mode == "repeater") {
        SYSTEM("/sbin/ifconfig group%d down", g);
        SYSTEM("/sbin/ifconfig group%d 0.0.0.0", g);
        return;
    }
    stop_router(g);
}

}  // namespace

bool apcli_bridge_mode() {
    return store::cfg_is_exactly_1("lan_bridge_enable");
}

}  // namespace lan

void init_lan() {
    const bool bridge = lan::apcli_bridge_mode();
    if (bridge) store::cfg_set("groupn", "3");
    const int bridges = bridge ? store::to_int(store::cfg("groupn")) : lan::kBridges;
    for (int g = 1; g <= bridges; ++g) {
        SYSTEM("/usr/sbin/brctl addbr group%d", g);
        SYSTEM("/sbin/ifconfig group%d up", g);
        lan::record_uptime(g);
        if (bridge) lan::apcli_init_group(g);
    }
}

void start_lan(int g) {
    lan::start_lan_vlan_L2(g);
    lan::start_lan_vlan_L3(g);
    if (lan::apcli_bridge_mode()) lan::start_apcli_uplink(g);
}

void stop_lan(int g) {
    lan::stop_layer2(g);
    lan::stop_layer3(g);
}
