/*
 * Checks the built frames byte by byte against tables of offsets and the option search against
 * hand-made replies. The checksums are verified by summing the finished blocks with a separate
 * routine instead of comparing fixed values. Replies come from testing::offer with the options
 * under test appended, and some cases then write into the file and sname fields to follow the
 * overload option.
 */
#include "monitors/uplinkprobe/frames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "monitors/uplinkprobe/reply_testing.h"

namespace uplink {
namespace {

using testing::bytes;
using ::testing::ElementsAreArray;

const sys::mac_address kMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr uint32_t kXid = 0x12345678;

// One's-complement sum of 16-bit words, folded: 0xffff over a block whose checksum is right.
uint16_t folded_sum(const uint8_t* p, size_t n, uint32_t sum = 0) {
    // The checksum field is summed along with the rest and the result is not inverted, which is
    // why a correct block gives 0xffff. A missing last byte counts as zero.
    for (size_t i = 0; i < n; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | (i + 1 < n ? p[i + 1] : 0));
    while (sum >> 16 != 0) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

struct field_case {
    const char* what;
    size_t offset;
    bytes expected;
};

// Copied from memory, so the expected bytes follow the byte order of the machine the test runs on,
// as build_discover does.
bytes xid_bytes() {
    bytes b(4);
    std::memcpy(b.data(), &kXid, 4);
    return b;
}

// Together the entries cover the whole frame except the two checksums at 24 and 40, which have
// their own test.
const field_case kDiscoverFields[] = {
    {"ethernet destination", 0, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
    {"ethernet source", 6, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
    {"ethertype", 12, {0x08, 0x00}},
    {"ip version to ttl and protocol", 14, {0x45, 0, 0x01, 0x48, 0, 0, 0, 0, 64, 17}},
    {"ip addresses", 26, {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}},
    {"udp ports and length", 34, {0, 68, 0, 67, 0x01, 0x34}},
    {"op htype hlen hops", 42, {1, 1, 6, 0}},
    {"xid in machine order", 46, xid_bytes()},
    {"secs flags and addresses", 50, bytes(20, 0)},
    {"chaddr", 70, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"sname and file", 86, bytes(192, 0)},
    {"magic cookie", 278, {0x63, 0x82, 0x53, 0x63}},
    {"message type", 282, {0x35, 0x01, 0x01}},
    {"client identifier", 285, {0x3d, 0x07, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
    {"vendor class", 294, {0x3c, 0x0b, 'u', 'd', 'h', 'c', 'p', ' ', '0', '.', '9', '.', '7'}},
    {"parameter requests", 307, {0x37, 0x08, 0x01, 0x03, 0x06, 0x0c, 0x0f, 0x1c, 0x21, 0x79}},
    {"end and padding", 317,
     [] {
         // 317 + 25 = 342, so the padding is checked up to the last byte of the frame.
         bytes b(25, 0);
         b[0] = 0xff;
         return b;
     }()},
};

class DiscoverFields : public ::testing::TestWithParam<field_case> {};

TEST_P(DiscoverFields, HoldTheirBytes) {
    discover_frame f = build_discover(kMac, kXid);
    const field_case& c = GetParam();
    // Stops the case before the iterators below could pass the end of the array.
    ASSERT_LE(c.offset + c.expected.size(), f.size());
    EXPECT_THAT(bytes(f.begin() + c.offset, f.begin() + c.offset + c.expected.size()),
                ElementsAreArray(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscoverFields, ::testing::ValuesIn(kDiscoverFields),
                         sys::testing::case_name());

TEST(Discover, ChecksumsHoldOverHeaderAndPseudoHeader) {
    for (const sys::mac_address& mac :
         {kMac, sys::mac_address{}, sys::mac_address{0xfe, 0xff, 0xff, 0xff, 0xff, 0xff}}) {
        discover_frame f = build_discover(mac, kXid);
        EXPECT_EQ(folded_sum(&f[14], 20), 0xffff);
        // Pseudo-header: 0.0.0.0, 255.255.255.255, protocol 17, UDP length 308.
        EXPECT_EQ(folded_sum(&f[34], 308, 0xffff + 0xffff + 17 + 308), 0xffff);
        // A UDP checksum of zero would tell the receiver that none was computed.
        EXPECT_NE(f[40] | f[41], 0);
    }
}

TEST(Arp, RequestFromTheProbeForTheTarget) {
    arp_frame f = build_arp_request(kMac, 0xc0a80114, 0xc0a80101);
    bytes want = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x08, 0x06,
                  0,    1,    0x08, 0,    6,    4,    0,    1,    0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                  192,  168,  1,    20,   0,    0,    0,    0,    0,    0,    192,  168,  1,    1};
    // Everything after the 42 bytes of ARP data must be zero up to the 60 bytes of the frame.
    want.resize(60, 0);
    EXPECT_THAT(bytes(f.begin(), f.end()), ElementsAreArray(want));
}

// ---- option search ---------------------------------------------------------------------------------

struct option_case {
    const char* what;
    bytes frame;
    uint8_t code;
    // nullopt means that the search must fail, which is not the same as finding an option with no
    // data.
    std::optional<bytes> data;
};

// The options start right after the magic cookie. The cases with a cut length or no end option
// rely on the frame stopping at the last byte given here.
bytes with_options(const bytes& options) {
    return testing::offer(kXid, kMac, {192, 168, 1, 20}, options);
}

// A reply whose options area says "look in file" (and sname) and whose file field holds `in_file`.
bytes overloaded(uint8_t which, const bytes& in_file, const bytes& in_sname) {
    // The options area holds only the overload option and the end, so anything found must come
    // from the other fields.
    bytes f = with_options({52, 1, which, 255});
    // The file field starts at 150 and holds 128 bytes; longer input would run into the magic
    // cookie. The sname field at 86 holds 64 bytes before the file field begins.
    std::copy(in_file.begin(), in_file.end(), f.begin() + 42 + 108);
    std::copy(in_sname.begin(), in_sname.end(), f.begin() + 42 + 44);
    return f;
}

// In the case of a length past the frame, option 3 claims four bytes and two are left, so it is
// refused, not shortened. With overload 3 the file field holds just an end byte, which sends the
// search on to sname.
const option_case kOptions[] = {
    {"found after other options", with_options({53, 1, 2, 3, 4, 10, 0, 0, 1, 255}), 3, bytes{10, 0, 0, 1}},
    {"pad bytes are single", with_options({0, 0, 0, 1, 4, 255, 255, 255, 0, 255}), 1,
     bytes{255, 255, 255, 0}},
    {"absent before the end", with_options({3, 4, 10, 0, 0, 1, 255}), 6, std::nullopt},
    {"not searched after the end", with_options({255, 6, 4, 8, 8, 8, 8}), 6, std::nullopt},
    {"length past the frame", with_options({3, 4, 10, 0}), 3, std::nullopt},
    {"length byte past the frame", with_options({1, 4, 255, 255, 255, 0, 3}), 3, std::nullopt},
    {"no end before the frame ends", with_options({1, 4, 255, 255, 255, 0}), 6, std::nullopt},
    {"frame ends before the options", bytes(200, 0), 1, std::nullopt},
    {"overload into file", overloaded(1, {6, 4, 8, 8, 4, 4, 255}, {}), 6, bytes{8, 8, 4, 4}},
    {"overload into sname", overloaded(2, {}, {6, 4, 9, 9, 9, 9, 255}), 6, bytes{9, 9, 9, 9}},
    {"overload file then sname", overloaded(3, {255}, {6, 4, 1, 1, 1, 1, 255}), 6, bytes{1, 1, 1, 1}},
    {"file not searched without overload", overloaded(0, {6, 4, 8, 8, 4, 4, 255}, {}), 6, std::nullopt},
    {"file field cut by the frame end",
     [] {
         bytes f = overloaded(1, {}, {});
         f.resize(42 + 108 + 3);
         f[42 + 108] = 6;
         f[42 + 108 + 1] = 4;
         return f;
     }(),
     6, std::nullopt},
};

class OptionSearch : public ::testing::TestWithParam<option_case> {};

TEST_P(OptionSearch, FindsTheDataInsideTheFrame) {
    const option_case& c = GetParam();
    // A copy of exactly the frame's size: a read past it is a fault the sanitizer reports.
    std::vector<uint8_t> frame = c.frame;
    // The result is a view into the local vector, so it is compared while that vector still
    // exists.
    std::optional<std::span<const uint8_t>> got = find_option(frame, c.code);
    // Must be an assertion: reading c.data below is valid only when both sides agree that there is
    // data.
    ASSERT_EQ(got.has_value(), c.data.has_value());
    if (got) {
        EXPECT_THAT(bytes(got->begin(), got->end()), ElementsAreArray(*c.data));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OptionSearch, ::testing::ValuesIn(kOptions), sys::testing::case_name());

// The options always get searched for code 1, the subnet mask.
struct address_case {
    const char* what;
    bytes options;
    std::optional<std::string> mask;
};

// Eight bytes of data give the first four, 255.255.0.0. Two bytes, or none, give nothing, even
// though more bytes follow in the frame.
const address_case kAddresses[] = {
    {"four bytes", {1, 4, 255, 255, 255, 0, 255}, "255.255.255.0"},
    {"first four of a longer option", {1, 8, 255, 255, 0, 0, 1, 2, 3, 4, 255}, "255.255.0.0"},
    // A short option would take the next option's code and length as the last bytes of the mask.
    {"shorter counts as absent", {1, 2, 255, 255, 3, 4, 10, 0, 0, 1, 255}, std::nullopt},
    {"empty counts as absent", {1, 0, 3, 4, 10, 0, 0, 1, 255}, std::nullopt},
};

class AddressOption : public ::testing::TestWithParam<address_case> {};

TEST_P(AddressOption, ReadsExactlyFourBytes) {
    // The temporary frame lives until the end of the statement, and the result is a string of its
    // own, so nothing refers to the frame afterwards.
    EXPECT_EQ(option_address(with_options(GetParam().options), 1), GetParam().mask);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddressOption, ::testing::ValuesIn(kAddresses), sys::testing::case_name());

}  // namespace
}  // namespace uplink
