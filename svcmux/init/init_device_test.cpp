/*
 * Checks the keys, files and log text that the region, time-zone and MAC steps leave behind. Tests
 * that touch the store build a platform::testing::device, place factory data, run the init calls
 * and read the store back, while the time-zone and octet functions are called directly. In the MAC
 * tests init_wifi_macs runs first, because init_mbss_macs reads the radio MACs it stored.
 */
#include "svcmux/init/init_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/factory/factory_testing.h"
#include "platform/testing/device.h"

namespace {

using ::testing::HasSubstr;

struct ZoneCase {
    const char* what;
    const char* factory;
    const char* posix;
};

class TimeZone : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(TimeZone, SignSwappedAndCut) {
    EXPECT_EQ(init::posix_time_zone(GetParam().factory), GetParam().posix);
}

// Covers both signs, the two special names and the cut. In "-1;x" the cut falls at ';' itself, the
// lowest character that ends a zone. "UTC" has no sign, so nothing is swapped or cut and "GMT" is
// just put in front.
INSTANTIATE_TEST_SUITE_P(
    Zones, TimeZone,
    ::testing::Values(ZoneCase{"east", "+8", "GMT-8"}, ZoneCase{"west_half_hour", "-3:30", "GMT+3:30"},
                      ZoneCase{"gmt_a", "GMTa", "GMT+0"}, ZoneCase{"gmt_b", "GMTb", "GMT+0"},
                      ZoneCase{"cut_at_a_letter", "+5:45abc", "GMT-5:45"},
                      ZoneCase{"cut_at_semicolon", "-1;x", "GMT+1"}, ZoneCase{"no_sign", "UTC", "GMTUTC"}),
    sys::testing::case_name());

TEST(Region, FromTheFactoryRecord) {
    platform::testing::device dev;
    factory::testing::set_region("PR");
    init::init_region();
    EXPECT_EQ(dev.cfg("wiz_language"), "Chinese");
    EXPECT_EQ(dev.cfg("wifi_region"), "PR");
    EXPECT_EQ(dev.cfg("wifi_region1"), "PR");
    EXPECT_EQ(dev.cfg("fw_time_zone"), "+8");
    EXPECT_EQ(dev.cfg("time_zone"), "GMT-8");
    EXPECT_EQ(dev.cfg("wifi_channel1"), "44");
    EXPECT_EQ(dev.cfg("lang_user_select"), "2");
    // Absent, not merely empty: init_region touches this key only for a Russian record.
    EXPECT_FALSE(dev.has_cfg("brs_rus_wizard_used"));
    EXPECT_THAT(dev.console.take(), HasSubstr("Get Region 0x0004 <Chinese> <PR> <+8>\n"));
}

TEST(Region, NorthAmericaTakesTheFirstRow) {
    platform::testing::device dev;
    factory::testing::set_region("NA");
    init::init_region();
    EXPECT_EQ(dev.cfg("wifi_channel1"), "153");
    EXPECT_EQ(dev.cfg("flash_default_region"), "NA");
}

TEST(Region, NoneInTheFactoryData) {
    // The key starts as "EU" so that the empty value below proves it was cleared and not just
    // never set. Region 0x0099 yields no record.
    platform::testing::device dev{{"flash_default_region", "EU"}};
    factory::testing::set_items("region=0x0099\n");
    init::init_region();
    EXPECT_EQ(dev.cfg("flash_default_region"), "");
    EXPECT_EQ(dev.cfg("flash_region_language"), "");
    EXPECT_FALSE(dev.has_cfg("time_zone"));
    EXPECT_THAT(dev.console.take(), HasSubstr("Can not get region from FLASH\n"));
}

// A factory MAC, an SSID count and the keys expected from them. The count is text because it goes
// into the store as it is; leaving `ssidn` out makes the default of 1 apply.
struct MacCase {
    const char* what;
    const char* ssidn;  // nullptr: absent
    const char* base;
    std::map<std::string, std::string> keys;  // keys the plan writes and their values
};

class MacPlan : public ::testing::TestWithParam<MacCase> {};

// The three MACs of the table are written whatever the SSID count; the extra SSIDs' MACs follow it.
TEST_P(MacPlan, RadiosWanAndExtraSsids) {
    const MacCase& c = GetParam();
    platform::testing::device dev;
    if (c.ssidn != nullptr) dev.set_cfg("ssidn", c.ssidn);
    factory::testing::set_items(std::string("mac=") + c.base + "\n");
    init::init_wifi_macs();
    init::init_mbss_macs(0);
    init::init_mbss_macs(1);
    for (const auto& [key, value] : c.keys) EXPECT_EQ(dev.cfg(key), value) << key;
    // Of these keys, those that a case does not list must be absent. wifi_mac9 and wifi_mac19 are
    // in no table, so they are checked for each case and would reveal a count that ran past eight.
    for (const char* key : {"wifi_mac2", "wifi_mac12", "wifi_mac9", "wifi_mac19"})
        if (c.keys.count(key) == 0) {
            EXPECT_FALSE(dev.has_cfg(key)) << key;
        }
}

// Band 0 starts from the base and band 1 from base + 1, so their first octets can differ. With
// three SSIDs and 0x55, 85 % 2 = 1 gives 6a and the block 54 to 57 yields 56 and 57; band 1 starts
// at 0x56, gets 62, and wraps from 57 to 54. With eight SSIDs and 0xff, 255 % 7 = 3 gives 7a and
// the last octet wraps to f8, while band 1 starts at 00 after the carry.
INSTANTIATE_TEST_SUITE_P(
    Counts, MacPlan,
    ::testing::Values(MacCase{"two_ssids_last_octet_carries",
                              "2",
                              "00:11:22:33:44:fe",
                              {{"wifi_mac", "00:11:22:33:44:fe"},
                               {"wifi_mac1", "00:11:22:33:44:ff"},
                               {"wan_def_mac", "00:11:22:33:45:00"},
                               {"wifi_mac2", "62:11:22:33:44:ff"},
                               {"wifi_mac12", "62:11:22:33:44:fc"}}},
                      MacCase{"two_ssids_upper_case_factory_text",
                              "2",
                              "00:11:22:33:44:55",
                              {{"wifi_mac", "00:11:22:33:44:55"},
                               {"wifi_mac2", "62:11:22:33:44:56"},
                               {"wifi_mac1", "00:11:22:33:44:56"},
                               {"wifi_mac12", "62:11:22:33:44:57"}}},
                      MacCase{"one_ssid_still_both_radios",
                              "1",
                              "00:11:22:33:44:55",
                              {{"wifi_mac", "00:11:22:33:44:55"},
                               {"wifi_mac1", "00:11:22:33:44:56"},
                               {"wan_def_mac", "00:11:22:33:44:57"}}},
                      MacCase{"absent_count",
                              nullptr,
                              "00:11:22:33:44:55",
                              {{"wifi_mac", "00:11:22:33:44:55"},
                               {"wifi_mac1", "00:11:22:33:44:56"},
                               {"wan_def_mac", "00:11:22:33:44:57"}}},
                      MacCase{"zero_count",
                              "0",
                              "00:11:22:33:44:55",
                              {{"wifi_mac", "00:11:22:33:44:55"},
                               {"wifi_mac1", "00:11:22:33:44:56"},
                               {"wan_def_mac", "00:11:22:33:44:57"}}},
                      // Three SSIDs: wifi_mac2 is the extra SSID's, never base + 2.
                      MacCase{"three_ssids",
                              "3",
                              "00:11:22:33:44:55",
                              {{"wifi_mac", "00:11:22:33:44:55"},
                               {"wifi_mac1", "00:11:22:33:44:56"},
                               {"wan_def_mac", "00:11:22:33:44:57"},
                               {"wifi_mac2", "6a:11:22:33:44:56"},
                               {"wifi_mac3", "6a:11:22:33:44:57"},
                               {"wifi_mac12", "62:11:22:33:44:57"},
                               {"wifi_mac13", "62:11:22:33:44:54"}}},
                      // A count past the bound is held to eight SSIDs, and the first octet stays a byte.
                      MacCase{"huge_count_held_to_eight",
                              "40",
                              "00:11:22:33:44:ff",
                              {{"wifi_mac", "00:11:22:33:44:ff"},
                               {"wifi_mac1", "00:11:22:33:45:00"},
                               {"wifi_mac2", "7a:11:22:33:44:f8"},
                               {"wifi_mac8", "7a:11:22:33:44:fe"},
                               {"wifi_mac12", "62:11:22:33:45:01"},
                               {"wifi_mac18", "62:11:22:33:45:07"}}}),
    sys::testing::case_name());

// The largest result is 0x62 + 8 * 6 = 0x92, reached with eight SSIDs. Bit 0x02 of the first octet
// marks a MAC as locally administered.
TEST(MacOctets, FirstOctetStaysAByteForEveryCountAndLastOctet) {
    for (int n = 1; n <= init::kMostSsids; ++n)
        for (int last = 0; last <= 0xff; ++last) {
            EXPECT_LE(init::mbss_mac_first_octet(last, n), 0xff);
            EXPECT_EQ(init::mbss_mac_first_octet(last, n) & 0x02, 0x02);
        }
}

// The parameter is the whole factory text and not just a MAC, so a missing `mac` item can be a
// case too.
class FactoryMacRefused : public ::testing::TestWithParam<const char*> {};

// An empty or malformed factory MAC is refused: no MAC is incremented out of it.
TEST_P(FactoryMacRefused, NothingIsWritten) {
    // Two SSIDs, so that wifi_mac2 and wifi_mac12 would be written if a radio MAC existed; with
    // one SSID their absence would prove nothing.
    platform::testing::device dev{{"ssidn", "2"}};
    factory::testing::set_items(GetParam());
    init::init_wifi_macs();
    init::init_mbss_macs(0);
    init::init_mbss_macs(1);
    for (const char* key : {"wifi_mac", "wifi_mac1", "wan_def_mac", "wifi_mac2", "wifi_mac12"})
        EXPECT_FALSE(dev.has_cfg(key)) << key;
    EXPECT_FALSE(dev.exists("/tmp/mac"));
    EXPECT_THAT(dev.console.take(), HasSubstr("refused: no MAC plan"));
}

// No item at all, an empty value, too few octets, no colons, a digit that is not hex, and
// backslash escapes: the doubled backslash puts the characters \xff into the text, not the byte
// 0xff.
INSTANTIATE_TEST_SUITE_P(Texts, FactoryMacRefused,
                         ::testing::Values("", "mac=\n", "mac=00:11:22\n", "mac=0011223344ff\n",
                                           "mac=00:11:22:33:44:gg\n",
                                           "mac=\\xff\\xff\\xff\\xff\\xff\\xff\n"));

}  // namespace
