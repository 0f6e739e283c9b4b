// Replies a test's peer sends to the probe: DHCP offers and ARP replies, as byte arrays.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/sys/packet.h"

namespace uplink::testing {

using bytes = std::vector<uint8_t>;
using ipv4_bytes = std::array<uint8_t, 4>;

inline void put_ipv4(uint8_t* at, const ipv4_bytes& address) {
    std::memcpy(at, address.data(), 4);
}

// An offer (op 2) for `xid` (machine order, as the request carried it) and `chaddr`, offering
// `yiaddr`, with `options` after the magic cookie as they are given (no end byte added).
inline bytes offer(uint32_t xid, const sys::mac_address& chaddr, const ipv4_bytes& yiaddr,
                   const bytes& options) {
    bytes f(42 + 240 + options.size(), 0);
    f[12] = 0x08;
    f[42] = 2;
    std::memcpy(&f[46], &xid, 4);
    put_ipv4(&f[58], yiaddr);
    std::memcpy(&f[70], chaddr.data(), 6);
    const uint8_t cookie[] = {0x63, 0x82, 0x53, 0x63};
    std::memcpy(&f[278], cookie, 4);
    std::copy(options.begin(), options.end(), f.begin() + 42 + 240);
    return f;
}

// The standard options of an offer: mask, router and DNS server, then the end.
inline bytes offer_options(const ipv4_bytes& mask, const ipv4_bytes& router, const ipv4_bytes& dns) {
    bytes o = {1,         4,         mask[0], mask[1], mask[2], mask[3], 3,      4,      router[0], router[1],
               router[2], router[3], 6,       4,       dns[0],  dns[1],  dns[2], dns[3], 255};
    return o;
}

// An ARP reply from `sender` at `sender_ip` to `target` (the probe's MAC).
inline bytes arp_reply(const sys::mac_address& sender, const ipv4_bytes& sender_ip,
                       const sys::mac_address& target) {
    bytes f(60, 0);
    std::memcpy(&f[0], target.data(), 6);
    std::memcpy(&f[6], sender.data(), 6);
    f[12] = 0x08;
    f[13] = 0x06;
    f[15] = 1;
    f[16] = 0x08;
    f[18] = 6;
    f[19] = 4;
    f[21] = 2;
    std::memcpy(&f[22], sender.data(), 6);
    put_ipv4(&f[28], sender_ip);
    std::memcpy(&f[32], target.data(), 6);
    return f;
}

}  // namespace uplink::testing
