// The small helpers the IPv6 services share, over the configuration record: addresses of an
// interface, the delegated-prefix files, the modified EUI-64 identifier and prefix masks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "svcmux/ip6_config_reader.h"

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
// Clears every bit after the first plen; -1 (addr untouched) for a length outside 0..128.
int prefix6_mask(ip6_bytes& addr, int plen);
// The address text cut to its first plen bits, compressed; nullopt when either does not check.
std::optional<std::string> masked_prefix(std::string_view address, int plen);
// The hardware address of the interface; nullopt when it has none.
std::optional<std::array<uint8_t, 6>> ip6_get_hwid(std::string_view ifname);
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
