/*
 * Turns the parsed settings, the WAN's IPv4 address and the LAN's hardware address into a complete
 * plan of addresses, and runs commands only once that plan stands, so a refused start changes
 * nothing. A start then puts the derived address on the LAN, builds the sit tunnel and its route,
 * leaves an undo file and writes two fixed resolvers to /var/ip6dns. The matching stop runs the
 * undo file and removes the tunnel, without needing the configuration.
 */
#include "svcmux/ipv6/tunnel6.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"
#include "svcmux/ipv6/undo6.h"
#include "svcmux/netutil.h"

namespace tunnel6 {
namespace {

using interface_id = std::array<uint8_t, 8>;

// Each undo file holds the command that takes the LAN address off again. That address depends on
// the WAN address at the start, which may have changed by the stop, so it is stored and not worked
// out anew.
constexpr const char* k6rdUndo = "/tmp/ip6_stop_6rd";
constexpr const char* k6to4Undo = "/tmp/ip6_stop_6to4";

std::string compressed(const ip6_bytes& bytes) {
    char buf[INET6_ADDRSTRLEN] = "";
    inet_ntop(AF_INET6, bytes.data(), buf, sizeof buf);
    return buf;
}

// The WAN's IPv4 address as the key wan_ifname names it: the interface that carries WAN 1's address
// (ppp1 over PPPoE), not the layer-2 device.
std::optional<uint32_t> wan_ipv4() {
    return ipv4_value(getIPAddress(store::cfg("wan_ifname")).value_or(""));
}

// The configured identifier, else the modified EUI-64 identifier of the interface's hardware address.
std::optional<interface_id> identifier(const ip6_config& config,
                                       const std::optional<std::array<uint8_t, 6>>& mac) {
    // The result is empty only when no identifier is configured and mac is empty; both callers
    // rule that out before they dereference it.
    if (config.custom_ifid_enable != 0) return config.ifid;
    if (!mac) return std::nullopt;
    return ipv6_gen_eui64_addr(*mac);
}

// The first command truncates the file and the second appends, so their order matters.
void fixed_resolvers() {
    SYSTEM("/bin/echo %s > %s", "2001:470:20::2", "/var/ip6dns");
    SYSTEM("/bin/echo %s >> %s", "2620:0:ccd::2", "/var/ip6dns");
}

// ---- 6rd -------------------------------------------------------------------------------------------

struct rd_plan {
    int prefix_len = 0;     // P
    int mask_len = 0;       // M
    int delegated_len = 0;  // D
    std::string wan;
    std::string relay;
    std::string relay_prefix;
    std::string prefix;
    std::string delegated;  // T
    std::string lan;        // L
};

// Bit 0 is the top bit of the first byte: i = 35 is mask 0x10 in byte 4. i must stay within 0 to
// 127.
void set_bit(ip6_bytes& a, int i, bool on) {
    const auto mask = static_cast<uint8_t>(0x80 >> (i % 8));
    if (on)
        a[i / 8] |= mask;
    else
        a[i / 8] &= static_cast<uint8_t>(~mask);
}

// The delegated prefix T and the LAN address L, bit by bit from the 6rd prefix: the WAN address
// without its first M bits, zero subnet bits up to bit 64, the identifier. The prefix's own bits after
// P stay as configured, OR-ed with what is placed over them.
void place_bits(rd_plan& plan, const ip6_6rd_config& rd, uint32_t wan, const interface_id& id) {
    const int p = plan.prefix_len, m = plan.mask_len, d = plan.delegated_len;
    const int s = d < 64 ? 64 - d : 0;
    ip6_bytes a = rd.ip6_6rdPrefix;
    // Needed when M is 32: D then equals P, the loop places no WAN bit, and T stays the configured
    // prefix.
    plan.delegated = compressed(a);
    for (int i = p; i < 128; ++i) {
        if (i < d) {
            if ((wan >> (31 - m - (i - p))) & 1u) set_bit(a, i, true);
            if (i == d - 1) plan.delegated = compressed(a);
        } else if (i < d + s) {
            // The one place where configured bits are cleared and not OR-ed; with D 56 these are
            // bits 56 to 63.
            set_bit(a, i, false);
        } else {
            const int j = i - (d + s);
            if (id[j / 8] & (1u << (7 - i % 8))) set_bit(a, i, true);
        }
    }
    plan.lan = compressed(a);
}

// The border relay, or none: the record may name no relay, or one whose text did not parse.
std::optional<uint32_t> border_relay(const ip6_6rd_config& rd) {
    // Only the first relay is used. The empty test has to come first, since front() on an empty
    // list is undefined.
    if (rd.ip6_6rdBRIP4Addr.empty() || rd.ip6_6rdBRIP4Addr.front() == 0) return std::nullopt;
    return ntohl(rd.ip6_6rdBRIP4Addr.front());
}

std::optional<rd_plan> plan_6rd(const ip6_config& config) {
    const std::optional<uint32_t> relay = border_relay(config.rd);
    if (!relay) {
        LOG_FILE("no usable 6rd border relay\n");
        return std::nullopt;
    }
    // D works out as P + 32 - M, such as 56 for P 32 and M 8. An M above 32 must be ruled out by
    // here, because the relay prefix shift below would get a negative count.
    const std::optional<int> delegated_len = ip6_6rd_delegated_len(config.rd);
    if (!delegated_len) return std::nullopt;
    rd_plan plan;
    plan.prefix_len = config.rd.ip6_6rdPrefixLen;
    plan.mask_len = config.rd.ip4_MaskLen;
    plan.delegated_len = *delegated_len;
    const std::optional<uint32_t> wan = wan_ipv4();
    if (!wan) {
        LOG_FILE("no wan ip address\n");
        return std::nullopt;
    }
    // Required even when an identifier is configured, unlike in plan_6to4.
    const std::optional<std::array<uint8_t, 6>> mac = ip6_get_hwid(config.lan_ifname);
    if (!mac) {
        LOG_FILE("failed to get %s's hardware address.\n", config.lan_ifname.c_str());
        return std::nullopt;
    }
    plan.wan = format_ipv4(*wan);
    plan.relay = format_ipv4(*relay);
    plan.relay_prefix = format_ipv4(plan.mask_len == 0 ? 0 : *relay & (0xFFFFFFFFu << (32 - plan.mask_len)));
    plan.prefix = compressed(config.rd.ip6_6rdPrefix);
    place_bits(plan, config.rd, *wan, *identifier(config, mac));
    return plan;
}

// ---- 6to4 ------------------------------------------------------------------------------------------

struct sixto4_plan {
    std::string relay;
    uint32_t wan = 0;
    std::string lan;       // the LAN address with its length
    std::string lan_ipv4;  // may be empty
};

std::string sixto4_lan_address(uint32_t w, const interface_id& id) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "2002:%02X%02X:%02X%02X:E472:%02X%02X:%02X%02X:%02X%02X:%02X%02X/64",
                  w >> 24, (w >> 16) & 0xff, (w >> 8) & 0xff, w & 0xff, id[0], id[1], id[2], id[3], id[4],
                  id[5], id[6], id[7]);
    return buf;
}

// The bridge's own address, else the configured one; a configured text that is no address is left out.
std::string lan_ipv4(const ip6_config& config) {
    // An empty result does not stop the start; the address command then holds ::/96 with no IPv4
    // part.
    if (auto address = getIPAddress(config.lan_ifname)) return *address;
    const std::string configured = store::cfg("lan_ipaddr");
    if (configured.empty()) return "";
    if (auto checked = check_ipv4(configured)) return *checked;
    LOG_FILE("lan_ipaddr <%s> refused\n", visible(configured).c_str());
    return "";
}

std::optional<sixto4_plan> plan_6to4(const ip6_config& config) {
    sixto4_plan plan;
    // A custom relay that is switched on but empty is refused below, not replaced by the default.
    const std::string relay = config.custom_relay_router != 0 ? config.relay_router : "192.88.99.1";
    const std::optional<std::string> checked_relay = check_ipv4(relay);
    if (!checked_relay) {
        LOG_FILE("invalid relay_router <%s>\n", visible(relay).c_str());
        return std::nullopt;
    }
    plan.relay = *checked_relay;
    const std::optional<uint32_t> wan = wan_ipv4();
    if (!wan) {
        LOG_FILE("invalid wan_ipaddr <%s>\n", "null");
        return std::nullopt;
    }
    plan.wan = *wan;
    std::optional<std::array<uint8_t, 6>> mac;
    // Looked up only when needed, so a bridge without a hardware address can still start with a
    // configured identifier.
    if (config.custom_ifid_enable == 0) {
        mac = ip6_get_hwid(config.lan_ifname);
        if (!mac) {
            LOG_FILE("failed to get %s's hardware address.\n", config.lan_ifname.c_str());
            return std::nullopt;
        }
        LOG_FILE("use EUI-64\n");
    }
    plan.lan = sixto4_lan_address(*wan, *identifier(config, mac));
    plan.lan_ipv4 = lan_ipv4(config);
    return plan;
}

}  // namespace
}  // namespace tunnel6

int start_6rd(const ip6_config& config) {
    const std::optional<tunnel6::rd_plan> plan = tunnel6::plan_6rd(config);
    if (!plan) return -1;
    const char* lan = config.lan_ifname.c_str();
    SYSTEM("/sbin/ifconfig %s add %s/%d", lan, plan->lan.c_str(), plan->delegated_len);
    SYSTEM("/sbin/Ip tunnel add tun6rd mode sit local %s ttl 255", plan->wan.c_str());
    if (plan->mask_len == 0)
        SYSTEM("/sbin/Ip tunnel 6rd dev tun6rd 6rd-prefix %s/%d", plan->prefix.c_str(), plan->prefix_len);
    else
        SYSTEM("/sbin/Ip tunnel 6rd dev tun6rd 6rd-prefix %s/%d 6rd-relay_prefix %s/%d", plan->prefix.c_str(),
               plan->prefix_len, plan->relay_prefix.c_str(), plan->mask_len);
    // The 1 is appended to the text of T: 2001:db8:c000:201:: becomes 2001:db8:c000:201::1. The
    // length is P, not D, which makes the whole 6rd prefix on-link through the tunnel.
    SYSTEM("/sbin/Ip -6 addr add %s1/%d dev tun6rd", plan->delegated.c_str(), plan->prefix_len);
    SYSTEM("/sbin/Ip link set dev tun6rd up ");
    SYSTEM("/sbin/Ip -6 route add ::/0 via ::%s dev tun6rd metric 1", plan->relay.c_str());
    ipv6::write_undo_file(tunnel6::k6rdUndo, {ipv6::undo_line("/sbin/ifconfig %s del %s/%d", lan,
                                                              plan->lan.c_str(), plan->delegated_len)});
    tunnel6::fixed_resolvers();
    return 0;
}

// Works without a start too: with no undo file just the three tunnel commands run. /var/ip6dns is
// left as it is.
int stop_6rd() {
    ipv6::run_undo_file(tunnel6::k6rdUndo);
    SYSTEM("/sbin/Ip -6 route flush dev tun6rd");
    SYSTEM("/sbin/Ip link set dev tun6rd down");
    SYSTEM("/sbin/Ip tunnel del tun6rd");
    return 0;
}

int start_6to4(const ip6_config& config) {
    const std::optional<tunnel6::sixto4_plan> plan = tunnel6::plan_6to4(config);
    if (!plan) return -1;
    const uint32_t w = plan->wan;
    SYSTEM("/sbin/ifconfig %s add %s", config.lan_ifname.c_str(), plan->lan.c_str());
    SYSTEM("/sbin/ip tunnel add tun6to4 mode sit ttl 255 remote any local %s", format_ipv4(w).c_str());
    SYSTEM("/sbin/ip tunnel 6rd dev tun6to4 6rd-prefix 2002::/16");
    SYSTEM("/sbin/ip link set dev tun6to4 up ");
    SYSTEM("/sbin/ip -6 addr add 2002:%02X%02X:%02X%02X::1/48 dev tun6to4", w >> 24, (w >> 16) & 0xff,
           (w >> 8) & 0xff, w & 0xff);
    // The /96 covers the relay written as ::a.b.c.d, so the gateway of the route below is on-link;
    // the address therefore comes before the route.
    SYSTEM("/sbin/ip -6 addr add ::127.0.0.1/96 dev tun6to4");
    SYSTEM("/sbin/ip -6 addr add ::%s/96 dev tun6to4", plan->lan_ipv4.c_str());
    SYSTEM("/sbin/ip -6 route add 2000::/3 via ::%s dev tun6to4 metric 1", plan->relay.c_str());
    ipv6::write_undo_file(
        tunnel6::k6to4Undo,
        {ipv6::undo_line("/sbin/ifconfig %s del %s", config.lan_ifname.c_str(), plan->lan.c_str())});
    tunnel6::fixed_resolvers();
    return 0;
}

int stop_6to4() {
    ipv6::run_undo_file(tunnel6::k6to4Undo);
    SYSTEM("/sbin/ip -6 route flush dev tun6to4");
    SYSTEM("/sbin/ip link set dev tun6to4 down");
    SYSTEM("/sbin/ip tunnel del tun6to4");
    return 0;
}

// The first character covers both 6rd and 6to4; an empty or other mode runs nothing.
int start_6to4_rc() {
    if (store::cfg("ip6_mode").starts_with('6')) SYSTEM("/bin/rc ipv6 restart");
    return 0;
}

int stop_6to4_rc() {
    if (store::cfg("ip6_mode").starts_with('6')) SYSTEM("/bin/rc ipv6 stop");
    return 0;
}
