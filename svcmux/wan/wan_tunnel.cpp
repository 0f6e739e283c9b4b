/*
 * Prepares the intranet side beneath a PPTP or L2TP tunnel and settles how the tunnel server is
 * reached. start_tunnel_intranet either applies a fixed address and starts the tunnel itself, or
 * starts a DHCP client with the script named by the tunnel kind. For the server, checked_server
 * judges the configured text, then server_address resolves it, tests the address and adds a host
 * route. The fixed path leaves its gateway in /tmp/gateway, where add_routetohost looks when it is
 * given none, so the intranet side has to come first.
 */
#include "svcmux/wan/wan_tunnel.h"

#include <bit>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/resolver.h"
#include "common/sys/sys.h"
#include "common/text.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "svcmux/netutil.h"
#include "svcmux/wan/wan_ppp.h"

using wan::str;

namespace {

constexpr const char* kGatewayFile = "/tmp/gateway";
// The longest a DNS name can be in its text form.
constexpr size_t kMaxHostName = 253;
// A tunnel server's name may hold a WAN start no longer than its other waits do.
constexpr int kServerLookupMs = 4000;

std::string dotted(uint32_t value) {
    return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 255) + "." +
           std::to_string((value >> 8) & 255) + "." + std::to_string(value & 255);
}

struct fixed_intranet {
    std::string ifname;
    std::string address;
    std::string mask;
    std::string gateway;
    std::string network;
    int prefix = 0;
};

// Reads all four settings before judging them, so that one message can show them together. The
// interface key is common to both tunnel kinds; the other three begin with the kind's prefix.
std::optional<fixed_intranet> checked_intranet(int n, const wan::tunnel_kind& kind) {
    const std::string prefix = kind.key_prefix;
    const std::string configured = store::cfg("wan_l2_ifname");
    const std::string fixed = store::cfg(prefix + "fix_ip");
    const std::string mask_text = store::cfg(prefix + "subnet_mask");
    const std::string gateway_text = store::cfg(prefix + "gateway");
    const std::optional<std::string> ifname = check_ifname(configured);
    const std::optional<std::string> address = check_ipv4(fixed);
    const std::optional<uint32_t> mask = netmask_value(mask_text);
    const std::optional<uint32_t> gateway = ipv4_value(gateway_text);
    if (!ifname || !address || !mask || !gateway) {
        LOG_FUNC(
            "wan%d: %s intranet interface \"%s\", address \"%s\", mask \"%s\" or gateway \"%s\" refused\n", n,
            kind.name, visible(configured).c_str(), visible(fixed).c_str(), visible(mask_text).c_str(),
            visible(gateway_text).c_str());
        return std::nullopt;
    }
    return fixed_intranet{
        *ifname, *address, dotted(*mask), dotted(*gateway), dotted(*gateway & *mask), std::popcount(*mask)};
}

// The intranet network reached through table 30, with the fixed address as the source of what leaves
// for it; both are rebuilt at every start.
void start_fixed_intranet(const fixed_intranet& in) {
    const int table = wan::kIntranetTable;
    // The address comes first, because the kernel accepts a route through the gateway only once
    // the interface can reach it.
    SYSTEM("/sbin/ifconfig %s %s netmask %s", in.ifname.c_str(), in.address.c_str(), in.mask.c_str());
    SYSTEM("/sbin/route del default");
    // The gateway goes to its file directly, never through a shell redirect.
    sys::replace_file(kGatewayFile, in.gateway + "\n");
    // Entries of an earlier start are removed first, since a rule for a former network would
    // otherwise stay beside the new one. On a first start there is nothing to delete, and the
    // failure is ignored.
    SYSTEM("ip route del table %d", table);
    SYSTEM("ip rule del table %d", table);
    // Without a destination this is the table's default route; the rule below sends only packets
    // for the intranet network to it.
    SYSTEM("ip route add table %d via %s dev %s", table, in.gateway.c_str(), in.ifname.c_str());
    SYSTEM("ip rule add to %s/%d table %d", in.network.c_str(), in.prefix, table);
    // Creating the chain fails when it already exists, so the flush is what guarantees an empty
    // one. Deleting the jump before inserting it keeps repeated starts from stacking up jumps in
    // POSTROUTING.
    SYSTEM("iptables -t nat -N PPP_INTRANET");
    SYSTEM("iptables -t nat -F PPP_INTRANET");
    SYSTEM("iptables -t nat -D POSTROUTING -j PPP_INTRANET");
    SYSTEM("iptables -t nat -I POSTROUTING -j PPP_INTRANET");
    SYSTEM("iptables -t nat -I PPP_INTRANET -d %s/%d -o %s -j SNAT --to %s", in.network.c_str(), in.prefix,
           in.ifname.c_str(), in.address.c_str());
}

// A missing or unreadable address is passed over silently, as an interface may have none at the
// moment.
void add_own(std::vector<uint32_t>& own, const std::optional<std::string>& text) {
    if (!text) return;
    if (const std::optional<uint32_t> value = ipv4_value(*text)) own.push_back(*value);
}

wan::local_addresses local_addresses_now(const wanParams& wpar) {
    wan::local_addresses local;
    const int groups = ifgmap_get_if_num(IFGMAP_LAN_GROUP);
    for (int g = 1; g <= groups; ++g) {
        const std::optional<uint32_t> address = ipv4_value(get_lan_ipaddr(g));
        const std::optional<uint32_t> mask = netmask_value(get_lan_netmask(g));
        // A LAN group without a usable mask adds no network, but its address still counts as the
        // router's own.
        if (address && mask) local.lan_networks.push_back({g, *address, *mask});
        if (address) local.own.push_back(*address);
    }
    if (const std::optional<std::string> intranet = check_ifname(store::cfg("wan_l2_ifname")))
        add_own(local.own, sys::interfaces().address(*intranet));
    // The configured fixed address counts even while the interface does not carry it.
    add_own(local.own, std::string(str(wpar.L3.pptp.Fixip)));
    return local;
}

}  // namespace

int read_gateway_file(std::string& gateway) {
    const std::optional<std::string> text = sys::read_file(kGatewayFile);
    if (!text) return -1;
    // Without a line feed, find returns the largest size_t, so the minimum falls to 255 and substr
    // stops at the end of a shorter text.
    const std::string word = text::first_word(text->substr(0, std::min(text->find('\n'), size_t{255})));
    const std::optional<std::string> address = check_ipv4(word);
    if (!address) return -1;
    // Assigned only on success; a failed read leaves the caller's text as it was.
    gateway = *address;
    return 0;
}

void add_routetohost(const std::string& ifname, const std::string& gateway, const std::string& host) {
    LOG_DEBUG("enter\n");
    LOG_DEBUG("hostip: %s\n", visible(host).c_str());
    const std::optional<std::string> device = check_ifname(ifname);
    // The mask is the one the interface has now, so an interface that is not yet configured gets
    // no route, and nothing is reported to the caller.
    const std::optional<std::string> mask_text = device ? sys::interfaces().netmask(*device) : std::nullopt;
    const std::optional<uint32_t> mask = mask_text ? ipv4_value(*mask_text) : std::nullopt;
    const std::optional<uint32_t> host_value = ipv4_value(host);
    if (!mask || !host_value) return;
    std::string via = gateway;
    if (via.empty() && read_gateway_file(via) != 0) return;
    const std::optional<uint32_t> via_value = ipv4_value(via);
    if (!via_value) return;
    LOG_DEBUG("ifname:%s,host:%s,gw:%s,netmask:%s\n", device->c_str(), host.c_str(), via.c_str(),
              mask_text->c_str());
    if (((*host_value ^ *via_value) & *mask) == 0) return;
    SYSTEM("ip route add to %s via %s dev %s", host.c_str(), dotted(*via_value).c_str(), device->c_str());
}

namespace wan {

std::string quoted_option_value(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        // The backslash is escaped as well, or a value ending in one would swallow the closing
        // quote. The text a"b becomes "a\"b".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::optional<std::string> checked_server(int n, const char* kind, const std::string& server) {
    if (const std::optional<std::string> address = check_ipv4(server)) return address;
    // A leading hyphen is ruled out separately, because the character set allows hyphens and such
    // a word could be read as an option.
    const bool host_name =
        !server.empty() && server.size() <= kMaxHostName && server.front() != '-' &&
        server.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") ==
            std::string::npos;
    if (host_name) return server;
    LOG_FUNC("wan%d: %s server \"%s\" refused\n", n, kind, visible(server).c_str());
    return std::nullopt;
}

std::optional<std::string> server_refusal(uint32_t address, const local_addresses& local) {
    if ((address >> 24) == 127) return "a loopback address";
    if ((address >> 24) == 0) return "an unspecified address";
    if (address == 0xffffffffu) return "the broadcast address";
    if ((address >> 28) == 0xe) return "a multicast address";
    // Tested before the networks, so a LAN group's own address gets this more exact reason
    // although it also lies inside that group's network.
    for (uint32_t own : local.own)
        if (own == address) return "an address of the router's own";
    for (const local_addresses::network& lan : local.lan_networks)
        if (((address ^ lan.address) & lan.mask) == 0)
            return "inside LAN group " + std::to_string(lan.group) + "'s network";
    return std::nullopt;
}

std::optional<std::string> server_address(const wanParams& wpar, const char* kind,
                                          const std::string& server) {
    const std::optional<std::string> address = sys::resolver().ipv4(server, kServerLookupMs);
    if (!address) return server;
    const std::optional<uint32_t> value = ipv4_value(*address);
    if (!value) return std::nullopt;
    // The local addresses are gathered anew for each call, so the test follows the LAN settings of
    // the moment.
    if (const std::optional<std::string> refusal = server_refusal(*value, local_addresses_now(wpar))) {
        LOG_FUNC("wan%d: %s server \"%s\" at %s refused: %s\n", wpar.idWan, kind, visible(server).c_str(),
                 address->c_str(), refusal->c_str());
        return std::nullopt;
    }
    add_routetohost(store::cfg("wan_l2_ifname"), str(wpar.L3.pptp.Gw_ip), *address);
    // Returning the address instead of the name makes the tunnel use the very server the route was
    // added for, even if a later lookup would answer differently.
    return *address;
}

// Returns 0 on each path, also after a refusal, and does not pass on the result of start_tunnel; a
// caller cannot tell from it whether a tunnel is coming up.
int start_tunnel_intranet(wanParams& wpar, const tunnel_kind& kind) {
    const int n = wpar.idWan;
    if (str(wpar.L3.pptp.Fixip)[0] != '\0') {
        const std::optional<fixed_intranet> intranet = checked_intranet(n, kind);
        // Refused before the first command has run, so the interface, routes and NAT rules stay as
        // they were.
        if (!intranet) return 0;
        start_fixed_intranet(*intranet);
        kind.start_tunnel(wpar);
        return 0;
    }
    const std::string configured = store::cfg("wan_l2_ifname");
    const std::optional<std::string> ifname = check_ifname(configured);
    if (!ifname) {
        LOG_FUNC("wan%d: %s intranet interface \"%s\" refused\n", n, kind.name, visible(configured).c_str());
        return 0;
    }
    // The client is found by its per-WAN process name, udhcpc_2 for WAN 2, so other WANs keep
    // theirs.
    if (kind.restart_dhcp) SYSTEM("/usr/bin/killall udhcpc_%d", n);
    start_intranet_dhcp(n, *ifname, kind.dhcp_script, 5);
    return 0;
}

}  // namespace wan
