/*
 * Tests the lease record from both sides: the bytes it is written as, and how text and file
 * contents become records. Most records are made through reservation_record by way of lease_of, so
 * the tests of the file reader also depend on that parser. Expected values are written out as
 * bytes or printed text, which catches a layout or byte-order change that a plain round trip would
 * miss.
 */
#include "svcmux/dhcpd/udhcpd_lease.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/sys/testing.h"
#include "platform/testing/device.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

std::string bytes_of(const udhcpd_lease& lease) {
    // The size is passed on because a record is full of zero bytes, and a C-string conversion
    // would stop at the first.
    auto bytes = dhcpd::lease_bytes(lease);
    return std::string(bytes.data(), bytes.size());
}

// The result is dereferenced unchecked, so `mac` must be one that parses; the address need not, as
// a bad one still gives a record.
udhcpd_lease lease_of(const char* address, const char* mac, const char* name = "") {
    return *dhcpd::reservation_record(name, address, mac);
}

// The byte layout is the contract with the outside server and the other readers.
TEST(LeaseRecord, FieldsSitAtTheirOffsets) {
    udhcpd_lease lease = lease_of("192.168.1.50", "02:1a:b0:00:00:02", "printer");
    lease.expires = 0x01020304;
    std::string bytes = bytes_of(lease);
    ASSERT_EQ(bytes.size(), 136u);
    // The explicit length 6 keeps the zero bytes inside the MAC, which a plain literal would end
    // at. The MAC fills the first 6 bytes of a 16-byte field and the other 10 stay zero.
    EXPECT_EQ(bytes.substr(0, 16), std::string("\x02\x1a\xb0\x00\x00\x02", 6) + std::string(10, '\0'));
    // 192, 168, 1 and 50 are c0, a8, 01 and 32.
    EXPECT_EQ(bytes.substr(16, 4), "\xc0\xa8\x01\x32");  // network order
    // This holds only where the test runs on a little-endian machine, since the integer is copied
    // as it lies in memory.
    EXPECT_EQ(bytes.substr(20, 4), "\x04\x03\x02\x01");  // the host's little-endian order
    EXPECT_EQ(bytes.substr(24, 64), "printer" + std::string(57, '\0'));
    // The 48 bytes from offset 88 to the end at 136 are not set by reservation_record.
    EXPECT_EQ(bytes.substr(88), std::string(48, '\0'));
}

struct MacCase {
    const char* what;
    const char* mac;
    const char* parsed;  // nullptr: no record
};

class ReservedMac : public ::testing::TestWithParam<MacCase> {};

TEST_P(ReservedMac, GivesTheSameSixBytesWithOrWithoutColons) {
    auto lease = dhcpd::reservation_record("host", "192.168.1.50", GetParam().mac);
    if (!GetParam().parsed) {
        EXPECT_FALSE(lease);
        return;
    }
    ASSERT_TRUE(lease);
    EXPECT_EQ(dhcpd::lease_mac(*lease), GetParam().parsed);
}

// Colons may stand anywhere, since they are dropped before the digits are paired:
// "02:1ab0:0c0d:0e" becomes 021ab00c0d0e. Dashes are kept, so the second pair of the dashed case
// is "-1" and fails. Five bytes leave ten digits, two short of the twelve needed.
INSTANTIATE_TEST_SUITE_P(Macs, ReservedMac,
                         ::testing::Values(MacCase{"colons", "02:1A:b0:0c:0d:0E", "02:1a:b0:0c:0d:0e"},
                                           MacCase{"bare", "021Ab00c0d0E", "02:1a:b0:0c:0d:0e"},
                                           MacCase{"stray colons", "02:1ab0:0c0d:0e", "02:1a:b0:0c:0d:0e"},
                                           MacCase{"too short", "02:1a:b0:0c:0d", nullptr},
                                           MacCase{"not hex", "02:1a:b0:0c:0d:0g", nullptr},
                                           MacCase{"dashes", "02-1a-b0-0c-0d-0e", nullptr},
                                           MacCase{"empty", "", nullptr}),
                         sys::testing::case_name());

struct AddressCase {
    const char* what;
    const char* address;
    const char* reserved;  // the record's address, dotted
};

class ReservedAddress : public ::testing::TestWithParam<AddressCase> {};

// The address is read as inet_aton reads it; one it does not take is 0.0.0.0.
TEST_P(ReservedAddress, ReadAsInetAtonReadsIt) {
    // The MAC is fixed and valid, so a record exists in each case and only the address varies.
    EXPECT_EQ(dhcpd::lease_address(lease_of(GetParam().address, "021ab0000001")), GetParam().reserved);
}

// With fewer than four parts the last one fills the remaining bytes: 261 is 1 * 256 + 5, hence
// 1.5. A leading 0x means hex and a leading 0 octal, so 010 is 8. Text after the address makes the
// whole of it refused, not cut.
INSTANTIATE_TEST_SUITE_P(Addresses, ReservedAddress,
                         ::testing::Values(AddressCase{"dotted", "192.168.1.5", "192.168.1.5"},
                                           AddressCase{"three_parts", "192.168.261", "192.168.1.5"},
                                           AddressCase{"one_hex_number", "0xc0a80106", "192.168.1.6"},
                                           AddressCase{"octal_part", "192.168.1.010", "192.168.1.8"},
                                           AddressCase{"empty", "", "0.0.0.0"},
                                           AddressCase{"part_too_large", "192.168.1.256", "0.0.0.0"},
                                           AddressCase{"command_after_it", "192.168.1.5;reboot", "0.0.0.0"}),
                         sys::testing::case_name());

TEST(LeaseRecord, TheNameIsCutTo63Characters) {
    const std::string name(100, 'n');
    udhcpd_lease lease = lease_of("192.168.1.5", "021ab0000001", name.c_str());
    // Reading hostname as a C string also shows that byte 64 of the field is still the terminator.
    EXPECT_EQ(std::string(lease.hostname), name.substr(0, 63));
}

class LeaseFile : public ::testing::Test, public platform::testing::device {};

TEST_F(LeaseFile, ListsTheLeasesWithAnAddress) {
    // Two leases to keep, one with a valid MAC but no address between them, and four stray bytes
    // at the end. The second result must therefore be the third record.
    put("/var/udhcpd.leases", bytes_of(lease_of("192.168.1.120", "021ab0000001", "lan1")) +
                                  bytes_of(lease_of("0.0.0.0", "021ab0000009")) +
                                  bytes_of(lease_of("192.168.1.121", "021ab0000002", "lan2")) + "part");
    auto leases = dhcpd::read_leases();
    ASSERT_EQ(leases.size(), 2u);
    EXPECT_EQ(dhcpd::lease_address(leases[0]), "192.168.1.120");
    EXPECT_STREQ(leases[0].hostname, "lan1");
    EXPECT_EQ(dhcpd::lease_mac(leases[1]), "02:1a:b0:00:00:02");
}

TEST_F(LeaseFile, ReadsAtMost254Records) {
    std::string text;
    for (int i = 1; i <= 256; ++i) {
        std::string address = "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
        text += bytes_of(lease_of(address.c_str(), "021ab0000001"));
    }
    put("/var/udhcpd.leases", text);
    auto leases = dhcpd::read_leases();
    ASSERT_EQ(leases.size(), 254u);
    EXPECT_EQ(dhcpd::lease_address(leases.back()), "10.0.1.55");
}

TEST_F(LeaseFile, NoFileNoLeases) {
    EXPECT_THAT(dhcpd::read_leases(), IsEmpty());
}

}  // namespace
