/*
 * The tests feed link files to a fake device and check the records built from them: LAN ports
 * through the paths named in the vendor table, the WAN port through eth3's entries in sysfs. The
 * library remembers the last WAN link in a static variable that outlives each fake device, so a
 * test that depends on it first reads a known carrier. The returned pointers lead to library
 * storage that the next call of the same function overwrites.
 */
#include "platform/linkstat/linkstat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/testing/device.h"
#include "platform/vendor/vendor_files_testing.h"

namespace {

constexpr const char* kVendorFiles =
    "port0_link=/var/vendor/switch/port0_link\n"
    "port1_link=/var/vendor/switch/port1_link\n"
    "port2_link=/var/vendor/switch/port2_link\n"
    "port3_link=/var/vendor/switch/port3_link\n";

// For a missing file the expected link and speed are not looked at, since there is no table to
// hold them.
struct LanPortCase {
    const char* what;
    const char* file;  // nullptr: missing
    int link;
    unsigned int speed;
};

class LanPort : public ::testing::TestWithParam<LanPortCase> {};

// Record 1 from its file, the others linked at gigabit and the WAN port with carrier.
TEST_P(LanPort, RecordFromTheFileTheTableNames) {
    const LanPortCase& c = GetParam();
    platform::testing::device dev;
    dev.put("/etc/vendor_files", kVendorFiles);
    // Has to follow the write of /etc/vendor_files, so that the lookups use the paths given here.
    reread_vendor_files();
    // These files name no speed, so their ports must report the gigabit default.
    for (const char* other : {"0", "2", "3"})
        dev.put(std::string("/var/vendor/switch/port") + other + "_link", "1\n");
    if (c.file != nullptr) dev.put("/var/vendor/switch/port1_link", c.file);
    dev.put("/sys/class/net/eth3/carrier", "1\n");

    port_link_status* table = get_ports_link_status();
    // One unreadable LAN port makes the whole call return NULL, even though the other ports and
    // the WAN could be read.
    if (c.file == nullptr) {
        EXPECT_EQ(table, nullptr);
        return;
    }
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[1].link, c.link);
    EXPECT_EQ(table[1].speed, c.speed);
    EXPECT_EQ(table[0].link, 1);
    EXPECT_EQ(table[0].speed, 1000000000U);
    EXPECT_EQ(table[PORT_LINK_WAN].link, 1);
}

// Only the word "1" means link. "1 100000000" gives that speed, while "1 fast" yields no positive
// number and falls back to 1000000000. Without link the speed is forced to 0, even when the file
// names one. An empty file is a readable port without link, unlike a missing file.
INSTANTIATE_TEST_SUITE_P(Files, LanPort,
                         ::testing::Values(LanPortCase{"link", "1\n", 1, 1000000000U},
                                           LanPortCase{"link_at_100m", "1 100000000\n", 1, 100000000U},
                                           LanPortCase{"link_speed_not_a_number", "1 fast\n", 1, 1000000000U},
                                           LanPortCase{"no_link", "0\n", 0, 0},
                                           LanPortCase{"no_link_with_speed", "0 100000000\n", 0, 0},
                                           LanPortCase{"empty_file_no_link", "", 0, 0},
                                           LanPortCase{"other_word_no_link", "up\n", 0, 0},
                                           LanPortCase{"missing_file", nullptr, 0, 0}),
                         sys::testing::case_name());

// An empty carrier text stands for a file that gives no value; nullopt means that no carrier file
// is made.
struct WanPortCase {
    const char* what;
    bool interface;                      // /sys/class/net/eth3 exists
    std::optional<const char*> carrier;  // its carrier file
    bool readable;
    int link;
};

class WanPort : public ::testing::TestWithParam<WanPortCase> {};

TEST_P(WanPort, FollowsTheCarrierOfEth3) {
    const WanPortCase& c = GetParam();
    platform::testing::device dev;
    dev.put("/etc/vendor_files", kVendorFiles);
    reread_vendor_files();
    // The LAN files must exist, or the table would be NULL because of them and hide the WAN
    // result. Empty ones read as ports without link.
    for (const char* port : {"0", "1", "2", "3"})
        dev.put(std::string("/var/vendor/switch/port") + port + "_link", "");
    dev.put("/sys/class/net/eth3/carrier", "0\n");  // the last read: no link
    // This call is needed for its side effect: it sets the remembered link to none, so a link left
    // by an earlier case cannot leak into this one.
    ASSERT_NE(get_wan_port_link_status(), nullptr);
    // Removes the whole directory, so that the next two lines alone decide whether the interface
    // and its carrier exist.
    std::filesystem::remove_all(sys::path("/sys/class/net/eth3"));
    if (c.carrier) dev.put("/sys/class/net/eth3/carrier", *c.carrier);
    // Any file below eth3 makes its directory exist, which is how an interface without a carrier
    // file is told from a missing one.
    if (c.interface) dev.put("/sys/class/net/eth3/operstate", "down\n");

    port_link_status* table = get_ports_link_status();
    // The table and the single WAN record have separate storage, so this call leaves the table
    // valid.
    port_link_status* wan = get_wan_port_link_status();
    if (!c.readable) {
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(wan, nullptr);
        return;
    }
    ASSERT_NE(table, nullptr);
    ASSERT_NE(wan, nullptr);
    EXPECT_EQ(table[PORT_LINK_WAN].link, c.link);
    EXPECT_EQ(wan->link, c.link);
    EXPECT_EQ(wan->speed, c.link == 1 ? 1000000000U : 0U);
    for (int i = 0; i < PORT_LINK_WAN; ++i) EXPECT_EQ(table[i].link, 0) << i;
}

// The two rows with an existing interface but no carrier value expect link 0 only because the test
// read "0" just before. With no interface at all the remembered link is not used and both calls
// return NULL.
INSTANTIATE_TEST_SUITE_P(
    Carrier, WanPort,
    ::testing::Values(WanPortCase{"carrier", true, "1\n", true, 1},
                      WanPortCase{"no_carrier", true, "0\n", true, 0},
                      WanPortCase{"interface_down_carrier_unreadable", true, "", true, 0},
                      WanPortCase{"carrier_file_missing_interface_there", true, std::nullopt, true, 0},
                      WanPortCase{"no_interface", false, std::nullopt, false, 0}),
    sys::testing::case_name());

// An interface that is down cannot tell its carrier: the port keeps the link last read.
TEST(WanPortLinkStatus, UnreadableCarrierKeepsTheLastLink) {
    // Both values are tried, so that a fixed default cannot pass: after "1" the empty carrier must
    // still give link 1, after "0" link 0.
    for (const char* last : {"1\n", "0\n"}) {
        platform::testing::device dev;
        dev.put("/sys/class/net/eth3/carrier", last);
        ASSERT_NE(get_wan_port_link_status(), nullptr);
        dev.put("/sys/class/net/eth3/carrier", "");
        port_link_status* wan = get_wan_port_link_status();
        ASSERT_NE(wan, nullptr);
        EXPECT_EQ(wan->link, last[0] == '1' ? 1 : 0) << last;
    }
}

// The WAN port's record is read on its own: the LAN ports' files do not matter to it.
TEST(WanPortLinkStatus, NeedsOnlyTheWanPort) {
    platform::testing::device dev;
    dev.put("/sys/class/net/eth3/carrier", "1\n");
    // This device has no LAN link files, so the full table fails at the first LAN port, before the
    // WAN port is reached.
    EXPECT_EQ(get_ports_link_status(), nullptr);
    port_link_status* wan = get_wan_port_link_status();
    ASSERT_NE(wan, nullptr);
    EXPECT_EQ(wan->link, 1);
}

}  // namespace
