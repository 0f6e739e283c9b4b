/*
 * Checks how wifi settings are looked up by band and SSID index, using fake devices whose stores
 * are filled in the constructor. The key-name cases come first, because the later tests seed the
 * store with keys spelled by that rule, such as wifi_if_on12 for the second SSID of band 1. The
 * code tables, the 802.1X test, the access-list builder and the multi-SSID check are tested by
 * return value. The guest LED has no return value to look at, so its tests read the commands the
 * device's runner recorded.
 */
#include "svcmux/wlan/wlan_keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/factory/factory_testing.h"
#include "platform/testing/device.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct KeyCase {
    const char* what;
    int band;
    const char* name;
    int index;
    const char* key;
};

class WifiKeyName : public ::testing::TestWithParam<KeyCase> {};

// The store holds "found" under the expected key, so a lookup that forms some other key does not
// get that text back.
TEST_P(WifiKeyName, FormsTheBandsKey) {
    platform::testing::device dev{{GetParam().key, "found"}};
    EXPECT_EQ(wifi_nvram_get(GetParam().band, GetParam().name, GetParam().index), "found");
}

// Band 1 adds the digit 1 to the name, and an index above 0 then adds index + 1. So wifi_key1 on
// band 1 at index 2 becomes wifi_key1, 1, 3: wifi_key113. A band other than 1, here 7, adds no
// band digit.
INSTANTIATE_TEST_SUITE_P(Cases, WifiKeyName,
                         ::testing::Values(KeyCase{"main_24", 0, "wifi_ssid", 0, "wifi_ssid"},
                                           KeyCase{"guest_24", 0, "wifi_ssid", 1, "wifi_ssid2"},
                                           KeyCase{"main_5", 1, "wifi_ssid", 0, "wifi_ssid1"},
                                           KeyCase{"guest_5", 1, "wifi_ssid", 1, "wifi_ssid12"},
                                           KeyCase{"key_with_digit_5", 1, "wifi_key1", 2, "wifi_key113"},
                                           KeyCase{"key_with_digit_24", 0, "wifi_key1", 0, "wifi_key1"},
                                           KeyCase{"other_band_is_24", 7, "wifi_ssid", 2, "wifi_ssid3"}),
                         sys::testing::case_name());

// A miss in the security and auth tables is an entry of empty strings, so its fields can be read
// without a check. A miss in the country table is a null pointer. The empty region is not a miss
// there: it has a row of its own.
TEST(WifiTables, LookupsMatchWholeCodesOnly) {
    EXPECT_STREQ(wifi_sec_lookup("1x").encryp_type, "WEP");
    EXPECT_STREQ(wifi_sec_lookup("7").auth_mode, "WPA1WPA2");
    EXPECT_STREQ(wifi_sec_lookup("3 ").auth_mode, "");
    EXPECT_STREQ(wifi_sec_lookup("").encryp_type, "");
    EXPECT_STREQ(wifi_sec_lookup("8").auth_mode, "");
    EXPECT_STREQ(wifi_auth_lookup("2").auth_mode, "SHARED");
    EXPECT_STREQ(wifi_auth_lookup("0").auth_mode, "OPEN");
    EXPECT_STREQ(wifi_auth_lookup("4").auth_mode, "");
    // This has to be a fatal assertion, because the next line dereferences the result.
    ASSERT_NE(wifi_country_lookup(""), nullptr);
    EXPECT_STREQ(wifi_country_lookup("")->aband_no_dfs, "10");
    EXPECT_EQ(wifi_country_lookup("Atlantis"), nullptr);
    EXPECT_STREQ(wifi_country_lookup("Taiwan")->country_code, "US");
    EXPECT_TRUE(wifi_dfs_region("Israel"));
    EXPECT_FALSE(wifi_dfs_region("Russia"));
    EXPECT_FALSE(wifi_dfs_region(""));
}

struct Dot1xCase {
    const char* what;
    const char* ssidn;
    const char* on;
    const char* code;
    int expected;
};

class Has8021x : public ::testing::TestWithParam<Dot1xCase> {};

// The second 5 GHz SSID carries the case; the first is on with WPA2 personal.
TEST_P(Has8021x, CountsOnlyEnabledSsidsWithAnEnterpriseCode) {
    platform::testing::device dev{{"ssidn", GetParam().ssidn},
                                  {"wifi_if_on1", "1"},
                                  {"wifi_wep_on1", "3"},
                                  {"wifi_if_on12", GetParam().on},
                                  {"wifi_wep_on12", GetParam().code}};
    EXPECT_EQ(has_8021x(1), GetParam().expected);
    // No band 0 key is stored, so band 1's enterprise SSID must not show up in the answer for band
    // 0.
    EXPECT_EQ(has_8021x(0), 0);
}

// Code "9" counts here although the security table has no row for it, so the answer does not
// depend on a table match. With ssidn at "1" the second SSID is out of range and its code "6" is
// not counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, Has8021x,
    ::testing::Values(Dot1xCase{"wpa2_enterprise", "2", "1", "6", 1},
                      Dot1xCase{"switched_off", "2", "0", "6", 0},
                      Dot1xCase{"code_above_7", "2", "1", "9", 1}, Dot1xCase{"open_8021x", "2", "1", "0x", 1},
                      Dot1xCase{"wep_8021x", "2", "1", "1x", 1}, Dot1xCase{"personal", "2", "1", "4", 0},
                      Dot1xCase{"beyond_ssidn", "1", "1", "6", 0}, Dot1xCase{"ssidn_unset", "", "1", "6", 0}),
    sys::testing::case_name());

// A stored access-list record is the MAC, a \x02 and the host name. The tests put \x01 between
// records.
std::string record(const std::string& mac, const std::string& name) {
    return mac + '\x02' + name;
}

struct AclCase {
    const char* what;
    std::string stored;
    std::string expected;
};

class AclList : public ::testing::TestWithParam<AclCase> {};

TEST_P(AclList, TakesTheMacOfEachRecord) {
    platform::testing::device dev{{"wifi_access_list1", GetParam().stored}};
    EXPECT_EQ(wifi_build_acl_list(1), GetParam().expected);
}

// A piece that is not a whole MAC is dropped without leaving an empty place in the list. The
// literal in mac_only_records is split after \x01 because a hex escape takes in all the hex digits
// behind it, and the next MAC starts with 66.
INSTANTIATE_TEST_SUITE_P(
    Cases, AclList,
    ::testing::Values(AclCase{"empty", "", ""},
                      AclCase{"dashes", record("00-11-22-AA-bb-cc", "tv"), "00:11:22:AA:bb:cc"},
                      AclCase{"two",
                              record("00:11:22:33:44:55", "tv") + '\x01' + record("66:77:88:99:aa:bb", "pc"),
                              "00:11:22:33:44:55;66:77:88:99:aa:bb"},
                      AclCase{"short_trailing", record("00:11:22:33:44:55", "tv") + '\x01' + "66:77:88",
                              "00:11:22:33:44:55"},
                      AclCase{"mac_only_records",
                              "00:11:22:33:44:55\x01"
                              "66:77:88:99:aa:bb",
                              "00:11:22:33:44:55;66:77:88:99:aa:bb"},
                      AclCase{"not_a_mac_left_out",
                              record("00:11:22:33:44;X", "x") + '\x01' + record("66:77:88:99:aa:bb", "pc"),
                              "66:77:88:99:aa:bb"}),
    sys::testing::case_name());

// An entry takes 17 characters plus a separator, and the last has no separator. 113 entries make
// 113 * 18 - 1 = 2033 characters, and 114 would make 2051, over the limit of 2047.
TEST(AclList, KeepsWholeEntriesWithinTheDriversBuffer) {
    std::string stored;
    for (int i = 0; i < 200; ++i) stored += record("00:11:22:33:44:55", "host") + '\x01';
    platform::testing::device dev{{"wifi_access_list", stored}};
    const std::string list = wifi_build_acl_list(0);
    EXPECT_LE(list.size(), 2047u);
    EXPECT_EQ(list.size(), 113u * 18 - 1);  // 113 whole entries; a 114th would not fit
    // The last 17 characters are a complete MAC, so the list was cut between entries.
    EXPECT_EQ(list.substr(list.size() - 17), "00:11:22:33:44:55");
}

TEST(MbssEnabled, IsExactlyOneOutsideWdsRepeaterMode) {
    platform::testing::device dev{};
    EXPECT_TRUE(wifi_mbss_enabled("1"));
    EXPECT_FALSE(wifi_mbss_enabled("11"));
    EXPECT_FALSE(wifi_mbss_enabled(""));
    // The same argument "1" that passed above now has to fail, because the answer also depends on
    // the stored WDS mode.
    dev.set_cfg("wifi_wds", "1");
    dev.set_cfg("wifi_wds_apmode", "r");
    EXPECT_FALSE(wifi_mbss_enabled("1"));
}

struct LedCase {
    const char* what;
    const char* ssidn;
    const char* on24;
    const char* guest24;
    const char* guest5;
    const char* expected;
};

class GuestLed : public ::testing::TestWithParam<LedCase> {};

// wifi_if_on2 is the second SSID of band 0, and wifi_if_on13 is the third of band 1, whose radio
// stays on in these cases. An extra SSID lights the LED if its own radio is on and ssidn reaches
// it.
TEST_P(GuestLed, FollowsTheExtraSsidsOfRadiosThatAreOn) {
    platform::testing::device dev{{"ssidn", GetParam().ssidn},
                                  {"wifi_if_on", GetParam().on24},
                                  {"wifi_if_on1", "1"},
                                  {"wifi_if_on2", GetParam().guest24},
                                  {"wifi_if_on13", GetParam().guest5}};
    // Without this factory item the update runs no command, as the last test shows.
    factory::testing::set_item("guest_led_replace_usb_led", "1");
    wifi_guest_led_update();
    EXPECT_THAT(dev.runner.commands, ElementsAre(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, GuestLed,
                         ::testing::Values(LedCase{"guest_24_on", "3", "1", "1", "0", "/bin/led_app on 61"},
                                           LedCase{"radio_off", "3", "0", "1", "0", "/bin/led_app off 61"},
                                           LedCase{"third_5g_ssid", "3", "0", "0", "1", "/bin/led_app on 61"},
                                           LedCase{"one_ssid", "1", "1", "1", "1", "/bin/led_app off 61"}),
                         sys::testing::case_name());

// The store would light the LED, with a radio and its second SSID on, so the missing factory item
// is what keeps the runner empty.
TEST(GuestLed, IsLeftAloneOnModelsWithoutIt) {
    platform::testing::device dev{{"ssidn", "2"}, {"wifi_if_on", "1"}, {"wifi_if_on2", "1"}};
    wifi_guest_led_update();
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

}  // namespace
