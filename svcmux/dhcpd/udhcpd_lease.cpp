/*
 * Turns lease records into bytes and back, picks the leases out of a lease file, and builds a
 * reservation record from its name, address and MAC. The conversions copy the struct's memory as
 * it lies, so any change to its layout changes the file format. Addresses stay in network order
 * inside a record and are swapped only for printing.
 */
#include "svcmux/dhcpd/udhcpd_lease.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/quote.h"
#include "common/sys/sys.h"

namespace dhcpd {

std::array<char, sizeof(udhcpd_lease)> lease_bytes(const udhcpd_lease& lease) {
    std::array<char, sizeof(udhcpd_lease)> bytes;
    std::memcpy(bytes.data(), &lease, sizeof lease);
    return bytes;
}

udhcpd_lease lease_from_bytes(std::string_view bytes) {
    udhcpd_lease lease{};
    // Bytes beyond one record are ignored; for fewer, the zeroed record above supplies the missing
    // tail.
    std::memcpy(&lease, bytes.data(), std::min(bytes.size(), sizeof lease));
    return lease;
}

std::vector<udhcpd_lease> read_leases(std::string_view device_path) {
    std::vector<udhcpd_lease> leases;
    auto text = sys::read_file(device_path);
    if (!text) return leases;
    // The division drops a trailing part: 412 bytes hold 3 records of 136 and 4 bytes over.
    const size_t records = std::min(text->size() / sizeof(udhcpd_lease), kMaxLeases);
    for (size_t i = 0; i < records; ++i) {
        udhcpd_lease lease = lease_from_bytes(std::string_view(*text).substr(i * sizeof lease, sizeof lease));
        // The cap counts records read, so one left out here still uses up a place.
        if (lease.yiaddr != 0) leases.push_back(lease);
    }
    return leases;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The MAC with its colons dropped, its first twelve characters read as six two-digit hex numbers.
bool parse_reserved_mac(std::string_view mac, uint8_t out[6]) {
    std::string digits;
    std::copy_if(mac.begin(), mac.end(), std::back_inserter(digits), [](char c) { return c != ':'; });
    // Characters after the twelfth are never looked at.
    if (digits.size() < 12) return false;
    for (int i = 0; i < 6; ++i) {
        int high = hex_digit(digits[2 * i]);
        int low = hex_digit(digits[2 * i + 1]);
        // Bytes already stored stay in `out`, so the caller must discard it on false.
        if (high < 0 || low < 0) return false;
        // "b0" gives 11 * 16 + 0 = 176.
        out[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

}  // namespace

std::optional<udhcpd_lease> reservation_record(std::string_view name, std::string_view address,
                                               std::string_view mac) {
    udhcpd_lease lease{};
    if (!parse_reserved_mac(mac, lease.chaddr)) return std::nullopt;
    // Read as inet_aton reads it ("192.168.261" is 192.168.1.5); one it does not take stays 0.0.0.0.
    in_addr parsed{};
    // The copy supplies the terminating zero a string_view may lack.
    if (inet_aton(std::string(address).c_str(), &parsed) != 0) lease.yiaddr = parsed.s_addr;
    // The cut leaves the zeroed last byte of the 64-byte field as terminator.
    name = name.substr(0, kMaxHostname);
    std::memcpy(lease.hostname, name.data(), name.size());
    return lease;
}

std::string lease_address(const udhcpd_lease& lease) {
    const uint32_t address = ntohl(lease.yiaddr);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xff,
                  (address >> 8) & 0xff, address & 0xff);
    return text;
}

std::string lease_mac(const udhcpd_lease& lease) {
    const uint8_t* m = lease.chaddr;
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return text;
}

}  // namespace dhcpd
