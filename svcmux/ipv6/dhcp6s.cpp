/*
 * Builds /etc/dhcp6s.conf for the LAN and runs the dhcp6s server on it. A start kills the running
 * server, turns away modes that cannot be served yet, gathers the DNS, SIP and NTP servers and,
 * for a stateful LAN, an address pool chosen by the WAN mode. The text is then rendered and
 * written, and the server is launched only if the text is not empty. A known mode without a prefix
 * merely loses its pool block, while an unknown mode ends a stateful start.
 */
#include "svcmux/ipv6/dhcp6s.h"

#include <cstdio>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/text.h"
#include "platform/lanport/lanport.h"
#include "platform/store/store.h"
#include "svcmux/netutil.h"

namespace dhcp6s {
namespace {

constexpr const char* kConf = "/etc/dhcp6s.conf";

// The first word of each line that is an IPv6 address, in file order (the ISP's; others skipped).
std::vector<std::string> server_list(const char* file) {
    std::vector<std::string> out;
    // A file that cannot be read counts as empty and gives an empty list.
    for (const std::string& line : text::lines(sys::read_file(file).value_or(""))) {
        // Only the first 79 characters of a line are looked at. "fd00::5 extra" gives fd00::5,
        // while "fd00::;reboot" is skipped.
        if (auto address = check_ipv6(text::first_word(line.substr(0, 79)))) out.push_back(*address);
    }
    return out;
}

std::optional<prefix_and_length> sixto4_pool() {
    const std::string address = getIPAddress(store::cfg("wan_ifname")).value_or("");
    LOG_FILE("wan_ipaddr:%s\n", visible(address).c_str());
    const std::optional<uint32_t> v = ipv4_value(address);
    if (!v) return std::nullopt;
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "2002:%02X%02X:%02X%02X:E472::", *v >> 24, (*v >> 16) & 0xff,
                  (*v >> 8) & 0xff, *v & 0xff);
    return prefix_and_length{prefix, 64};
}

std::optional<prefix_and_length> rd_pool(const ip6_config& config) {
    LOG_FILE("try get_ip6_6rd_delegated_prefix\n");
    // No 6rd prefix is worked out until this file exists; until then the mode counts as known but
    // has no pool.
    if (!sys::exists("/tmp/wan_uptime")) return std::nullopt;
    std::optional<prefix_and_length> prefix = get_ip6_6rd_delegated_prefix(config);
    if (prefix) LOG_FILE("get_ip6_6rd_delegated_prefix:%s\n", prefix->prefix.c_str());
    return prefix;
}

// The pool's prefix by the mode; false when the mode has none to give.
bool pool_prefix(const ip6_config& config, int mode, std::optional<prefix_and_length>& pool) {
    // True with an empty pool means that the mode is known but has no prefix now; only the default
    // branch returns false.
    switch (mode) {
        case IP6_6TO4:
            pool = sixto4_pool();
            return true;
        case IP6_DHCP:
        case IP6_PPPOE:
        case IP6_STATELESS:
            // A shorter delegated prefix is narrowed to its first /64: 2001:db8:1::/48 becomes
            // 2001:db8:1::/64. Lengths of 64 and above are kept.
            if (auto pd = get_pd()) pool = prefix_and_length{pd->prefix, pd->plen < 64 ? 64 : pd->plen};
            return true;
        case IP6_STATIC:
            if (auto p = masked_prefix(config.fixed_lan_ipaddr, config.fixed_lan_plen))
                pool = prefix_and_length{*p, config.fixed_lan_plen};
            return true;
        case IP6_6RD:
            pool = rd_pool(config);
            return true;
        default:
            LOG_FILE("unknown wan_mode %d\n", mode);
            return false;
    }
}

}  // namespace

std::string dhcp6s_conf(const settings& s) {
    std::string out;
    if (s.dns) out += "option domain-name-servers " + *s.dns + ";\n";
    for (const std::string& a : s.sip) out += "option sip-server-address " + a + ";\n";
    for (const std::string& a : s.ntp) out += "option ntp-servers " + a + ";\n";
    // The interface block refers to pool1 by name, so it is written only together with the pool's
    // definition.
    if (s.stateful && s.pool) {
        out += "interface " + s.lan_ifname + " {\n";
        out += "\tallow rapid-commit;\n";
        out += "\taddress-pool pool1 3600;\n";
        out += "};\n";
        out +=
            "pool pool1 { prefix " + s.pool->prefix + "/" + std::to_string(s.pool->plen) + " infinity; };\n";
    }
    return out;
}

}  // namespace dhcp6s

int start_dhcp6s(const ip6_config& config) {
    // Killing first means that a start which returns early leaves no server running on old data.
    SYSTEM("/usr/bin/killall -9 dhcp6s");
    const int mode = ip6_effective_mode(config);
    if (config.wan_mode == IP6_AUTO && mode <= 0) {
        LOG_FILE("unknown auto wan_mode\n");
        return -1;
    }
    // These modes wait for a delegated prefix even when the LAN is stateless; IP6_STATELESS goes
    // on without one.
    if ((mode == IP6_DHCP || mode == IP6_PPPOE) && !get_pd()) {
        LOG_FILE("ipv6 wan isn't up, get pd fail\n");
        return -1;
    }
    if (mode == IP6_BRIDGE) {
        LOG_FILE("bridge mode does not support dhcp6s.\n");
        return 0;
    }
    dhcp6s::settings s;
    s.lan_ifname = config.lan_ifname;
    if (auto ll = get_if_linklocal(config.lan_ifname)) s.dns = ll->text;
    s.sip = dhcp6s::server_list("/var/ip6sip");
    s.ntp = dhcp6s::server_list("/var/ip6ntp");
    s.stateful = config.lan_mode == 1;
    // A stateless LAN needs no pool, so pool_prefix is not called and any mode passes as known.
    const bool known_mode = !s.stateful || dhcp6s::pool_prefix(config, mode, s.pool);
    const std::string text = dhcp6s::dhcp6s_conf(s);
    if (!sys::replace_file(dhcp6s::kConf, text)) {
        LOG_FILE("failed to create dhcp6s.conf.\n");
        return -1;
    }
    // Tested after the write, so the file then holds the options without a pool.
    if (!known_mode) return -1;
    // Without the LAN's link-local address (IPv6 still off on it), servers or a pool the server has
    // nothing to give; the next start of the LAN side brings it up on a whole file.
    if (text.empty()) {
        LOG_FILE("dhcp6s.conf has nothing to serve, dhcp6s not started.\n");
        return -1;
    }
    // Reached only when the server is about to be launched; the early returns leave the switch
    // alone.
    reset_lan_switch();
    SYSTEM("/usr/sbin/dhcp6s -c %s %s", dhcp6s::kConf, config.lan_ifname.c_str());
    return 0;
}

int stop_dhcp6s() {
    SYSTEM("/usr/bin/killall -9 dhcp6s");
    return 0;
}
