// The record the DHCP server keeps its leases in (/var/udhcpd.leases) and reads its reservations
// from (/etc/udhcpd.reserved_info<g>): 136 bytes, integers in the host's order, no header, one record
// after another. The server is outside; this layout is the contract with it and with every reader of
// the lease file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The record itself is defined once, in C, for the Wi-Fi library's readers too.
#include "libwlhelp/udhcpd_lease.h"

namespace dhcpd {

inline constexpr std::string_view kLeaseFile = UDHCPD_LEASE_FILE;
// Readers of the lease file take at most this many records.
inline constexpr size_t kMaxLeases = UDHCPD_LEASES_MAX;
// Longest device name a record holds.
inline constexpr size_t kMaxHostname = 63;

std::array<char, sizeof(udhcpd_lease)> lease_bytes(const udhcpd_lease& lease);
udhcpd_lease lease_from_bytes(std::string_view bytes);  // a short text leaves the rest zero

// The leases of a lease file, in file order: at most kMaxLeases records are read, records without an
// address are left out, a trailing part record is ignored. Empty when the file cannot be read.
std::vector<udhcpd_lease> read_leases(std::string_view device_path = kLeaseFile);

// One reservation of the stored list (device name, address, MAC) as a record; nothing when the MAC
// does not give six bytes. An address that does not parse is kept as 0 (no record to the server).
std::optional<udhcpd_lease> reservation_record(std::string_view name, std::string_view address,
                                               std::string_view mac);

// Dotted quad and "xx:xx:xx:xx:xx:xx" of a record, for readers that print them.
std::string lease_address(const udhcpd_lease& lease);
std::string lease_mac(const udhcpd_lease& lease);

}  // namespace dhcpd
