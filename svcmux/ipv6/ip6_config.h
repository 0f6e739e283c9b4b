// The IPv6 configuration record every IPv6 operation starts from, built afresh from the configuration
// store on each run, and the small helpers the IPv6 services share: addresses of an interface, the
// delegated-prefix files, the modified EUI-64 identifier, prefix masks and the automatic detection's
// result.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// ---- addresses of an interface (/proc/net/if_inet6) ------------------------------------------------

struct inet6_address {
    std::string text;  // compressed form
    int plen = 0;
};

// The first address of the interface whose scope, masked with 0xf0, is `wanted`.
std::optional<inet6_address> get_if_inet6_addr(std::string_view ifname, unsigned wanted);
std::optional<inet6_address> get_if_linklocal(std::string_view ifname);
std::optional<inet6_address> get_if_global(std::string_view ifname);

// ---- delegated prefixes ----------------------------------------------------------------------------

struct delegated_prefix {
    std::string prefix;  // as written in the file (checked as an IPv6 address)
    int plen = 0;
    long vltime = 0;  // -1: infinity; 0 when the file does not say
    long pltime = 0;
};

// The first line of /var/ip6prefix ("P/L [pltime N] [vltime M]"). A line whose prefix or length does
// not check counts as none, with a console line.
std::optional<delegated_prefix> get_pd();
// /var/ip6prefix.old in the same form; only a line holding a ':' counts.
std::optional<delegated_prefix> get_old_pd();

// ---- identifiers and masks -------------------------------------------------------------------------

std::array<uint8_t, 8> ipv6_gen_eui64_addr(const std::array<uint8_t, 6>& mac);
// Four hexadecimal groups separated by ':' into 8 bytes; -1 (ifid untouched) for fewer than four.
int ip6_parse_ifid(std::array<uint8_t, 8>& ifid, std::string_view text);
// Clears every bit after the first plen; -1 (addr untouched) for a length outside 0..128.
int prefix6_mask(ip6_bytes& addr, int plen);
// The address text cut to its first plen bits, compressed; nullopt when either does not check.
std::optional<std::string> masked_prefix(std::string_view address, int plen);
// The hardware address of the interface; nullopt when it has none.
std::optional<std::array<uint8_t, 6>> ip6_get_hwid(std::string_view ifname);
// The mode the automatic detection found (first word of /tmp/ipv6_wizard.out), or -1.
int ip6_get_auto_mode();
// The prefix 6rd delegates to this router, from the 6rd part and the IPv4 address of `wan_ifname`.
struct prefix_and_length {
    std::string prefix;
    int plen = 0;
};
std::optional<prefix_and_length> get_ip6_6rd_delegated_prefix(const ip6_config& config);
// The length of that prefix, P + 32 - M; nullopt (with a console line) for an IPv4 mask length over
// 32 or a length over 128, which no prefix can have.
std::optional<int> ip6_6rd_delegated_len(const ip6_6rd_config& rd);
// "<prefix><EUI-64 of the interface's MAC>/64" for a /64 prefix written with its four leading groups.
std::optional<std::string> caclulate_ipv6_addr_from_prefix_and_mac(std::string prefix, int plen,
                                                                   std::string_view ifname);

// The mode that decides in the auto mode: the detection's result; the configured mode otherwise.
int ip6_effective_mode(const ip6_config& config);

// Waits for a daemon that was told to end: up to `checks` listings ("/bin/ps"), one a second, until
// one comes back without `name`. false when the name stayed (or no listing came back) every time.
bool wait_gone(std::string_view name, int checks);

// Runs the operation with a record parsed for it and released after; its result.
int with_ip6_config(int (*operation)(const ip6_config&));
