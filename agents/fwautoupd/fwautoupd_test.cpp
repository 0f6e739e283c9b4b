/*
 * Runs the whole upgrader against a simulated device and checks the console, the clock, the
 * started programs and the flash entry. A test lays down settings and files, sets the clock where
 * time matters, calls fwautoupd::run() and reads back what the device recorded. Sleeping moves the
 * simulated clock, so a wait of hours ends at once. The groups follow the order of the run:
 * setting, wait, dial, attempt. The last two start at 1:00 with 1:00 drawn, so no wait mixes into
 * their results.
 */
#include "agents/fwautoupd/fwautoupd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "libupgrade/fw_image_builder.h"
#include "platform/testing/device.h"
#include "platform/update/update_testing.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Taking off the remainder of 80000 seconds leaves 1699920000, a multiple of 86400. The cases
// count seconds from here, which matches local hours only while the device's local time is UTC.
constexpr time_t kMidnight = 1700000000 - 1700000000 % 86400;  // 00:00 UTC
constexpr const char* kDocumentUrl = "https://updates.example.net/fw/fileinfo.txt";
constexpr const char* kMd5 = "0123456789abcdef0123456789abcdef";
constexpr const char* kBoard = "K73";

// Two random words: the first gives the hour (n % 3 + 1), the second the minute (m % 60).
std::string random_words(uint32_t n, uint32_t m) {
    // Copies the words byte for byte in the machine's own order, as fread() takes them back into a
    // uint32_t. The lengths of 4 are needed because small numbers contain zero bytes.
    return std::string(reinterpret_cast<const char*>(&n), 4) +
           std::string(reinterpret_cast<const char*>(&m), 4);
}

struct tm local_now() {
    return sys::local_time(sys::now());
}

struct OffCase {
    const char* what;
    const char* setting;  // nullptr: the key is missing
};

class FeatureOff : public ::testing::TestWithParam<OffCase> {};

TEST_P(FeatureOff, ExitsAtOnce) {
    platform::testing::device dev;
    // A missing key is a case apart from an empty value; neither gives a text that begins with
    // 'Y', so both must leave the feature off.
    if (GetParam().setting) dev.set_cfg("tc_auto_update_enable_2", GetParam().setting);
    dev.put("/dev/random", random_words(0, 0));
    EXPECT_EQ(fwautoupd::run(), 0);
    std::string console = dev.console.take();
    EXPECT_THAT(console, HasSubstr("fwautoupd function turn off \n"));
    EXPECT_THAT(console, Not(HasSubstr("turn on")));
    EXPECT_EQ(dev.clock.slept_us, 0u);
    EXPECT_THAT(dev.runner.started, IsEmpty());
}

// starts_with('Y') is case-sensitive, which is why a lower-case y counts as off.
INSTANTIATE_TEST_SUITE_P(Settings, FeatureOff,
                         ::testing::Values(OffCase{"no", "N"}, OffCase{"empty", ""},
                                           OffCase{"missing", nullptr}, OffCase{"lower_case_yes", "y"}),
                         sys::testing::case_name());

struct TimeCase {
    const char* what;
    const char* random;  // nullptr: no /dev/random
    long start;          // seconds after midnight
    long acts_at;        // seconds after the first midnight when the attempt is made
};

class UpgradeTime : public ::testing::TestWithParam<TimeCase> {};

// No document address is configured, so the attempt ends at once in "need not upg" and the clock
// afterwards shows when the wait ended.
TEST_P(UpgradeTime, WaitsInHalfMinutesForTheDrawnTime) {
    const TimeCase& c = GetParam();
    platform::testing::device dev{{"tc_auto_update_enable_2", "Y"}};
    // The explicit length keeps the zero bytes; built from the bare pointer, the string would stop
    // at the first of them.
    if (c.random) dev.put("/dev/random", std::string(c.random, 8));
    dev.clock.set(kMidnight + c.start, 100);
    fwautoupd::run();
    // The window is one minute wide because is_upgrade_time() compares only hour and minute: a
    // start at 1:00:10 with 1:00 drawn acts at once, 10 seconds in.
    EXPECT_GE(sys::now() - kMidnight, c.acts_at);
    EXPECT_LT(sys::now() - kMidnight, c.acts_at + 60);
    // A remainder of 0 means whole sleeps of 30 seconds; the 8-second pause of a dial, for one,
    // would show up here.
    EXPECT_EQ(dev.clock.slept_us % 30000000ULL, 0u);
    EXPECT_THAT(dev.console.take(), HasSubstr("need not upg\n"));
}

// 2 % 3 + 1 is 3, and 479 % 60 is 59, so the minute word also exercises the modulo. Static storage
// matters, as TimeCase keeps only the pointer from c_str().
const std::string kHour3Minute59 = random_words(2, 59 + 60 * 7);
const std::string kHour1Minute0 = random_words(3, 120);

// From 1:00 to 3:59 is 10740 seconds, or 358 sleeps. A start at 2:00 has missed that day's 1:00,
// so 82800 seconds pass until 90000. Without a random source run() keeps 0:00, and from 23:58 four
// sleeps reach 86400.
INSTANTIATE_TEST_SUITE_P(
    Times, UpgradeTime,
    ::testing::Values(TimeCase{"hour_3_minute_59_from_cron", kHour3Minute59.c_str(), 3600,
                               3 * 3600 + 59 * 60},
                      TimeCase{"already_the_time", kHour1Minute0.c_str(), 3600 + 10, 3600},
                      TimeCase{"started_after_it_waits_a_day", kHour1Minute0.c_str(), 2 * 3600, 86400 + 3600},
                      TimeCase{"no_random_source_waits_for_midnight", nullptr, 23 * 3600 + 58 * 60, 86400}),
    sys::testing::case_name());

TEST(UpgradeTime, TheWaitingLineNamesTheDrawnTime) {
    platform::testing::device dev{{"tc_auto_update_enable_2", "Y"}};
    dev.put("/dev/random", kHour3Minute59);
    // At 3:58:45 the first look misses; a single sleep of 30 seconds then lands on 3:59:15, so the
    // waiting line is printed once.
    dev.clock.set(kMidnight + 3 * 3600 + 58 * 60 + 45, 100);
    fwautoupd::run();
    EXPECT_THAT(dev.console.take(),
                HasSubstr("fwautoupd function turn on \nupgrade time 3:59 .waiting for upgrade...\n"));
    EXPECT_EQ(local_now().tm_hour, 3);
    EXPECT_EQ(local_now().tm_min, 59);
}

struct DialCase {
    const char* what;
    const char* mode;
    bool default_wan_up;
    bool pppd;
    bool dialled;
};

class DialOnDemand : public ::testing::TestWithParam<DialCase> {};

TEST_P(DialOnDemand, WakesOnlyADownPppLinkWithItsPppd) {
    const DialCase& c = GetParam();
    platform::testing::device dev{
        {"tc_auto_update_enable_2", "Y"}, {"wan_mode", c.mode}, {"default_wan", "1"}};
    // Drawn time and clock are both 1:00, so the run does not wait and the sleep counted below
    // comes from the dial alone.
    dev.put("/dev/random", kHour1Minute0);
    dev.clock.set(kMidnight + 3600, 100);
    if (c.default_wan_up) dev.set_rt("wan", "uptime_", 1, "42");
    // Points the process lookup at the device's own tree, so that the pppd found is the one put
    // there and not one of the host.
    sys::set_kernel_root(dev.root.dir());
    // Arguments in a cmdline file are separated by zero bytes, so the length is given: six for
    // pppd_1, one zero and two for -d make 9.
    if (c.pppd) dev.put("/proc/77/cmdline", std::string("pppd_1\0-d", 9));
    fwautoupd::run();
    if (c.dialled) {
        EXPECT_THAT(dev.runner.commands, ElementsAre("/usr/bin/killall -SIGUSR1 pppd_1 >/dev/null 2>&1"));
        // Dialling costs 8 seconds in all; the other branch demands 0, so a needless pause fails
        // as well.
        EXPECT_EQ(dev.clock.slept_us / 1000000, 8u);
    } else {
        EXPECT_THAT(dev.runner.commands, IsEmpty());
        EXPECT_EQ(dev.clock.slept_us, 0u);
    }
}

// Each undialled case changes one condition of the first case: the link is up, no pppd runs, or
// the mode has no PPP.
INSTANTIATE_TEST_SUITE_P(Links, DialOnDemand,
                         ::testing::Values(DialCase{"pppoe_down_with_pppd", "pppoe", false, true, true},
                                           DialCase{"pptp_down_with_pppd", "pptpc", false, true, true},
                                           DialCase{"pppoe_up", "pppoe", true, true, false},
                                           DialCase{"pppoe_down_without_pppd", "pppoe", false, false, false},
                                           DialCase{"dhcp_down", "dhcpc", false, true, false}),
                         sys::testing::case_name());

// A router at its upgrade time whose HTTPS update server publishes `version` with the image.
struct AttemptCase {
    const char* what;
    const char* servers;
    const char* version;
    const char* image_board;
    const char* md5sum_says;
    bool upgrading;  // /tmp/upgrading exists: another upgrade is under way
    // The exact URLs in order; empty when the run must stop ahead of the first download.
    std::vector<std::string> fetched;
    bool flashed;
    const char* console;
};

class UpgradeAttempt : public ::testing::TestWithParam<AttemptCase> {};

TEST_P(UpgradeAttempt, FlashesOnlyANewerCheckedImage) {
    const AttemptCase& c = GetParam();
    platform::testing::device dev{{"tc_auto_update_enable_2", "Y"}, {"autoupg_fileinfo_in_nv", kDocumentUrl}};
    dev.put("/dev/random", kHour1Minute0);
    dev.clock.set(kMidnight + 3600, 100);
    dev.put("/etc/update_servers", c.servers);
    dev.put("/etc/version", "V1.0.1.10_1.0.1\n");
    dev.put("/dev/mtdblock0", fw_image_builder::build_device_block(kBoard));
    // Starts empty, so a flash shows as text written here and its absence as the unchanged empty
    // string.
    dev.put("/proc/upgrade_file", "");
    if (c.upgrading) dev.put("/tmp/upgrading", "We are upgrading...\n");
    std::string image = fw_image_builder::build_image({c.image_board, false, std::string(3000, 'i')});
    std::string file = std::string("K7320-V") + c.version + ".img";
    std::string document =
        "[Major]\r\nfile=" + file + "\r\nmd5=" + kMd5 + "\r\nsize=" + std::to_string(image.size()) + "\r\n";
    update::testing::serve(dev.runner,
                           {{kDocumentUrl, document}, {"https://updates.example.net/fw/" + file, image}});
    // Answers in md5sum's own format, digest, two spaces and name, so a case can choose the
    // verdict without altering the image. The real digest of the image plays no part.
    dev.runner.answer("/usr/sbin/md5sum '/tmp/img'", std::string(c.md5sum_says) + "  /tmp/img\n");

    fwautoupd::run();

    std::vector<std::string> fetched;
    // The word after --url tells what each started program was to fetch; comparing the whole list
    // catches a wrong order and an extra or repeated download too.
    for (const sys::program_start& p : dev.runner.started)
        fetched.push_back(update::testing::word_after(p, "--url"));
    EXPECT_EQ(fetched, c.fetched);
    if (c.flashed) {
        EXPECT_THAT(dev.file("/proc/upgrade_file"), StartsWith("/tmp/img /dev/mtdblock"));
    } else {
        EXPECT_EQ(dev.file("/proc/upgrade_file"), "");
    }
    EXPECT_THAT(dev.console.take(), HasSubstr(c.console));
}

const std::string kNewerImage = std::string("https://updates.example.net/fw/K7320-V1.0.2.0.img");

INSTANTIATE_TEST_SUITE_P(Attempts, UpgradeAttempt,
                         ::testing::Values(AttemptCase{"newer_image_flashed",
                                                       "https://updates.example.net/fw/\n",
                                                       "1.0.2.0",
                                                       kBoard,
                                                       kMd5,
                                                       false,
                                                       {kDocumentUrl, kNewerImage},
                                                       true,
                                                       "upgrading...\n"},
                                           AttemptCase{"older_image",
                                                       "https://updates.example.net/fw/\n",
                                                       "1.0.0.20",
                                                       kBoard,
                                                       kMd5,
                                                       false,
                                                       {kDocumentUrl},
                                                       false,
                                                       "need not upg\n"},
                                           AttemptCase{"equal_image",
                                                       "https://updates.example.net/fw/\n",
                                                       "1.0.1.10",
                                                       kBoard,
                                                       kMd5,
                                                       false,
                                                       {kDocumentUrl},
                                                       false,
                                                       "need not upg\n"},
                                           AttemptCase{"newer_by_the_fourth_number_only",
                                                       "https://updates.example.net/fw/\n",
                                                       "1.0.1.12",
                                                       kBoard,
                                                       kMd5,
                                                       false,
                                                       {kDocumentUrl},
                                                       false,
                                                       "need not upg\n"},
                                           AttemptCase{"wrong_md5",
                                                       "https://updates.example.net/fw/\n",
                                                       "1.0.2.0",
                                                       kBoard,
                                                       "ffffffffffffffffffffffffffffffff",
                                                       false,
                                                       {kDocumentUrl, kNewerImage},
                                                       false,
                                                       "its md5 is not the published one\nupgrade failed\n"},
                                           AttemptCase{"image_of_another_board",
                                                       "https://updates.example.net/fw/\n",
                                                       "1.0.2.0",
                                                       "Z99",
                                                       kMd5,
                                                       false,
                                                       {kDocumentUrl, kNewerImage},
                                                       false,
                                                       "not a whole image for this board\nupgrade failed\n"},
                                           AttemptCase{"another_upgrade_under_way",
                                                       "https://updates.example.net/fw/\n",
                                                       "1.0.2.0",
                                                       kBoard,
                                                       kMd5,
                                                       true,
                                                       {},
                                                       false,
                                                       "an upgrade is under way, need not upg\n"},
                                           AttemptCase{"only_a_plain_http_server",
                                                       "http://updates.example.net/fw/\n",
                                                       "1.0.2.0",
                                                       kBoard,
                                                       kMd5,
                                                       false,
                                                       {},
                                                       false,
                                                       "need not upg\n"}),
                         sys::testing::case_name());

}  // namespace
