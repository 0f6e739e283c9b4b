/*
 * Tests the driver profiles through the file on disk: a fake device is filled with settings,
 * create_ralink_driver_conf writes the band's file, and the test reads it back as lines. Whole
 * configurations are compared with stored golden files, which fix the order of the lines as well
 * as their values. Smaller tests then pick out single rules, such as the power steps, the region
 * lines and refused values. Several of them rely on the total number of lines, 305 without the
 * percentage line, so a setting added to the profile changes those numbers and the golden files
 * together.
 */
#include "svcmux/wlan/wlan_profile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <initializer_list>
#include <map>

#include "common/sys/sys.h"
#include "platform/store/nvram.h"
#include "platform/testing/device.h"
#include "svcmux/wlan/wlan_testing.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;

const char kProfile24[] = "/etc/Wireless/RT2860/RT2860.dat";
const char kProfile5[] = "/etc/Wireless/iNIC/iNIC_ap.dat";

// A fake device that is ready for a profile write. The mkdir commands of the code under test end
// up in the runner's list, where the tests look at them, so the directories are made here
// directly.
struct wireless_device : platform::testing::device {
    explicit wireless_device(std::initializer_list<platform::testing::key_value> config = {})
        : device(config) {
        sys::mkdir_p("/etc/Wireless/RT2860");
        sys::mkdir_p("/etc/Wireless/iNIC");
    }
    // Each call writes the file anew from the stores as they are then, so a test can change a
    // setting and call it again. A failed write is reported, but the test goes on to read the
    // file.
    std::vector<std::string> profile(int band) {
        EXPECT_EQ(create_ralink_driver_conf(band), 0);
        return file_lines(band == 0 ? kProfile24 : kProfile5);
    }
};

using wlan::testing::golden;

TEST(DriverProfile, AnEmptyStoreGivesTheDefaultsOfEachBand) {
    wireless_device dev;
    EXPECT_THAT(dev.profile(0), ElementsAreArray(golden("profile_defaults_24.dat")));
    EXPECT_THAT(dev.profile(1), ElementsAreArray(golden("profile_defaults_5.dat")));
    // The list is matched exactly and in order: one mkdir per profile written, band 0 first.
    EXPECT_THAT(dev.runner.commands,
                ElementsAreArray({"mkdir -p /etc/Wireless/RT2860", "mkdir -p /etc/Wireless/iNIC"}));
}

// Radio and SSID settings are stored under band 1's keys, where wifi_ssid12 is the second SSID.
// The values reach both sides of several rules: rekey times of 30 and 3600 give 0;3600, the
// broadcast flags 1 and 0 give HideSSID 0;1, and the first SSID has no RADIUS server, so its place
// is 0.0.0.0. A power of 50 brings in the percentage line.
TEST(DriverProfile, CanadaWpa2WithAHiddenRadiusSsid) {
    wireless_device dev{{"ssidn", "2"},
                        {"wifi_region1", "Canada"},
                        {"wifi_ssid1", "Home 5"},
                        {"wifi_ssid12", "Office 5"},
                        {"wifi_broadcast_ssid1", "1"},
                        {"wifi_broadcast_ssid12", "0"},
                        {"wifi_if_on1", "1"},
                        {"wifi_if_on12", "1"},
                        {"wifi_allow_guest12", "0"},
                        {"wifi_wep_on1", "3"},
                        {"wifi_wep_on12", "6"},
                        {"wifi_psk_pwd1", "correct horse"},
                        {"wifi_radius_server12", "192.168.1.20"},
                        {"wifi_radius_port12", "1812"},
                        {"wifi_radius_login_key12", "radius secret"},
                        {"wifi_radius_rekey_secs1", "30"},
                        {"wifi_radius_rekey_secs12", "3600"},
                        {"wifi_channel1", "36"},
                        {"wifi_dot11_mode1", "9"},
                        {"wifi_powerpercent1", "50"},
                        {"wifi_txbf1", "1"},
                        {"wifi_mumimo1", "1"},
                        {"wifi_sgi1", "1"},
                        {"wifi_ldpc1", "1"},
                        {"wifi_aggregate1", "1"},
                        {"wifi_aggregate_frames1", "64"},
                        {"wmm_enable_5G", "1"},
                        {"wps_config_state", "1"},
                        {"lan_ipaddr", "192.168.1.1"},
                        {"wifi_smart_conn", "1"}};
    // The PIN is kept in a different store from the settings above, so it cannot be given in the
    // constructor's list.
    nvram_bcm_set("wps_device_pin", "12345670");
    EXPECT_THAT(dev.profile(1), ElementsAreArray(golden("profile_canada_5.dat")));
}

// Default key 2 shows up in two places: as the first entry of DefaultKeyID, and as the choice of
// "abcde" for the four WDS key lines. The mode r selects the repeater peers, so the list holds two
// MACs and two empty places. The access-list MAC is stored with dashes and comes out with colons.
TEST(DriverProfile, WepWithTheSecondKeyAndAWdsRepeater) {
    wireless_device dev{{"ssidn", "1"},
                        {"wifi_region", "Europe"},
                        {"wifi_wep_on", "1"},
                        {"wifi_auth_type", "2"},
                        {"wifi_def_key", "2"},
                        {"wifi_key1", "0123456789"},
                        {"wifi_key2", "abcde"},
                        {"wifi_channel", "9"},
                        {"wifi_wds", "1"},
                        {"wifi_wds_apmode", "r"},
                        {"wifi_wds_repeater1mac", "00:11:22:33:44:55"},
                        {"wifi_wds_repeater2mac", "66:77:88:99:AA:BB"},
                        {"wifi_access_control", "1"},
                        {"wifi_access_list", "00-11-22-33-44-66\x02tv"},
                        {"wifi_powerpercent", "100"}};
    EXPECT_THAT(dev.profile(0), ElementsAreArray(golden("profile_wep_wds_24.dat")));
}

// The configuration lab.wlan gives the router (the factory defaults, what the boot derives, the
// scenario's settings); the lab compares the profiles the router writes with the same files. The
// second 5 GHz SSID and the first 5 GHz RADIUS key hold a newline and a driver setting: written as
// unset.
TEST(DriverProfile, TwoSsidsABandAsTheLabRunsThem) {
    wireless_device dev{{"ssidn", "2"},
                        {"wifi_btn_on", "1"},
                        {"wifi_if_on", "1"},
                        {"wifi_if_on1", "1"},
                        {"wifi_if_on2", "1"},
                        {"wifi_if_on12", "1"},
                        {"wifi_broadcast_ssid", "1"},
                        {"wifi_broadcast_ssid1", "1"},
                        {"wifi_ssid", "lab-home"},
                        {"wifi_ssid2", "lab-guest"},
                        {"wifi_ssid1", "lab-home-5"},
                        {"wifi_ssid12", "guest\nRadioOn=0"},
                        {"wifi_psk_pwd", "lab-passphrase-24"},
                        {"wifi_psk_pwd1", "lab-passphrase-5"},
                        {"wifi_wep_on", "3"},
                        {"wifi_wep_on1", "3"},
                        {"wifi_region", "Europe"},
                        {"wifi_region1", "Europe"},
                        {"wifi_dot11_mode1", "9"},
                        {"wifi_channel1", "44"},
                        {"wifi_powerpercent", "100"},
                        {"wifi_powerpercent1", "100"},
                        {"wifi_radius_login_key1", "lab\nRADIUS_Server=10.6.6.6"},
                        {"lan_ipaddr", "192.168.1.1"}};
    nvram_bcm_set("wps_device_pin", "12345670");
    EXPECT_THAT(dev.profile(0), ElementsAreArray(golden("profile_lab_24.dat")));
    // Both profiles come from one store. The two values with a newline belong to band 1, so they
    // have to leave band 0's file alone.
    EXPECT_THAT(dev.profile(1), ElementsAreArray(golden("profile_lab_5.dat")));
}

// Band 0 uses AP client 1, whose values are files ending in _1. Channel 0 alone would give an
// extension channel of 1, so the 0 expected here can come only from the uplink's file.
TEST(DriverProfile, AnApClientUplinkSetsTheExtensionChannel) {
    wireless_device dev{{"wifi_channel", "0"}, {"wifi_coexist_enabled", "1"}, {"wifi_dot11_mode", "7"}};
    dev.put("/tmp/apcli/apcli_remoteap_ssid_1", "Upstream\n");
    dev.put("/tmp/apcli/wifi_extchan_above_1", "0\n");
    const std::vector<std::string> lines = dev.profile(0);
    EXPECT_THAT(lines,
                IsSupersetOf({"HT_EXTCHA=0", "AutoChannelSelect=2", "HT_BW=0", "HT_BSSCoexistence=1"}));
    // A file with nothing but a line end counts as no uplink. The channel rule takes over again,
    // and 0 is below 7, so the line becomes 1.
    dev.put("/tmp/apcli/apcli_remoteap_ssid_1", "\n");
    EXPECT_THAT(dev.profile(0), Contains("HT_EXTCHA=1"));
}

// The file holds passphrases, so group and others get no access at all.
TEST(DriverProfile, IsWrittenForTheOwnerOnly) {
    wireless_device dev{{"wifi_psk_pwd", "secret"}};
    ASSERT_EQ(create_ralink_driver_conf(0), 0);
    struct stat st {};
    ASSERT_EQ(sys::stat(kProfile24, &st), 0);
    // The mask leaves out the file-type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DriverProfile, RefusesOtherBands) {
    wireless_device dev;
    EXPECT_EQ(create_ralink_driver_conf(2), -1);
    EXPECT_EQ(create_ralink_driver_conf(-1), -1);
    // The runner is still empty, so the band was refused before any directory was made.
    EXPECT_TRUE(dev.runner.commands.empty());
}

// The expected number of lines tells whether the percentage line was written: 306 with it, 305
// without.
struct PowerCase {
    const char* what;
    const char* percent;
    size_t lines;
};

class PowerPercent : public ::testing::TestWithParam<PowerCase> {};

TEST_P(PowerPercent, AddsThePercentageLineOnlyForTheDriversSteps) {
    wireless_device dev{{"wifi_powerpercent", GetParam().percent}};
    const std::vector<std::string> lines = dev.profile(0);
    EXPECT_EQ(lines.size(), GetParam().lines);
    // TxPower is the 25th line: nine lines up to BssidNum, eight SSID lines, then seven from
    // WirelessMode to DtimPeriod. A line added ahead of it moves this index.
    EXPECT_EQ(lines[24], std::string("TxPower=") + GetParam().percent);
}

// 60 is written as the power like the others but gets no percentage line, so the steps are matched
// exactly and not by range.
INSTANTIATE_TEST_SUITE_P(Cases, PowerPercent,
                         ::testing::Values(PowerCase{"full", "100", 305}, PowerCase{"half", "50", 306},
                                           PowerCase{"quarter", "25", 306},
                                           PowerCase{"three_quarters", "75", 306},
                                           PowerCase{"sixty", "60", 305}),
                         sys::testing::case_name());

// The lines a region decides, in profile order.
std::vector<std::string> region_lines(const std::vector<std::string>& profile) {
    // The equals sign is part of each prefix. Without it, "CountryRegion" would also match the
    // CountryRegionABand line and put that line in the result twice.
    static const char* const keys[] = {
        "CountryRegion=", "CountryRegionABand=", "CountryCode=", "AutoChannelSkipList=",
        "IEEE80211H=",    "RDRegion=",           "DfsEnable="};
    std::vector<std::string> out;
    // Going through the profile on the outside keeps the lines in file order, whatever the order
    // of the keys.
    for (const std::string& line : profile)
        for (const char* key : keys)
            if (line.starts_with(key)) out.push_back(line);
    return out;
}

struct RegionCase {
    const char* what;
    int band;
    const char* region;
    bool wds_repeater;
    std::vector<std::string> expected;
};

// Each case sets little more than the region, so the seven lines compared follow from it, the band
// and the WDS repeater mode.
class Region : public ::testing::TestWithParam<RegionCase> {};

TEST_P(Region, DecidesThePlanAndRadarLines) {
    const RegionCase& c = GetParam();
    wireless_device dev{{c.band == 1 ? "wifi_region1" : "wifi_region", c.region}};
    // These are band 1's WDS keys, the ones that can switch radar handling off.
    if (c.wds_repeater) {
        dev.set_cfg("wifi_wds1", "1");
        dev.set_cfg("wifi_wds_apmode1", "r");
    }
    EXPECT_THAT(region_lines(dev.profile(c.band)), ElementsAreArray(c.expected));
}

// Canada appears three times to separate the rules: on band 1 the repeater mode changes the A-band
// plan from 7 to 10 and clears the radar lines, while on band 0 the plan is 7 but the radar lines
// stay off. Algeria's row has an empty A-band plan, which is written as it is, whereas the unknown
// Atlantis gets the fallback 7. The empty region finds its own row and gets 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, Region,
    ::testing::Values(
        RegionCase{"canada_5",
                   1,
                   "Canada",
                   false,
                   {"CountryRegion=0", "CountryRegionABand=7", "CountryCode=CA",
                    "AutoChannelSkipList=120;124;128;132", "IEEE80211H=1", "RDRegion=FCC", "DfsEnable=1"}},
        RegionCase{"canada_5_wds_repeater",
                   1,
                   "Canada",
                   true,
                   {"CountryRegion=0", "CountryRegionABand=10", "CountryCode=CA",
                    "AutoChannelSkipList=120;124;128;132", "IEEE80211H=0", "RDRegion=", "DfsEnable=0"}},
        RegionCase{"canada_24",
                   0,
                   "Canada",
                   false,
                   {"CountryRegion=0", "CountryRegionABand=7", "CountryCode=CA",
                    "AutoChannelSkipList=1;11;12;13", "IEEE80211H=0", "RDRegion=", "DfsEnable=0"}},
        RegionCase{"japan_5",
                   1,
                   "Japan",
                   false,
                   {"CountryRegion=1", "CountryRegionABand=1", "CountryCode=JP",
                    "AutoChannelSkipList=120;124;128;132", "IEEE80211H=1", "RDRegion=JAP", "DfsEnable=1"}},
        RegionCase{"europe_5",
                   1,
                   "Europe",
                   false,
                   {"CountryRegion=1", "CountryRegionABand=1", "CountryCode=",
                    "AutoChannelSkipList=120;124;128;132", "IEEE80211H=1", "RDRegion=CE", "DfsEnable=1"}},
        RegionCase{"taiwan_5",
                   1,
                   "Taiwan",
                   false,
                   {"CountryRegion=0", "CountryRegionABand=7", "CountryCode=US",
                    "AutoChannelSkipList=52;120;124;128;132", "IEEE80211H=1", "RDRegion=FCC", "DfsEnable=1"}},
        RegionCase{"russia_5",
                   1,
                   "Russia",
                   false,
                   {"CountryRegion=1", "CountryRegionABand=9",
                    "CountryCode=", "AutoChannelSkipList=100;104;108;112;116;132;136;140", "IEEE80211H=0",
                    "RDRegion=", "DfsEnable=0"}},
        RegionCase{"rusia_5",
                   1,
                   "Rusia",
                   false,
                   {"CountryRegion=1", "CountryRegionABand=9",
                    "CountryCode=", "AutoChannelSkipList=100;104;108;112;116;132;136;140", "IEEE80211H=0",
                    "RDRegion=", "DfsEnable=0"}},
        RegionCase{"algeria_5",
                   1,
                   "Middle East (Algeria/Syria/Yemen)",
                   false,
                   {"CountryRegion=1", "CountryRegionABand=", "CountryCode=",
                    "AutoChannelSkipList=120;124;128;132", "IEEE80211H=0", "RDRegion=", "DfsEnable=0"}},
        RegionCase{"france_5",
                   1,
                   "France",
                   false,
                   {"CountryRegion=1", "CountryRegionABand=6", "CountryCode=FR",
                    "AutoChannelSkipList=120;124;128;132", "IEEE80211H=0", "RDRegion=", "DfsEnable=0"}},
        RegionCase{"empty_5",
                   1,
                   "",
                   false,
                   {"CountryRegion=5", "CountryRegionABand=10", "CountryCode=",
                    "AutoChannelSkipList=120;124;128;132", "IEEE80211H=0", "RDRegion=", "DfsEnable=0"}},
        RegionCase{"unknown_5",
                   1,
                   "Atlantis",
                   false,
                   {"CountryRegion=5", "CountryRegionABand=7", "CountryCode=",
                    "AutoChannelSkipList=120;124;128;132", "IEEE80211H=0", "RDRegion=", "DfsEnable=0"}}),
    sys::testing::case_name());

// One setting with a value that has to be refused. The key is both where the value is stored and
// the name the console has to show.
struct HostileCase {
    const char* what;
    const char* key;
    const char* value;
    const char* line;  // the line as written: the value refused
};

class HostileValue : public ::testing::TestWithParam<HostileCase> {};

// A stored text that would add a driver setting or shift a list's entries is written as unset.
TEST_P(HostileValue, IsWrittenAsUnsetAndNamedByItsKey) {
    const HostileCase& c = GetParam();
    // WEP with default key 1 makes wifi_key1 feed both the Key1Str1 line and the WDS key lines, so
    // one stored value can be checked in two places. Two SSIDs give the RADIUS server list a
    // second entry to refuse.
    wireless_device dev{{"ssidn", "2"}, {"wifi_wep_on", "1"}, {"wifi_def_key", "1"}, {c.key, c.value}};
    const std::vector<std::string> lines = dev.profile(0);
    EXPECT_THAT(lines, Contains(c.line));
    // The count is that of a profile without the percentage line, so the refused value neither
    // added a line nor removed one.
    EXPECT_EQ(lines.size(), 305u);
    EXPECT_THAT(lines, Not(Contains("RadioOn=0")));
    const std::string console = dev.console.take();
    EXPECT_THAT(console, HasSubstr(c.key));
    // The console names the key but must not repeat the value, which may be a passphrase.
    EXPECT_THAT(console, Not(HasSubstr("RadioOn")));
}

// Most values carry a line break and a driver setting. The two list cases carry a semicolon, which
// would be allowed in a plain line. wifi_def_key2 belongs to the second SSID, so its refusal
// leaves the first entry at 1 and seven empty places after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileValue,
    ::testing::Values(HostileCase{"ssid_newline", "wifi_ssid2", "Guest\nRadioOn=0", "SSID2="},
                      HostileCase{"psk_cr", "wifi_psk_pwd", "secret\rRadioOn=0", "WPAPSK1="},
                      HostileCase{"wep_key", "wifi_key1", "abcde\nRadioOn=0", "Key1Str1="},
                      HostileCase{"radius_key", "wifi_radius_login_key", "k\nRadioOn=0", "RADIUS_Key1="},
                      HostileCase{"radius_server_list", "wifi_radius_server2", "10.0.0.1;10.0.0.2",
                                  "RADIUS_Server=0.0.0.0;0.0.0.0"},
                      HostileCase{"def_key_list", "wifi_def_key2", "1;2", "DefaultKeyID=1;;;;;;;"},
                      HostileCase{"wds_key", "wifi_key1", "k\nRadioOn=0", "Wds0Key="},
                      HostileCase{"tx_power", "wifi_powerpercent", "100\nRadioOn=0", "TxPower="},
                      HostileCase{"own_ip", "lan_ipaddr", "1.2.3.4\nRadioOn=0", "own_ip_addr="},
                      HostileCase{"access_policy", "wifi_access_control", "1\nRadioOn=0", "AccessPolicy0="}),
    sys::testing::case_name());

// The bad peer is the second of four, so its place stays empty and the good one keeps the first.
// wifi_wds is left unset: the list follows the mode alone.
TEST(HostileValue, AWdsPeerThatIsNotAMacIsWrittenEmpty) {
    wireless_device dev{{"wifi_wds_apmode", "m"},
                        {"wifi_wds_bridge1mac", "00:11:22:33:44:55"},
                        {"wifi_wds_bridge2mac", "x;RadioOn=0"}};
    EXPECT_THAT(dev.profile(0), Contains("WdsList=00:11:22:33:44:55;;;"));
}

// This is not a row of the table above because the PIN is in the other store, which that test's
// device list does not fill.
TEST(HostileValue, TheWpsPinWithALineBreakIsLeftOut) {
    wireless_device dev;
    nvram_bcm_set("wps_device_pin", "1234\nRadioOn=0");
    // Contains compares whole lines, so even the part of the PIN before the line break must be
    // gone.
    EXPECT_THAT(dev.profile(0), Contains("WscVendorPinCode="));
}

// The rekey setting ending in 8 belongs to index 7, the last SSID that still counts, so its 120
// has to come out in the eighth place. The broadcast settings are unset, which makes all eight
// SSIDs hidden.
TEST(DriverProfile, MoreThanEightSsidsAreHeldToEight) {
    wireless_device dev{{"ssidn", "12"}, {"wifi_radius_rekey_secs8", "120"}};
    const std::vector<std::string> lines = dev.profile(0);
    EXPECT_THAT(lines, IsSupersetOf({"BssidNum=8", "HideSSID=1;1;1;1;1;1;1;1",
                                     "session_timeout_interval=0;0;0;0;0;0;0;120"}));
}

}  // namespace
