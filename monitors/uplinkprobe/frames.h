// The frames of the uplink probe: the DHCP DISCOVER it sends from each probing MAC, the ARP request
// it asks hosts with, and the option search in the offers that come back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/sys/packet.h"

namespace uplink {

inline constexpr size_t kDiscoverSize = 342;
inline constexpr size_t kArpSize = 60;
// Where the BOOTP message starts in an Ethernet frame (after the Ethernet, IPv4 and UDP headers).
inline constexpr size_t kBootp = 42;

using discover_frame = std::array<uint8_t, kDiscoverSize>;
using arp_frame = std::array<uint8_t, kArpSize>;

// The Internet checksum (one's complement of the one's-complement sum) of the bytes, with `sum`
// already added in (a pseudo-header's sum).
uint16_t internet_checksum(std::span<const uint8_t> bytes, uint32_t sum = 0);

// The DISCOVER from `mac` with the transaction id `xid`, kept in the machine's own byte order as
// the offers are matched in it.
discover_frame build_discover(const sys::mac_address& mac, uint32_t xid);

// The ARP request from `mac` at `sender` for `target` (addresses in host byte order).
arp_frame build_arp_request(const sys::mac_address& mac, uint32_t sender, uint32_t target);

// The data of option `code` of a received DHCP frame, searched in the options area and, when the
// overload option asks for it, in the file and sname fields; never past the frame's last byte.
// nullopt when the option is absent or the fields are malformed.
std::optional<std::span<const uint8_t>> find_option(std::span<const uint8_t> frame, uint8_t code);

// An address option (mask, router, DNS) as "%d.%d.%d.%d" of its first four bytes; nullopt when it
// is absent or shorter than an address.
std::optional<std::string> option_address(std::span<const uint8_t> frame, uint8_t code);

std::string dotted(const uint8_t* four_bytes);
std::string dotted(uint32_t host_order);

}  // namespace uplink
