/*
 * Runs the WPS LED calls, the radio MAC and driver version calls, the lease lookup and the
 * association list against a fake device and a fake wireless driver. A test first puts settings,
 * files or driver answers into the fakes, then makes the call and compares its result with the
 * shell commands recorded, the console text or the time slept. Tables of cases feed the
 * parameterised tests, while single tests cover what needs its own setup. The fakes are made
 * inside each test or loop pass, so commands and files do not carry over. They must exist before
 * the call under test, which reaches them without being handed them.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "libwlhelp/udhcpd_lease.h"
#include "libwlhelp/wlhelp.h"
#include "platform/store/nvram.h"
#include "platform/testing/device.h"
#include "platform/wifidrv/wifi_driver_testing.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using wifi_driver::testing::bytes;
using wifi_driver::testing::fake_driver;

namespace {

constexpr uint16_t kOidSetupLock = 0x0764;

// Commands are compared as whole strings, so the double blanks and the trailing blank here are
// part of what is checked.
const std::string kOff = "/usr/sbin/led_app off  45 ";
const std::string kOn = "/usr/sbin/led_app on  45 ";
const std::string kBlinkActive = "/usr/sbin/led_app blink_always  45  1 500 500 0";
const std::string kBlinkError = "/usr/sbin/led_app blink_always  45  1 100 100 0";
const std::string kBlinkLock = "/usr/sbin/led_app blink_always  45  1 100 900 0";

struct PatternCase {
    const char* what;
    void (*pattern)();
    std::vector<std::string> commands;
};

// Each blinking pattern first turns the LED off; as the lists are compared in order, a blink sent
// before the off command fails too.
const PatternCase kPatterns[] = {
    {"off", wps_led_off, {kOff}},
    {"active", wps_led_active, {kOff, kBlinkActive}},
    {"error", wps_led_error, {kOff, kBlinkError}},
    {"aplock", wps_led_aplock, {kOff, kBlinkLock}},
};

class LedPatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(LedPatterns, RunTheLedToolWithItsBlanks) {
    platform::testing::device dev;
    GetParam().pattern();
    EXPECT_EQ(dev.runner.commands, GetParam().commands);
}

INSTANTIATE_TEST_SUITE_P(Cases, LedPatterns, ::testing::ValuesIn(kPatterns), sys::testing::case_name());

// One state of the settings and the driver. An empty string for a radio's setting means the key is
// not set at all, which differs from "0".
struct IdleCase {
    const char* what;
    const char* wan_mode;
    const char* if_on;
    const char* wep_on;
    const char* if_on1;
    const char* wep_on1;
    uint8_t lock_ra0;
    uint8_t lock_rai0;
    std::vector<std::string> commands;
};

// In these cases the LED is on when a radio is both on and secured. With "1","0" and "1","3" the
// first radio is on but open and the second is on and secured, which is enough for kOn. Bridge
// mode gives off even with both radios secured, and a setup lock on either radio replaces the
// steady light with the lock pattern.
const IdleCase kIdle[] = {
    {"bridge_mode_is_off", "bridge", "1", "3", "1", "3", 0, 0, {kOff}},
    {"unsecured_is_off", "dhcpc", "1", "0", "1", "0", 0, 0, {kOff}},
    {"radios_off_is_off", "dhcpc", "0", "3", "0", "3", 0, 0, {kOff}},
    {"one_secured_is_on", "dhcpc", "1", "0", "1", "3", 0, 0, {kOn}},
    {"missing_keys_count_as_secured", "dhcpc", "", "", "0", "0", 0, 0, {kOn}},
    {"setup_lock_on_rai0", "dhcpc", "1", "3", "1", "3", 0, 1, {kOff, kBlinkLock}},
    {"setup_lock_on_ra0", "dhcpc", "1", "3", "0", "0", 1, 0, {kOff, kBlinkLock}},
};

class IdleLed : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleLed, FollowsTheRadiosSecurityAndLock) {
    const IdleCase& c = GetParam();
    platform::testing::device dev{{"wan_mode", c.wan_mode}};
    // Skipping the empty values leaves those keys missing, which is how
    // missing_keys_count_as_secured gets its state: nothing is stored for the first radio, the
    // second is off, and the LED is still expected on.
    for (auto [key, value] : {std::pair{"wifi_if_on", c.if_on}, std::pair{"wifi_wep_on", c.wep_on},
                              std::pair{"wifi_if_on1", c.if_on1}, std::pair{"wifi_wep_on1", c.wep_on1}})
        if (*value != '\0') dev.set_cfg(key, value);
    fake_driver driver;
    // Each radio gets its own one-byte answer, so a query sent to only one interface would miss
    // the lock in one of the two lock cases.
    driver.answer("ra0", wifi_driver::kOidQuery, kOidSetupLock, {{c.lock_ra0}});
    driver.answer("rai0", wifi_driver::kOidQuery, kOidSetupLock, {{c.lock_rai0}});
    wps_led_idle();
    EXPECT_EQ(dev.runner.commands, c.commands);
}

INSTANTIATE_TEST_SUITE_P(Cases, IdleLed, ::testing::ValuesIn(kIdle), sys::testing::case_name());

// The driver is given no answers here, so the lock query fails instead of returning 0. The idle
// state must still come out as on, not as locked.
TEST(IdleLed, ADriverWithoutTheLockQueryCountsAsUnlocked) {
    platform::testing::device dev{{"wan_mode", "dhcpc"}, {"wifi_if_on", "1"}, {"wifi_wep_on", "3"}};
    fake_driver driver;
    wps_led_idle();
    EXPECT_THAT(dev.runner.commands, ElementsAre(kOn));
}

// Bridge mode makes the idle step a single off command, so the expected list is the error
// pattern's two commands followed by one more off. Zero seconds checks that no extra wait is
// added.
TEST(ErrorThenIdle, SleepsTheSecondsBetween) {
    for (int seconds : {0, 3}) {
        platform::testing::device dev{{"wan_mode", "bridge"}};
        // Taken as a difference, so that only the sleep of the call itself is counted.
        unsigned long long slept = dev.clock.slept_us;
        wps_led_error_sleep_idle(seconds);
        EXPECT_THAT(dev.runner.commands, ElementsAre(kOff, kBlinkError, kOff));
        EXPECT_EQ(dev.clock.slept_us - slept, seconds * 1000000ULL);
    }
}

// ---- radio EEPROM MAC ----

std::string image_with(size_t at, std::vector<uint8_t> mac, size_t size = 0x10000) {
    // Filled with 0xff, so bytes read from a wrong place do not look like the MAC given.
    std::string image(size, '\xff');
    image[at] = '\x28';  // chip id 7628, little-endian
    image[at + 1] = '\x76';
    // The MAC starts four bytes after the chip id, where set_ralink_wifi_mac reads it; the two
    // bytes between keep their 0xff.
    for (size_t i = 0; i < mac.size(); ++i) image[at + 4 + i] = static_cast<char>(mac[i]);
    return image;
}

// The console field is a piece of the output that must appear, not the whole of it.
struct MacCase {
    const char* what;
    const char* ifname;
    const char* wanted;
    int result;
    std::vector<std::string> commands;
    const char* console;
};

// The stored MAC has letters in it, so that the comparison without regard to case is really
// exercised.
const std::vector<uint8_t> kStored{0xaa, 0xbb, 0xcc, 0x00, 0x00, 0x01};

// Each command writes two MAC bytes with the second one first: "00:11" goes to offset 4 as 1100,
// "22:33" to 6 as 3322 and "44:55" to 8 as 5544. Digits keep their written case, so "0a:Bc"
// becomes Bc0a. A refused text returns 0 with no commands, just as an equal MAC does, so only the
// console text tells the two apart. The text "00:11:22:33:44:5" fails at its NUL, where the
// seventeenth character should be a hex digit.
const MacCase kMacs[] = {
    {"rai0_new_mac",
     "rai0",
     "00:11:22:33:44:55",
     1,
     {"/sbin/ifconfig rai0 up", "/sbin/iwpriv rai0 e2p 4=1100", "/sbin/iwpriv rai0 e2p 6=3322",
      "/sbin/iwpriv rai0 e2p 8=5544"},
     "Use E2P commands to change MAC address:\n"},
    {"ra0_letters_as_written",
     "ra0",
     "0a:Bc:dE:F0:12:34",
     1,
     {"/sbin/ifconfig ra0 up", "/sbin/iwpriv ra0 e2p 4=Bc0a", "/sbin/iwpriv ra0 e2p 6=F0dE",
      "/sbin/iwpriv ra0 e2p 8=3412"},
     "updating MAC address...\n"},
    {"only_first_17_characters_count",
     "ra0",
     "00:11:22:33:44:55;reboot",
     1,
     {"/sbin/ifconfig ra0 up", "/sbin/iwpriv ra0 e2p 4=1100", "/sbin/iwpriv ra0 e2p 6=3322",
      "/sbin/iwpriv ra0 e2p 8=5544"},
     "updating"},
    {"same_mac_other_case", "ra0", "AA:bb:Cc:00:00:01", 0, {}, "no update!\n"},
    {"no_wanted_mac", "ra0", nullptr, 0, {}, "no update!\n"},
    {"not_hex", "ra0", "00:11;reboot", 0, {}, "refused MAC address \"00:11;reboot\""},
    {"command_in_a_pair", "rai0", "00:11:22:33:$(x):55", 0, {}, "refused"},
    {"empty", "ra0", "", 0, {}, "refused"},
    {"short", "ra0", "00:11:22:33:44:5", 0, {}, "refused"},
    {"dashes", "ra0", "00-11-22-33-44-55", 0, {}, "refused"},
};

class RadioMac : public ::testing::TestWithParam<MacCase> {};

TEST_P(RadioMac, WritesTheWordsOnlyForADifferentMac) {
    const MacCase& c = GetParam();
    platform::testing::device dev;
    std::string image = image_with(0, kStored);
    // Both radios get the same chip id and MAC, so one expected console line serves either
    // interface. Ten bytes are replaced at the start of rai0's image: two of chip id, two between
    // and six of MAC.
    image.replace(0x8000, 10, image_with(0, kStored, 10));
    dev.put("/dev/mtdblock16", image);
    EXPECT_EQ(set_ralink_wifi_mac(c.ifname, c.wanted), c.result);
    EXPECT_EQ(dev.runner.commands, c.commands);
    std::string console = dev.console.take();
    EXPECT_THAT(console, HasSubstr(c.console));
    // Checked in every case, since the current MAC is printed before the wanted one is compared or
    // refused.
    EXPECT_THAT(console, HasSubstr("chip id 7628, MAC AA:BB:CC:00:00:01"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RadioMac, ::testing::ValuesIn(kMacs), sys::testing::case_name());

// The images hold different MACs, so asking for each radio's own gives 0. The third call wants
// ra0's MAC on rai0 and must return 1, which it would not if rai0 were read from the start of the
// file.
TEST(RadioMac, ReadsEachRadiosOwnImage) {
    platform::testing::device dev;
    std::string image = image_with(0, {0, 0x11, 0x22, 0x33, 0x44, 0x55});
    image.replace(0x8000, 10, image_with(0, {0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb}, 10));
    dev.put("/dev/mtdblock16", image);
    unsigned long long slept = dev.clock.slept_us;
    EXPECT_EQ(set_ralink_wifi_mac("ra0", "00:11:22:33:44:55"), 0);
    EXPECT_EQ(set_ralink_wifi_mac("rai0", "66:77:88:99:AA:BB"), 0);
    EXPECT_EQ(set_ralink_wifi_mac("rai0", "00:11:22:33:44:55"), 1);
    EXPECT_EQ((dev.clock.slept_us - slept) / 1000000, 3u);  // a second on either path
}

TEST(RadioMac, AnImageThatCannotBeReadWholeWritesNothing) {
    struct {
        const char* ifname;
        // The code reads 32 bytes from the start of the radio's image. A size of 9 ends one byte
        // before the MAC does, 0x8000 leaves nothing for rai0, and 0x8000 + 31 has the whole MAC
        // but is one byte short of the full read, which must fail as well.
        size_t size;  // 0: no image
    } const cases[] = {{"ra0", 0}, {"ra0", 9}, {"rai0", 0x8000}, {"rai0", 0x8000 + 31}};
    for (const auto& c : cases) {
        platform::testing::device dev;
        if (c.size > 0) dev.put("/dev/mtdblock16", std::string(c.size, '\x01'));
        EXPECT_EQ(set_ralink_wifi_mac(c.ifname, "00:11:22:33:44:55"), -1) << c.ifname << " " << c.size;
        EXPECT_TRUE(dev.runner.commands.empty()) << c.ifname << " " << c.size;
    }
}

// ---- driver version ----

TEST(DriverVersion, TheDriversTextOrNA) {
    platform::testing::device dev;
    fake_driver driver;
    // Sixteen characters fill the driver's answer completely and leave no room for a NUL, so the
    // call has to add its own as the seventeenth byte.
    const std::string sixteen = "1234567890abcdef";
    driver.answer("ra0", wifi_driver::kOidQuery, 0x0608, {bytes(sixteen.begin(), sixteen.end())});
    char version[17];
    // Filled with 'x' so that a missing terminator shows up in the string comparison.
    std::memset(version, 'x', sizeof version);
    EXPECT_EQ(GetWifiDriverVersion(0, version), 0);
    EXPECT_STREQ(version, "1234567890abcdef");
    // Only ra0 has an answer, so band 1 fails its query and gets the fallback text, still with a
    // return of 0.
    EXPECT_EQ(GetWifiDriverVersion(1, version), 0);
    EXPECT_STREQ(version, "N/A");
    // Shows that band 1 was really asked of rai0 and did not get its text without a query.
    EXPECT_EQ(driver.requests.back().ifname, "rai0");
}

// ---- leases and the association list ----

udhcpd_lease lease(std::vector<uint8_t> mac, const char* ip) {
    // An empty MAC leaves the hardware address zero and a null ip leaves the leased address zero;
    // together they make the record that ends the table.
    udhcpd_lease l{};
    if (!mac.empty()) std::memcpy(l.chaddr, mac.data(), mac.size());
    // inet_addr gives network byte order, which the lookup returns unchanged, so results can be
    // compared with inet_addr directly.
    l.yiaddr = ip != nullptr ? inet_addr(ip) : 0;
    l.expires = htonl(600);
    std::strcpy(l.hostname, "host");
    return l;
}

// Writes the records as their raw bytes with nothing before or between them, which is the layout
// dhcp_lease_get_ip steps through.
std::string lease_file(const std::vector<udhcpd_lease>& leases) {
    std::string file(leases.size() * sizeof(udhcpd_lease), '\0');
    std::memcpy(file.data(), leases.data(), file.size());
    return file;
}

const std::vector<uint8_t> kA{0x02, 0x1a, 0xb0, 0, 0, 1}, kB{0x02, 0x1a, 0xb0, 0, 0, 2},
    kC{0xde, 0xad, 0, 0, 0, 3};

struct LeaseCase {
    const char* what;
    const char* mac;
    const char* ip;  // nullptr: 0
};

// The third address does have a record, but behind the one with a zero address, so it must not be
// found. The upper-case text finds a record because bytes are compared, not characters.
const LeaseCase kLeases[] = {
    {"first", "02:1a:b0:00:00:01", "192.168.1.10"},
    {"second_upper_case", "02:1A:B0:00:00:02", "192.168.1.11"},
    {"after_the_end_record", "de:ad:00:00:00:03", nullptr},
    {"unknown", "02:1a:b0:00:00:09", nullptr},
    {"not_a_mac", "station", nullptr},
    {"five_bytes", "02:1a:b0:00:00", nullptr},
    {"empty", "", nullptr},
};

class LeaseLookup : public ::testing::TestWithParam<LeaseCase> {};

TEST_P(LeaseLookup, SearchesUpToTheFirstEmptyAddress) {
    platform::testing::device dev;
    // The empty record sits between the second and third leases, so the search has to stop there
    // to pass the after_the_end_record case.
    dev.put("/var/udhcpd.leases", lease_file({lease(kA, "192.168.1.10"), lease(kB, "192.168.1.11"),
                                              lease({}, nullptr), lease(kC, "192.168.1.12")}));
    const LeaseCase& c = GetParam();
    EXPECT_EQ(dhcp_lease_get_ip(c.mac), c.ip != nullptr ? inet_addr(c.ip) : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LeaseLookup, ::testing::ValuesIn(kLeases), sys::testing::case_name());

// The device has no lease file here; that and a null MAC both give 0, the same result as an
// unknown station.
TEST(LeaseLookup, NoLeaseFileOrNoMac) {
    platform::testing::device dev;
    EXPECT_EQ(dhcp_lease_get_ip("02:1a:b0:00:00:01"), 0u);
    EXPECT_EQ(dhcp_lease_get_ip(nullptr), 0u);
}

// Records that the bytes of a part-read MAC text (zero where nothing was read) would match.
TEST(LeaseLookup, ATextThatIsNotAWholeMacMatchesNoRecord) {
    platform::testing::device dev;
    dev.put("/var/udhcpd.leases", lease_file({lease({0, 0, 0, 0, 0, 0}, "192.168.1.20"),
                                              lease({0x02, 0x1a, 0xb0, 0, 0, 0}, "192.168.1.21")}));
    for (const char* text : {"", "02:1a:b0:00:00", "02:1a:b0:00:00:", "02-1a-b0-00-00-00", "station"})
        EXPECT_EQ(dhcp_lease_get_ip(text), 0u) << text;
    // A whole MAC does find the second record, so the zeros above come from the incomplete texts
    // and not from an unreadable file.
    EXPECT_EQ(dhcp_lease_get_ip("02:1a:b0:00:00:00"), inet_addr("192.168.1.21"));
}

// The 254 leading records all carry another MAC and a nonzero address, so neither a match nor an
// end record stops the search early. The wanted lease is record 255, and only the limit keeps it
// from being found.
TEST(LeaseLookup, ReadsAtMost254Records) {
    platform::testing::device dev;
    std::vector<udhcpd_lease> leases(254, lease(kA, "10.0.0.1"));
    leases.push_back(lease(kB, "10.0.0.2"));
    dev.put("/var/udhcpd.leases", lease_file(leases));
    EXPECT_EQ(dhcp_lease_get_ip("02:1a:b0:00:00:02"), 0u);
}

TEST(AssocList, NewestFirstWithLeasedAddresses) {
    platform::testing::device dev;
    dev.put("/var/udhcpd.leases", lease_file({lease(kB, "192.168.1.11")}));
    // The file is put in place beforehand as the output of the command, which the test only checks
    // as recorded text. Its first line is the heading and must not become a station.
    dev.put("/tmp/wifi_assoclist", "ADDR AID CHAN\n02:1a:b0:00:00:01 1 6\n02:1a:b0:00:00:02 2 6\n");
    // Starts with a count of 99 to show that the call resets it and does not add to it.
    wlan_assoc_info info{99, nullptr};
    EXPECT_EQ(dv_get_wlan_assoc_info(&info), 1);
    EXPECT_THAT(dev.runner.commands, ElementsAre("wlanconfig ath0 list sta >/tmp/wifi_assoclist"));
    ASSERT_EQ(info.count, 2u);
    EXPECT_STREQ(info.head->mac, "02:1a:b0:00:00:02");
    EXPECT_STREQ(info.head->ip, "192.168.1.11");
    EXPECT_STREQ(info.head->next->mac, "02:1a:b0:00:00:01");
    // The first station has no lease, so it stays in the list with the zero address.
    EXPECT_STREQ(info.head->next->ip, "0.0.0.0");
    EXPECT_EQ(info.head->next->next, nullptr);
    dv_free_wlan_assoc_info(&info);
    EXPECT_EQ(info.head, nullptr);
    EXPECT_EQ(info.count, 0u);
    dv_free_wlan_assoc_info(nullptr);
}

TEST(AssocList, NoOutputFileIsNoList) {
    platform::testing::device dev;
    // The count of 3 must be cleared even though the call fails, so that a caller who ignores the
    // result sees an empty list.
    wlan_assoc_info info{3, nullptr};
    EXPECT_EQ(dv_get_wlan_assoc_info(&info), 0);
    EXPECT_EQ(info.count, 0u);
    EXPECT_EQ(dv_get_wlan_assoc_info(nullptr), 0);
}

// An empty list is a success, unlike a missing output file: the return value of 1 tells the two
// apart, as the count is 0 in both.
TEST(AssocList, AHeaderAloneIsAnEmptyList) {
    platform::testing::device dev;
    dev.put("/tmp/wifi_assoclist", "ADDR AID CHAN\n");
    wlan_assoc_info info{};
    EXPECT_EQ(dv_get_wlan_assoc_info(&info), 1);
    EXPECT_EQ(info.count, 0u);
    EXPECT_EQ(info.head, nullptr);
}

}  // namespace
