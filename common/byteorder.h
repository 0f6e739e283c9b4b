// Fixed-order integers inside byte records (the lease file, netlink payloads, EEPROM words, image
// headers). They are assembled byte by byte, so a field may sit at any address: the board's MIPS core
// faults on a 16- or 32-bit load from an address that is not a multiple of its size, and a record read
// from a file or a socket gives no such promise.
#pragma once

#include <cstdint>

inline uint16_t get_le16(const void* at) {
    const auto* b = static_cast<const uint8_t*>(at);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

inline uint32_t get_le32(const void* at) {
    const auto* b = static_cast<const uint8_t*>(at);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

inline uint16_t get_be16(const void* at) {
    const auto* b = static_cast<const uint8_t*>(at);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

inline uint32_t get_be32(const void* at) {
    const auto* b = static_cast<const uint8_t*>(at);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | static_cast<uint32_t>(b[3]);
}

inline void put_le16(void* at, uint16_t v) {
    auto* b = static_cast<uint8_t*>(at);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}

inline void put_le32(void* at, uint32_t v) {
    auto* b = static_cast<uint8_t*>(at);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void put_be16(void* at, uint16_t v) {
    auto* b = static_cast<uint8_t*>(at);
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
}

inline void put_be32(void* at, uint32_t v) {
    auto* b = static_cast<uint8_t*>(at);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
