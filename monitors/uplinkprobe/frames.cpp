/*
 * Builds a DHCP DISCOVER and an ARP request as raw Ethernet frames and finds options in DHCP
 * replies. Every offset counts from the first byte of the Ethernet header. The builders start from
 * zeroed arrays and write multi-byte fields high byte first, except the xid; the DISCOVER's
 * checksums come last because they cover what was written before. The search hands back a view
 * into the caller's frame, which option_address turns into text.
 */
#include "monitors/uplinkprobe/frames.h"

#include <cstdio>
#include <cstring>

namespace uplink {
namespace {

constexpr size_t kIp = 14;
// 14 bytes of Ethernet header and 20 of IPv4; the 8 bytes of UDP header then lead to kBootp at 42.
constexpr size_t kUdp = 34;
// UDP header and payload: 342 - 34 = 308. The IP total length in build_discover is 20 more, 328.
constexpr uint16_t kUdpLength = 308;
constexpr size_t kOptions = kBootp + 240;  // after the magic cookie
// An upper bound only; area cuts it to the bytes received.
constexpr size_t kOptionsMost = 590;
constexpr size_t kSname = kBootp + 44;
constexpr size_t kSnameSize = 64;
constexpr size_t kFile = kBootp + 108;
constexpr size_t kFileSize = 128;

constexpr uint8_t kPad = 0;
constexpr uint8_t kEnd = 255;
constexpr uint8_t kOverload = 52;
constexpr uint8_t kOverloadFile = 1;
constexpr uint8_t kOverloadSname = 2;

// The fixed bytes of the DISCOVER from the BOOTP op to the end of the options; the probing MAC
// goes into chaddr and option 61, the xid into its place.
constexpr uint8_t kOptionsTemplate[] = {
    0x63, 0x82, 0x53, 0x63,                                                     // magic cookie
    0x35, 0x01, 0x01,                                                           // DISCOVER
    0x3d, 0x07, 0x01, 0,    0,    0,    0,    0,    0,                          // client identifier
    0x3c, 0x0b, 'u',  'd',  'h',  'c',  'p',  ' ',  '0',  '.',  '9', '.', '7',  // vendor class
    0x37, 0x08, 0x01, 0x03, 0x06, 0x0c, 0x0f, 0x1c, 0x21, 0x79,                 // parameter requests
    0xff,                                                                       // end
};
// The template starts at 278; 7 skips the cookie and the message type, 3 the option's code, length
// and hardware type.
constexpr size_t kClientIdMac = 278 + 7 + 3;

void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

void put32(uint8_t* at, uint32_t value) {
    put16(at, static_cast<uint16_t>(value >> 16));
    put16(at + 2, static_cast<uint16_t>(value));
}

// One field of the reply that options are searched in, cut to what the frame holds.
std::span<const uint8_t> area(std::span<const uint8_t> frame, size_t at, size_t most) {
    // Also keeps the subtraction below from wrapping when the frame is shorter than the offset.
    if (frame.size() <= at) return {};
    return frame.subspan(at, std::min(most, frame.size() - at));
}

void bogus() {
    std::printf("bogus packet, option fields too long.\n");
    std::fflush(stdout);
}

}  // namespace

uint16_t internet_checksum(std::span<const uint8_t> bytes, uint32_t sum) {
    // Comparing i + 1 with the size, not i with size - 1, keeps an empty span from wrapping.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (bytes.size() % 2 != 0) sum += static_cast<uint32_t>(bytes.back() << 8);
    while (sum >> 16 != 0) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

discover_frame build_discover(const sys::mac_address& mac, uint32_t xid) {
    discover_frame f{};
    std::memset(f.data(), 0xff, 6);
    std::memcpy(&f[6], mac.data(), 6);
    put16(&f[12], 0x0800);
    f[kIp] = 0x45;
    put16(&f[kIp + 2], 328);
    f[kIp + 8] = 64;
    f[kIp + 9] = 17;
    put32(&f[kIp + 16], 0xffffffff);
    put16(&f[kUdp], 68);
    put16(&f[kUdp + 2], 67);
    put16(&f[kUdp + 4], kUdpLength);
    f[kBootp] = 1;
    f[kBootp + 1] = 1;
    f[kBootp + 2] = 6;
    // Copied without reordering, unlike the other numbers.
    std::memcpy(&f[kBootp + 4], &xid, sizeof xid);
    std::memcpy(&f[kBootp + 28], mac.data(), 6);
    // Must precede the MAC copy below, which fills the zeros the template leaves in option 61.
    std::memcpy(&f[278], kOptionsTemplate, sizeof kOptionsTemplate);
    std::memcpy(&f[kClientIdMac], mac.data(), 6);
    // Pseudo-header: source 0.0.0.0, destination 255.255.255.255, protocol 17, UDP length.
    uint32_t pseudo = 0xffff + 0xffff + 17 + kUdpLength;
    // The checksum field is still zero here, as the sum requires.
    uint16_t udp = internet_checksum(std::span(f).subspan(kUdp, kUdpLength), pseudo);
    // In UDP over IPv4 a zero means that no checksum was sent. 0xffff is the same value in one's
    // complement.
    put16(&f[kUdp + 6], udp == 0 ? 0xffff : udp);
    put16(&f[kIp + 10], internet_checksum(std::span(f).subspan(kIp, 20)));
    return f;
}

arp_frame build_arp_request(const sys::mac_address& mac, uint32_t sender, uint32_t target) {
    // Leaves the unknown target MAC at 32 to 37 and the padding after byte 41 zero.
    arp_frame f{};
    std::memset(f.data(), 0xff, 6);
    std::memcpy(&f[6], mac.data(), 6);
    put16(&f[12], 0x0806);
    put16(&f[14], 1);
    put16(&f[16], 0x0800);
    f[18] = 6;
    f[19] = 4;
    put16(&f[20], 1);
    std::memcpy(&f[22], mac.data(), 6);
    put32(&f[28], sender);
    put32(&f[38], target);
    return f;
}

// The first match wins. The result points into the frame, so the frame must outlive it.
std::optional<std::span<const uint8_t>> find_option(std::span<const uint8_t> frame, uint8_t code) {
    std::span<const uint8_t> field = area(frame, kOptions, kOptionsMost);
    enum { options, file, sname } current = options;
    uint8_t overload = 0;
    size_t i = 0;
    for (;;) {
        // Reached when no end option closes the field, and at once when the area is empty.
        if (i >= field.size()) {
            bogus();
            return std::nullopt;
        }
        uint8_t at = field[i];
        if (at == kPad) {
            ++i;
            continue;
        }
        if (at == kEnd) {
            // The file field is entered only from the options and sname never twice, so the search
            // ends. Overload 3 goes options, file, sname, then gives up.
            if (current == options && (overload & kOverloadFile) != 0) {
                field = area(frame, kFile, kFileSize);
                current = file;
            } else if (current != sname && (overload & kOverloadSname) != 0) {
                field = area(frame, kSname, kSnameSize);
                current = sname;
            } else {
                return std::nullopt;
            }
            i = 0;
            continue;
        }
        // The length byte and the data it counts must lie inside the field.
        if (i + 1 >= field.size() || i + 1 + field[i + 1] >= field.size()) {
            bogus();
            return std::nullopt;
        }
        size_t length = field[i + 1];
        if (at == code) return field.subspan(i + 2, length);
        // The length test keeps an empty overload option from taking the next option's code as its
        // value.
        if (at == kOverload && length >= 1) overload = field[i + 2];
        i += length + 2;
    }
}

std::optional<std::string> option_address(std::span<const uint8_t> frame, uint8_t code) {
    std::optional<std::span<const uint8_t>> data = find_option(frame, code);
    if (!data || data->size() < 4) return std::nullopt;
    return dotted(data->data());
}

std::string dotted(const uint8_t* b) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return text;
}

std::string dotted(uint32_t host_order) {
    const uint8_t b[4] = {static_cast<uint8_t>(host_order >> 24), static_cast<uint8_t>(host_order >> 16),
                          static_cast<uint8_t>(host_order >> 8), static_cast<uint8_t>(host_order)};
    return dotted(b);
}

}  // namespace uplink
