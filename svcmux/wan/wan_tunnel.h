// What the PPTP and L2TP connections share: the intranet side of the WAN interface that carries the
// tunnel (a fixed address with its policy table and source NAT, or a DHCP client whose script runs the
// tunnel's second stage), and the tunnel server's address with the host route that reaches it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "svcmux/wan/wan_record.h"

// A host route to the tunnel server through the intranet gateway when the server lies outside the
// gateway's subnet. The gateway is `gateway` or, when that is empty, /tmp/gateway's.
void add_routetohost(const std::string& ifname, const std::string& gateway, const std::string& host);
// The first word of /tmp/gateway as an IPv4 address. 0, or -1 when there is none.
int read_gateway_file(std::string& gateway);

namespace wan {
// The policy table of the intranet side of a tunnel, outside the group tables (100 + g).
inline constexpr int kIntranetTable = 30;

struct tunnel_kind {
    const char* name;        // "PPTP" or "L2TP", for the console
    const char* key_prefix;  // of the intranet's configuration keys
    const char* dhcp_script;
    bool restart_dhcp;  // kill the WAN's DHCP client before starting it
    int (*start_tunnel)(wanParams&);
};

// Stage 1: the intranet side; with a fixed address the tunnel is started at once. 0.
int start_tunnel_intranet(wanParams& wpar, const tunnel_kind& kind);

// The server as an address, or a host name of letters, digits, '-' and '.': pppd and openl2tpd split
// their files at blanks, so anything else could add an option. Nothing (said on the console) else.
std::optional<std::string> checked_server(int n, const char* kind, const std::string& server);
// Where the router itself is: each LAN group's network and every address of its own.
struct local_addresses {
    struct network {
        int group;
        uint32_t address;
        uint32_t mask;
    };
    std::vector<network> lan_networks;
    std::vector<uint32_t> own;
};
// Why a tunnel server may not be at `address` (loopback, unspecified, broadcast, multicast, inside a
// LAN group's network, one of the router's own): a host route to it would send the router's own or
// its LAN's traffic out of the WAN. nullopt when it may.
std::optional<std::string> server_refusal(uint32_t address, const local_addresses& local);
// The server's first IPv4 address (the name resolved within a few seconds, all DNS servers together),
// with the host route to it through the intranet gateway; the checked server as configured when it
// does not resolve; nothing, said on the console and without a route, when server_refusal refuses it.
std::optional<std::string> server_address(const wanParams& wpar, const char* kind, const std::string& server);
// A value between the double quotes of a pppd option file.
std::string quoted_option_value(const std::string& value);
}  // namespace wan
