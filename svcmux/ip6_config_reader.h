// The IPv6 configuration record every IPv6 operation starts from, built afresh from the configuration
// store on each run. Below both the WAN manager and the IPv6 services, which each read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum ip6_wan_mode : unsigned {
    IP6_DISABLED = 0,
    IP6_BRIDGE = 1,
    IP6_6TO4 = 2,
    IP6_DHCP = 3,
    IP6_PPPOE = 4,
    IP6_STATIC = 5,
    IP6_AUTO = 6,
    IP6_6RD = 7,
    IP6_STATELESS = 8,
};

using ip6_bytes = std::array<uint8_t, 16>;

struct ip6_6rd_config {
    uint8_t ip4_MaskLen = 0;
    uint8_t ip6_6rdPrefixLen = 0;
    ip6_bytes ip6_6rdPrefix{};
    // The border relays' IPv4 addresses in network byte order; empty when none is known.
    std::vector<uint32_t> ip6_6rdBRIP4Addr;
    int ip6_6rdValid = 0;
};

struct ip6_config {
    unsigned wan_mode = IP6_DISABLED;
    unsigned lan_mode = 0;  // 1 stateful, 2 stateless
    std::string lan_ifname;
    std::string wan_ifname;
    std::string wan_l2_ifname;
    std::string dhcp_account;
    std::string dhcp_domain;
    std::string pppoe_username;
    std::string pppoe_passwd;
    std::string pppoe_service;
    int custom_relay_router = 0;
    std::string relay_router;  // at most 15 characters
    ip6_6rd_config rd;
    std::string fixed_wan_ipaddr;  // the fixed texts: at most 63 characters
    std::string fixed_gw_ipaddr;
    int fixed_wan_plen = 0;
    std::string fixed_dns1;
    std::string fixed_dns2;
    std::string fixed_lan_ipaddr;
    int fixed_lan_plen = 0;
    unsigned wan_use_fixed_dns = 0;
    std::string wan_use_fixed_dns_server1;
    std::string wan_use_fixed_dns_server2;
    int custom_ifid_enable = 0;
    std::array<uint8_t, 8> ifid{};
    int ipv6ipv4ppp_one_session = 0;
    const char* wan_ppp_ifname = "ppp6";
    int ipv6_ppp_stateless = 0;
    unsigned ipv6_dhcpc_no_na = 0;
};

// Fills the record from the configuration store; always 0. In the shared-session case it also copies
// the IPv4 PPPoE keys into the IPv6 ones (not committed).
int ip6_config_parser(ip6_config* config);
// Releases what the record holds; a null record is said on the console.
void ip6_config_free(ip6_config* config);
// The record on the console, one field a line, while /tmp/dump_ipv6_config exists; never the password.
void ip6_config_dump(const ip6_config* config);
// 1 when the custom keys were used or /tmp/ip6_6rd_ce.conf could be read, else 0 (part all zero).
int ip6_6rd_config_parser(ip6_6rd_config* rd);

// Four hexadecimal groups separated by ':' into 8 bytes; -1 (ifid untouched) for fewer than four.
int ip6_parse_ifid(std::array<uint8_t, 8>& ifid, std::string_view text);
// The mode the automatic detection found (first word of /tmp/ipv6_wizard.out), or -1.
int ip6_get_auto_mode();
// Runs the operation with a record parsed for it and released after; its result.
int with_ip6_config(int (*operation)(const ip6_config&));

namespace ip6 {
// The first line of a device file, at most `most` characters; "" when it cannot be read.
std::string first_line(std::string_view device_path, size_t most);
}  // namespace ip6
