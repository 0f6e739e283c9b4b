/*
 * Builds one ip6_config from the store's keys and from two files under /tmp. ip6_config_parser
 * resets the record, lets mode_of choose the WAN mode, which may also load the 6rd parameters,
 * then fills the other fields and ends with a dump. A shared PPPoE session is also written back to
 * the store, so parsing is not purely a read. with_ip6_config wraps the parse, one operation and
 * the release.
 */
#include "svcmux/ip6_config_reader.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/sys/sys.h"
#include "common/text.h"
#include "platform/store/store.h"

namespace ip6 {

// A missing file gives an empty string. Without a newline find() returns npos, so min() falls back
// to `most`.
std::string first_line(std::string_view device_path, size_t most) {
    const std::string text = sys::read_file(device_path).value_or("");
    return text.substr(0, std::min(text.find('\n'), most));
}

namespace {

// A text field of fixed width: at most width - 1 characters.
std::string fixed(std::string_view text, size_t width) {
    return std::string(text.substr(0, width - 1));
}

// Decides by the first one or two characters, except for the 's' modes, which are compared in
// full. It can also fill config.rd, so config has to be reset before this call and not after it.
// An empty or unknown value is logged and gives IP6_DISABLED.
unsigned mode_of(std::string_view value, ip6_config& config) {
    const char first = value.empty() ? '\0' : value[0];
    const char second = value.size() > 1 ? value[1] : '\0';
    switch (first) {
        case '6':
            if (second == 't') return IP6_6TO4;
            if (second == 'r') {
                ip6_6rd_config_parser(&config.rd);
                return IP6_6RD;
            }
            return IP6_DISABLED;
        case 'a':
            // The mode stays IP6_AUTO; a detected 6rd only adds its parameters.
            if (ip6_get_auto_mode() == IP6_6RD) ip6_6rd_config_parser(&config.rd);
            return IP6_AUTO;
        case 'b':
            return IP6_BRIDGE;
        case 'd':
            return second == 'i' ? IP6_DISABLED : IP6_DHCP;
        case 'p':
            return IP6_PPPOE;
        case 's':
            if (value == "static") return IP6_STATIC;
            if (value == "stateless") return IP6_STATELESS;
            return IP6_DISABLED;
        default:
            LOG_FILE("unknown ip6_mode <%s>\n", visible(value).c_str());
            return IP6_DISABLED;
    }
}

// Empty unless `enabled` is exactly 1. The comparison is by text, so it is this spelling of the
// all-zero address that counts as no server.
std::string fixed_dns_server(const char* key, unsigned enabled) {
    const std::string value = fixed(store::cfg(key), 64);
    return enabled == 1 && value != "0:0:0:0:0:0:0:0" ? value : "";
}

// The IPv4 PPPoE session carries IPv6 too: its name, service and password become the IPv6 ones.
void take_shared_session(ip6_config& config) {
    config.wan_ppp_ifname = "ppp1";
    config.pppoe_service = store::cfg("pppoe_service");
    config.pppoe_username = store::cfg("pppoe_username");
    config.pppoe_passwd = store::cfg("pppoe_password");
    // Written back so that later reads of the ip6_pppoe_* keys find the values of the shared
    // session.
    store::cfg_set("ip6_pppoe_service", config.pppoe_service);
    store::cfg_set("ip6_pppoe_username", config.pppoe_username);
    store::cfg_set("ip6_pppoe_passwd", config.pppoe_passwd);
}

void dump_text(const char* name, std::string_view value) {
    LOG_FILE("%s = <%s>\n", name, visible(value).c_str());
}

void dump_number(const char* name, long value) {
    LOG_FILE("%s = %ld\n", name, value);
}

std::string ipv4_text(uint32_t network_order) {
    char buf[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &network_order, buf, sizeof buf);
    return buf;
}

std::string ipv6_text(const ip6_bytes& bytes) {
    char buf[INET6_ADDRSTRLEN] = "";
    inet_ntop(AF_INET6, bytes.data(), buf, sizeof buf);
    return buf;
}

void dump_6rd(const ip6_6rd_config& rd) {
    dump_number("ip4_MaskLen", rd.ip4_MaskLen);
    dump_number("ip6_6rdPrefixLen", rd.ip6_6rdPrefixLen);
    dump_text("ip6_6rdPrefix", ipv6_text(rd.ip6_6rdPrefix));
    if (rd.ip6_6rdBRIP4Addr.empty()) LOG_FILE("No ip6_6rdBRIP4Addr.\n");
    for (uint32_t relay : rd.ip6_6rdBRIP4Addr) dump_text("ip6_6rdBRIP4Addr", ipv4_text(relay));
    dump_number("ip6_6rdValid", rd.ip6_6rdValid);
}

// ---- 6rd parameters ------------------------------------------------------------------------------------

void add_relay(ip6_6rd_config& rd, std::string_view text) {
    if (auto value = ipv4_value(text); value && *value != 0) rd.ip6_6rdBRIP4Addr.push_back(htonl(*value));
}

void parse_6rd_prefix(ip6_6rd_config& rd, std::string_view text) {
    if (auto checked = check_ipv6(text)) inet_pton(AF_INET6, checked->c_str(), rd.ip6_6rdPrefix.data());
}

// The first word after the '=', at most `most` characters.
std::string value_word(std::string_view line, size_t most) {
    // parse_6rd_line has already made sure of an '='. Without one, eq + 1 would wrap to 0 and the
    // line's first word would be returned.
    const size_t eq = line.find('=');
    return text::first_word(line.substr(eq + 1)).substr(0, most);
}

// A name is found anywhere in the line, and the order of the tests matters: "6rdPrefixLen"
// contains "6rdPrefix", so the longer name comes first or a length would be parsed as an address.
// For parameters from the file, the relay line is what sets ip6_6rdValid.
void parse_6rd_line(ip6_6rd_config& rd, std::string_view line) {
    if (line.find('=') == std::string_view::npos) return;
    if (line.find("IPv4MaskLen") != std::string_view::npos) {
        rd.ip4_MaskLen = static_cast<uint8_t>(store::to_int(value_word(line, 15)));
    } else if (line.find("6rdPrefixLen") != std::string_view::npos) {
        rd.ip6_6rdPrefixLen = static_cast<uint8_t>(store::to_int(value_word(line, 15)));
    } else if (line.find("6rdPrefix") != std::string_view::npos) {
        parse_6rd_prefix(rd, value_word(line, 63));
    } else if (line.find("6rdBRIPv4Address") != std::string_view::npos) {
        add_relay(rd, value_word(line, 19));
        rd.ip6_6rdValid = 1;
    }
}

}  // namespace
}  // namespace ip6

// Custom settings in the store win over the file and are marked valid at once. The result is 0
// only when they are off and the file cannot be read, and *rd is then freshly reset. mode_of
// ignores the result.
int ip6_6rd_config_parser(ip6_6rd_config* rd) {
    *rd = ip6_6rd_config{};
    if (store::cfg_first_is_1("ip6_custom_6rd")) {
        rd->ip6_6rdValid = 1;
        rd->ip4_MaskLen = static_cast<uint8_t>(store::to_int(store::cfg("ip6_custom_6rd_ip4masklen")));
        rd->ip6_6rdPrefixLen = static_cast<uint8_t>(store::to_int(store::cfg("ip6_custom_6rd_wan_plen")));
        ip6::parse_6rd_prefix(*rd, store::cfg("ip6_custom_6rd_wan_ipaddr"));
        ip6::add_relay(*rd, store::cfg("ip6_custom_6rd_wan_BRipaddr"));
        return 1;
    }
    const std::optional<std::string> text = sys::read_file("/tmp/ip6_6rd_ce.conf");
    if (!text) return 0;
    for (const std::string& line : text::lines(*text)) ip6::parse_6rd_line(*rd, line.substr(0, 511));
    return 1;
}

int ip6_config_parser(ip6_config* config) {
    *config = ip6_config{};
    config->wan_l2_ifname = store::cfg("wan_l2_ifname");
    config->wan_ifname = config->wan_l2_ifname;
    config->lan_ifname = "group1";
    config->wan_mode = ip6::mode_of(store::cfg("ip6_mode"), *config);
    config->lan_mode = store::cfg_first_is_1("ip6_lan_mode") ? 1 : 2;
    config->dhcp_account = store::cfg("ip6_dhcp_account");
    config->dhcp_domain = store::cfg("ip6_dhcp_domain");
    config->pppoe_username = store::cfg("ip6_pppoe_username");
    config->pppoe_passwd = store::cfg("ip6_pppoe_passwd");
    config->pppoe_service = store::cfg("ip6_pppoe_service");
    config->custom_relay_router = store::to_int(store::cfg("ip6_custom_6to4router"));
    config->relay_router = ip6::fixed(store::cfg("ip6_6to4router"), 16);
    config->fixed_wan_ipaddr = ip6::fixed(store::cfg("ip6_fix_wan_ipaddr"), 64);
    config->fixed_gw_ipaddr = ip6::fixed(store::cfg("ip6_fix_gw_ipaddr"), 64);
    config->fixed_wan_plen = store::to_int(store::cfg("ip6_fix_wan_plen"));
    config->fixed_dns1 = ip6::fixed(store::cfg("ip6_fix_dns1"), 64);
    config->fixed_dns2 = ip6::fixed(store::cfg("ip6_fix_dns2"), 64);
    config->fixed_lan_ipaddr = ip6::fixed(store::cfg("ip6_fix_lan_ipaddr"), 64);
    config->fixed_lan_plen = store::to_int(store::cfg("ip6_fix_lan_plen"));
    config->custom_ifid_enable = store::to_int(store::cfg("ip6_ifid_enable"));
    // The result is ignored: with fewer than four groups ifid stays as the reset left it.
    ip6_parse_ifid(config->ifid, store::cfg("ip6_ifid"));
    // Read only for PPPoE, so that a leftover one-session setting cannot bring in the shared
    // session under another mode.
    if (config->wan_mode == IP6_PPPOE) {
        config->ipv6ipv4ppp_one_session = store::to_int(store::cfg("ipv6ipv4ppp_one_session"));
        config->ipv6_ppp_stateless = store::to_int(store::cfg("ipv6_ppp_stateless"));
    }
    // Has to follow the ip6_pppoe_* reads above, whose values it replaces.
    if (config->ipv6ipv4ppp_one_session != 0) ip6::take_shared_session(*config);
    config->ipv6_dhcpc_no_na = store::cfg_first_is_1("ipv6_dhcpc_no_na") ? 1 : 0;
    // Settled before the two servers, because fixed_dns_server takes it as its switch. Values
    // other than 1 become 0.
    config->wan_use_fixed_dns = store::to_int(store::cfg("ip6_wan_use_fixed_dns")) == 1 ? 1 : 0;
    config->wan_use_fixed_dns_server1 =
        ip6::fixed_dns_server("ip6_wan_use_fixed_dns_server1", config->wan_use_fixed_dns);
    config->wan_use_fixed_dns_server2 =
        ip6::fixed_dns_server("ip6_wan_use_fixed_dns_server2", config->wan_use_fixed_dns);
    ip6_config_dump(config);
    return 0;
}

// Drops the contents by assigning a fresh record; the object itself stays the caller's and can be
// parsed into again. Null is logged and otherwise ignored.
void ip6_config_free(ip6_config* config) {
    if (config == nullptr) {
        LOG_FILE("conf null\n");
        return;
    }
    *config = ip6_config{};
}

// The marker file is looked for at each call, so the dump can be switched on or off while the
// process runs. The PPPoE password is not among the printed fields. config must not be null once
// the marker exists.
void ip6_config_dump(const ip6_config* config) {
    if (!sys::exists("/tmp/dump_ipv6_config")) {
        LOG_FILE("ignore dump ipv6 config\n");
        return;
    }
    using ip6::dump_number;
    using ip6::dump_text;
    dump_number("wan_mode", config->wan_mode);
    dump_number("lan_mode", config->lan_mode);
    dump_text("lan_ifname", config->lan_ifname);
    dump_text("wan_ifname", config->wan_ifname);
    dump_text("wan_l2_ifname", config->wan_l2_ifname);
    dump_text("dhcp_account", config->dhcp_account);
    dump_text("dhcp_domain", config->dhcp_domain);
    dump_text("pppoe_username", config->pppoe_username);
    dump_text("pppoe_service", config->pppoe_service);
    dump_number("custom_relay_router", config->custom_relay_router);
    dump_text("relay_router", config->relay_router);
    ip6::dump_6rd(config->rd);
    dump_text("fixed_wan_ipaddr", config->fixed_wan_ipaddr);
    dump_text("fixed_gw_ipaddr", config->fixed_gw_ipaddr);
    dump_number("fixed_wan_plen", config->fixed_wan_plen);
    dump_text("fixed_dns1", config->fixed_dns1);
    dump_text("fixed_dns2", config->fixed_dns2);
    dump_text("fixed_lan_ipaddr", config->fixed_lan_ipaddr);
    dump_number("fixed_lan_plen", config->fixed_lan_plen);
    dump_number("conf->wan_use_fixed_dns", config->wan_use_fixed_dns);
    dump_text("conf->wan_use_fixed_dns_server1", config->wan_use_fixed_dns_server1);
    dump_text("conf->wan_use_fixed_dns_server2", config->wan_use_fixed_dns_server2);
    dump_number("custom_ifid_enable", config->custom_ifid_enable);
    const auto& id = config->ifid;
    LOG_FILE("ifid = %02x%02x:%02x%02x:%02x%02x:%02x%02x\n", id[0], id[1], id[2], id[3], id[4], id[5], id[6],
             id[7]);
    dump_number("ipv6ipv4ppp_one_session", config->ipv6ipv4ppp_one_session);
    dump_text("wan_ppp_ifname", config->wan_ppp_ifname);
    dump_number("ipv6_ppp_stateless", config->ipv6_ppp_stateless);
    dump_number("ipv6_dhcpc_no_na", config->ipv6_dhcpc_no_na);
}

// config lives only for this call, so `operation` must not keep references into it. The parser's
// result is not tested because it is 0 on each path.
int with_ip6_config(int (*operation)(const ip6_config&)) {
    ip6_config config;
    ip6_config_parser(&config);
    const int result = operation(config);
    ip6_config_free(&config);
    return result;
}

// Reads four hex groups, high byte first: "12:0:0:abcd" gives 00 12 00 00 00 00 ab cd. The bytes
// go into a local array first, so with fewer than four groups the result is -1 and ifid is
// untouched. Text after the fourth group is ignored.
int ip6_parse_ifid(std::array<uint8_t, 8>& ifid, std::string_view text) {
    std::array<uint8_t, 8> parsed{};
    size_t groups = 0;
    while (groups < 4 && !text.empty()) {
        const size_t colon = text.find(':');
        // Copied because strtoul needs a terminated string, which a piece of a string_view is not.
        const std::string group(text.substr(0, colon));
        text = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
        // Empty groups are skipped and do not count as zero: "::1:2:3:4" gives the groups 1, 2, 3
        // and 4.
        if (group.empty()) continue;
        const unsigned long value = std::strtoul(group.c_str(), nullptr, 16);
        parsed[2 * groups] = static_cast<uint8_t>(value >> 8);
        parsed[2 * groups + 1] = static_cast<uint8_t>(value);
        ++groups;
    }
    if (groups < 4) return -1;
    ifid = parsed;
    return 0;
}

// Maps the first word of the file's first line to a mode, or to -1 when there is no word or its
// first letter is unknown. The fallbacks differ from mode_of: a 'd' word is disabled here unless
// 'h' follows, but DHCP there unless 'i' follows; a '6' word without 'r' is 6to4 here, while
// mode_of insists on 't'.
int ip6_get_auto_mode() {
    const std::string word = text::first_word(ip6::first_line("/tmp/ipv6_wizard.out", 4096)).substr(0, 79);
    if (word.empty()) return -1;
    const char second = word.size() > 1 ? word[1] : '\0';
    switch (word[0]) {
        case 'b':
            return IP6_BRIDGE;
        case 'd':
            return second == 'h' ? IP6_DHCP : IP6_DISABLED;
        case '6':
            return second == 'r' ? IP6_6RD : IP6_6TO4;
        default:
            return -1;
    }
}
