/*
 * Turns the two stored route lists into ip route commands and writes the list of private routes
 * that the RIP configuration reads. Start and stop share one pass over a list: each record is
 * checked, its gateway is matched to a LAN group, directly or through that group's WAN, and the
 * commands go to that group's routing table. Both lists append to the same private-route file, so
 * it has to be removed once before the first pass. Bad records are logged and skipped without
 * stopping the rest.
 */
#include "svcmux/route/route.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "svcmux/netutil.h"

namespace route {
namespace {

enum class direction { add, remove };

// One record of a route list, every value in its checked form.
struct static_route {
    std::string target;  // network/prefix
    std::string gateway;
    long metric = 0;
    bool is_private = false;
    bool active = false;
};

// A short record is padded to seven empty fields so that the indexes below stay in range; fields
// beyond the seventh are ignored. Values reach a shell command only after these checks. The name,
// field 0, is used for the log alone.
std::optional<static_route> read_record(std::string_view record) {
    auto fields = store::config_list_fields(record);
    fields.resize(std::max<size_t>(fields.size(), 7));
    auto destination = check_ipv4(fields[1]);
    auto mask = check_netmask(fields[2]);
    auto gateway = check_ipv4(fields[3]);
    auto metric = check_int(fields[4], 0, 65535);
    if (!destination || !mask || !gateway || !metric) {
        LOG_FUNC("route: \"%s\" %s/%s via %s metric %s refused\n", visible(fields[0], 29).c_str(),
                 visible(fields[1], 15).c_str(), visible(fields[2], 15).c_str(),
                 visible(fields[3], 15).c_str(), visible(fields[4], 10).c_str());
        return std::nullopt;
    }
    return static_route{get_net_addr(*destination, *mask) + "/" + std::to_string(get_net_prefix(*mask)),
                        *gateway, *metric, store::first_is_1(fields[5]), store::first_is_1(fields[6])};
}

bool same_subnet(std::string_view ip, std::string_view address, std::string_view mask) {
    auto a = ipv4_value(ip), b = ipv4_value(address);
    auto m = netmask_value(mask);
    return a && b && m && ((*a ^ *b) & *m) == 0;
}

// The address and mask of group g as the LAN side sees them.
std::pair<std::string, std::string> lan_subnet(int g) {
    if (!store::cfg_is_exactly_1("wifi_ap_mode"))
        return {store::cfg_n("lan_ipaddr", g), store::cfg_n("lan_netmask", g)};
    // As a DHCP client the access point has its address only on the live interface; with no lease
    // both texts are empty and same_subnet says no.
    if (store::cfg("wifi_ap_assign") == "dhcpc") {
        const std::string ifname = store::cfg_n("lan_if", g);
        return {getIPAddress(ifname).value_or(""), getNetMask(ifname).value_or("")};
    }
    // This pair is the same for every g, so a match here is always found at group 1.
    return {store::cfg("wifi_ap_ip"), store::cfg("wifi_ap_netmask")};
}

bool ap_form() {
    return store::cfg_first_is_1("wifi_ap_mode");
}

// An add deletes the route first, so a repeated start does not fail on a route that exists
// already. A remove ignores the active flag, as the route may have been added before the record
// was switched off. In access point form no table is named and the main table is used.
void route_commands(direction d, const static_route& r, int g, bool ap) {
    const char* target = r.target.c_str();
    const char* gateway = r.gateway.c_str();
    // Each group has its own table: group 2 uses table 102.
    const int table = g + 100;
    if (d == direction::remove || r.active) {
        if (ap && d == direction::add)
            SYSTEM("/usr/sbin/ip route del to %s via %s  ", target, gateway);
        else if (ap)
            SYSTEM("/usr/sbin/ip route del to %s via %s ", target, gateway);
        else
            SYSTEM("/usr/sbin/ip route del to %s via %s table %d", target, gateway, table);
    }
    if (d == direction::add && r.active) {
        if (ap)
            SYSTEM("/usr/sbin/ip route add to %s via %s metric %ld ", target, gateway, r.metric);
        else
            SYSTEM("/usr/sbin/ip route add to %s via %s metric %ld table %d", target, gateway, r.metric,
                   table);
    }
}

int apply_list(direction d, std::string_view key) {
    // Appending nothing shows that the file can be written before any route is touched.
    if (!sys::append_file(kPrivateRoutes, "")) return -1;
    const bool ap = ap_form();
    std::string listed;
    const std::string list = store::cfg(key);
    for (std::string_view record : store::config_list_records(list)) {
        auto r = read_record(record);
        if (!r) continue;
        // The LAN side is tried first, whichever list the record came from; a gateway on neither
        // side has no table to go to and the record is skipped.
        int g = get_idGroup_from_IP(r->gateway);
        if (g == 0) g = get_idGroup_from_IP_WAN(r->gateway);
        if (g == 0) continue;
        route_commands(d, *r, g, ap);
        // Done for both directions, so a stop lists the active private routes as well.
        if (r->active && r->is_private)
            listed += r->target + " " + std::to_string(g) + " " + r->gateway + "\n";
    }
    return sys::append_file(kPrivateRoutes, listed) ? 0 : -1;
}

// The LAN list stands only when its first gateway is on a LAN subnet; otherwise it is emptied.
bool lan_list_usable() {
    const std::string list = store::cfg("rt_static_route");
    const auto records = store::config_list_records(list);
    if (records.empty()) return false;
    auto fields = store::config_list_fields(records.front());
    // A short record has no field 3 to read. Only the first record decides here; later ones with a
    // foreign gateway are dropped one by one in apply_list.
    return fields.size() > 3 && get_idGroup_from_IP(fields[3].substr(0, 16)) != 0;
}

}  // namespace
}  // namespace route

int get_idGroup_from_IP(std::string_view ip) {
    const int groups = ifgmap_get_if_num(IFGMAP_LAN_GROUP);
    for (int g = 1; g <= groups; ++g) {
        const auto [address, mask] = route::lan_subnet(g);
        if (route::same_subnet(ip, address, mask)) return g;
    }
    return 0;
}

// The result is the LAN group that uses the WAN, not the WAN's own number, because routing tables
// are kept per group.
int get_idGroup_from_IP_WAN(std::string_view ip) {
    const int groups = ifgmap_get_if_num(IFGMAP_LAN_GROUP);
    for (int g = 1; g <= groups; ++g) {
        const int wan = ifgmap_get_wanid(IFGMAP_LAN_GROUP, g);
        if (wan == 0) continue;
        const std::string ifname = store::rt("wan", "wanif_", wan);
        if (ifname.empty()) continue;
        auto address = getIPAddress(ifname);
        auto mask = getNetMask(ifname);
        if (address && mask && route::same_subnet(ip, *address, *mask)) return g;
    }
    return 0;
}

int rt_mask_convert(std::string_view mask) {
    return get_net_prefix(mask);
}

int rt_get_net(const char* ip, const char* mask, char* buf) {
    if (ip == nullptr || mask == nullptr || buf == nullptr) return -1;
    const std::string net = get_net_addr(ip, mask);
    if (net.empty()) return -1;
    // The longest dotted address has 15 characters, so 16 bytes hold it with its terminator. On -1
    // buf is left untouched.
    std::strncpy(buf, net.c_str(), 16);
    buf[15] = '\0';
    return 0;
}

int start_static_route() {
    using namespace route;
    // Repeater mode leaves before the unlink, so an existing private-route list stays as it is.
    if (get_wds_repeater_enable()) return 0;
    sys::unlink(kPrivateRoutes);
    int result = 0;
    if (lan_list_usable())
        result |= apply_list(direction::add, "rt_static_route");
    else
        store::cfg_set("rt_static_route", "");
    // The WAN list is applied even when the LAN list failed; OR with -1 keeps the failure in the
    // result.
    result |= apply_list(direction::add, "rt_wan_static_route");
    return result;
}

int stop_static_route() {
    using namespace route;
    sys::unlink(kPrivateRoutes);
    apply_list(direction::remove, "rt_static_route");
    apply_list(direction::remove, "rt_wan_static_route");
    return 0;
}
