/*
 * Sets up IPv6 on the WAN and LAN from fixed settings and takes it down again. start_static6 first
 * has read_settings check the values, then adds both addresses and the default route, and last
 * writes an undo file with the matching delete commands. stop_static6 runs that file and needs no
 * configuration, so a change of settings in between does not matter.
 */
#include "svcmux/ipv6/static6.h"

#include <optional>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "platform/store/store.h"
#include "svcmux/ipv6/undo6.h"

namespace static6 {
namespace {

// The link between start and stop: written by one, run by the other.
constexpr const char* kUndo = "/tmp/ip6_stop_static";

// The settings as the commands and the undo file take them, each checked against its form.
struct settings {
    std::string wan_ifname;
    std::string wan_address;
    int wan_plen = 0;
    std::string lan_address;
    int lan_plen = 0;
    std::string gateway;
};

// Gives the checked form or nullopt; visible() makes the refused text printable for the log.
std::optional<std::string> checked_address(const char* name, const std::string& text) {
    std::optional<std::string> checked = check_ipv6(text);
    if (!checked) LOG_FILE("%s <%s> refused\n", name, visible(text).c_str());
    return checked;
}

// An IPv6 prefix has 0 to 128 bits, both ends allowed: 128 passes, 129 and -1 do not.
bool length_check(const char* name, int plen) {
    if (plen >= 0 && plen <= 128) return true;
    LOG_FILE("%s %d refused\n", name, plen);
    return false;
}

// The fixed DNS servers are handed on later (the DNS proxy): checked here, with the rest, so that a
// bad one stops the mode before anything is set up. Empty means none.
bool dns_servers_check(const ip6_config& config) {
    for (const auto& [name, text] :
         {std::pair{"fixed_dns1", &config.fixed_dns1}, {"fixed_dns2", &config.fixed_dns2}})
        if (!text->empty() && !checked_address(name, *text)) return false;
    return true;
}

std::optional<settings> read_settings(const ip6_config& config) {
    settings s;
    const std::optional<std::string> wan = check_ifname(config.wan_l2_ifname);
    if (!wan) {
        LOG_FILE("WAN interface <%s> refused\n", visible(config.wan_l2_ifname).c_str());
        return std::nullopt;
    }
    s.wan_ifname = *wan;
    // All three addresses are checked before the test below, so each bad one is logged. The
    // lengths and DNS servers are checked in turn, up to the first one refused.
    const auto wan_address = checked_address("fixed_wan_ipaddr", config.fixed_wan_ipaddr);
    const auto lan_address = checked_address("fixed_lan_ipaddr", config.fixed_lan_ipaddr);
    const auto gateway = checked_address("fixed_gw_ipaddr", config.fixed_gw_ipaddr);
    if (!wan_address || !lan_address || !gateway || !length_check("fixed_wan_plen", config.fixed_wan_plen) ||
        !length_check("fixed_lan_plen", config.fixed_lan_plen) || !dns_servers_check(config))
        return std::nullopt;
    s.wan_address = *wan_address;
    s.wan_plen = config.fixed_wan_plen;
    s.lan_address = *lan_address;
    s.lan_plen = config.fixed_lan_plen;
    s.gateway = *gateway;
    return s;
}

}  // namespace
}  // namespace static6

int start_static6(const ip6_config& config) {
    const std::string v4_mode = store::cfg("wan_mode");
    // Over these two IPv4 modes nothing is set up, and the result is 0, not an error.
    if (v4_mode == "pppoa" || v4_mode == "ipoa") {
        LOG_FILE("wrong ipv4 wan mode:%s\n", v4_mode.c_str());
        return 0;
    }
    const std::optional<static6::settings> s = static6::read_settings(config);
    if (!s) return -1;
    const char* wan = s->wan_ifname.c_str();
    const char* lan = config.lan_ifname.c_str();
    // The address comes before the route: with 2001:db8::2/64 on the WAN, the gateway 2001:db8::1
    // is on-link and the route can be added.
    SYSTEM("/sbin/ifconfig %s add %s/%d", wan, s->wan_address.c_str(), s->wan_plen);
    SYSTEM("/sbin/ifconfig %s add %s/%d", lan, s->lan_address.c_str(), s->lan_plen);
    SYSTEM("/sbin/ip -6 route add default via %s dev %s metric 1", s->gateway.c_str(), wan);
    // Built from the same values as the commands above. A command added there needs its opposite
    // here, or stop leaves its effect behind.
    ipv6::write_undo_file(
        static6::kUndo,
        {ipv6::undo_line("/sbin/ifconfig %s del %s/%d", wan, s->wan_address.c_str(), s->wan_plen),
         ipv6::undo_line("/sbin/ifconfig %s del %s/%d", lan, s->lan_address.c_str(), s->lan_plen),
         ipv6::undo_line("/sbin/ip -6 route del default via %s", s->gateway.c_str())});
    return 0;
}

// Without an undo file nothing is run, and the result is still 0.
int stop_static6() {
    ipv6::run_undo_file(static6::kUndo);
    return 0;
}
