#include "common/byteorder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace {
using Bytes = std::array<uint8_t, 4>;

struct ReadCase {
    const char* name;
    Bytes bytes;
    uint16_t le16, be16;
    uint32_t le32, be32;
};

struct WriteCase {
    const char* name;
    std::function<void(uint8_t*)> put;
    std::vector<uint8_t> bytes;
};

// Every field also sits at the three unaligned offsets, where the board's core faults on a plain load.
constexpr size_t kOffsets[] = {0, 1, 2, 3};
constexpr uint8_t kFill = 0xAA;

// The address as a reader of a file or a socket has it: the compiler knows nothing of its alignment,
// so a plain 16- or 32-bit access there is built as one and faults (in the mipsel build's tests too).
uint8_t* unknown_address(uint8_t* at) {
    asm volatile("" : "+r"(at));
    return at;
}
}  // namespace

TEST(ByteOrder, ReadsFieldsInTheirOwnOrderAtAnyAddress) {
    const ReadCase cases[] = {
        {"ascending", {0x01, 0x02, 0x03, 0x04}, 0x0201, 0x0102, 0x04030201, 0x01020304},
        {"high bits set", {0xFF, 0x80, 0xFE, 0x81}, 0x80FF, 0xFF80, 0x81FE80FF, 0xFF80FE81},
        {"lease expiry 86400", {0x80, 0x51, 0x01, 0x00}, 0x5180, 0x8051, 86400, 0x80510100},
    };
    for (const auto& c : cases) {
        for (size_t off : kOffsets) {
            uint8_t buf[8];
            std::memset(buf, kFill, sizeof buf);
            std::memcpy(buf + off, c.bytes.data(), c.bytes.size());
            const uint8_t* at = unknown_address(buf + off);
            EXPECT_EQ(get_le16(at), c.le16) << c.name << " at " << off;
            EXPECT_EQ(get_be16(at), c.be16) << c.name << " at " << off;
            EXPECT_EQ(get_le32(at), c.le32) << c.name << " at " << off;
            EXPECT_EQ(get_be32(at), c.be32) << c.name << " at " << off;
        }
    }
}

TEST(ByteOrder, WritesOnlyTheFieldBytesAtAnyAddress) {
    const WriteCase cases[] = {
        {"le16", [](uint8_t* at) { put_le16(at, 0x80FF); }, {0xFF, 0x80}},
        {"be16", [](uint8_t* at) { put_be16(at, 0x80FF); }, {0x80, 0xFF}},
        {"le32", [](uint8_t* at) { put_le32(at, 0x81FE80FF); }, {0xFF, 0x80, 0xFE, 0x81}},
        {"be32", [](uint8_t* at) { put_be32(at, 0x81FE80FF); }, {0x81, 0xFE, 0x80, 0xFF}},
    };
    for (const auto& c : cases) {
        for (size_t off : kOffsets) {
            std::vector<uint8_t> buf(8, kFill);
            c.put(unknown_address(buf.data() + off));
            std::vector<uint8_t> want(8, kFill);
            std::copy(c.bytes.begin(), c.bytes.end(), want.begin() + static_cast<long>(off));
            EXPECT_EQ(buf, want) << c.name << " at " << off;
        }
    }
}

// A lease record keeps the leased address as inet_aton wrote it; readers and writers of such fields must
// agree with the socket calls on every build.
TEST(ByteOrder, BigEndianIsTheNetworkOrderOfTheSocketCalls) {
    in_addr addr{};
    ASSERT_EQ(inet_pton(AF_INET, "192.168.1.23", &addr), 1);
    uint8_t record[1 + sizeof addr.s_addr];
    std::memcpy(record + 1, &addr.s_addr, sizeof addr.s_addr);
    EXPECT_EQ(get_be32(record + 1), 0xC0A80117u);
    EXPECT_EQ(get_be32(record + 1), ntohl(addr.s_addr));

    put_be32(record + 1, 0x0A000005);
    in_addr back{};
    std::memcpy(&back.s_addr, record + 1, sizeof back.s_addr);
    char text[INET_ADDRSTRLEN];
    EXPECT_STREQ(inet_ntop(AF_INET, &back, text, sizeof text), "10.0.0.5");
}
