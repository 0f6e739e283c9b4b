/*
 * Checks the firmware check in three stages: whether the WAN counts as usable, what the fetched
 * document does to `find_new_version`, and what the applet does with its action word. The first
 * two call check_for_new_firmware directly, in the test's own process, and not through the fork in
 * check_fw_start. Configuration, interface state, clock and downloads come from a simulated
 * device, and update_server() sets up the running version and the server's answer that the check
 * compares.
 */
#include "svcmux/check_fw/check_fw.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "platform/update/update_testing.h"
#include "svcmux/applets.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Lies under the server address that update_server() lists in /etc/update_servers; a URL elsewhere
// is not fetched, as OnlyTheNamedServersAreAsked shows.
constexpr const char* kDocumentUrl = "https://100.64.0.1/fw/fileinfo.txt";

// A router whose update server serves `document` (nullptr: the download fails).
void update_server(platform::testing::device& dev, const char* document) {
    dev.set_cfg("autoupg_fileinfo_in_nv", kDocumentUrl);
    dev.put("/etc/update_servers", "https://100.64.0.1/fw/\n");
    // The running version against which the documents in the cases below are newer or older.
    dev.put("/etc/version", "V1.0.1.10_1.0.1\n");
    if (document)
        update::testing::serve(dev.runner, {{kDocumentUrl, document}});
    else
        update::testing::serve(dev.runner, {});
}

// One WAN state and its expected result: `checked` says whether the check went ahead, `commands`
// lists the shell commands run on the way, and `slept_s` is the time spent waiting for a woken
// link.
struct WanCase {
    const char* what;
    int up_wan;           // a WAN with uptime_ above 0; 0: none
    const char* link;     // eth3's carrier
    bool wan_uptime;      // /tmp/wan_uptime exists
    const char* address;  // eth3's address; nullptr: none
    const char* mode;
    bool pppd;  // a pppd_1 runs
    bool checked;
    std::vector<std::string> commands;
    unsigned long long slept_s;
};

class FirmwareCheckWan : public ::testing::TestWithParam<WanCase> {};

// The server always offers a newer version here, so a check that goes ahead must leave "1", and
// one that stops at the WAN test leaves both the time and the flag unset.
TEST_P(FirmwareCheckWan, ChecksOnlyWithAUsableWan) {
    const WanCase& c = GetParam();
    platform::testing::device dev{{"wan_ifname", "eth3"}, {"wan_mode", c.mode}, {"default_wan", "1"}};
    update_server(dev, "[Major]\nfile=K7320-V1.0.2.0.img\nmd5=ab\nsize=5\n");
    if (c.up_wan) dev.set_rt("wan", "uptime_", c.up_wan, "42");
    dev.put("/sys/class/net/eth3/carrier", c.link);
    if (c.wan_uptime) dev.put("/tmp/wan_uptime", "5");
    if (c.address) dev.interfaces.set_ipv4("eth3", c.address, "255.255.255.0");
    sys::set_kernel_root(dev.root.dir());
    // The length is given because /proc separates arguments with NUL bytes: "pppd_1", the NUL and
    // "-d" make 6 + 1 + 2 = 9, and without the count the string would end after "pppd_1".
    if (c.pppd) dev.put("/proc/77/cmdline", std::string("pppd_1\0-d", 9));

    check_fw::check_for_new_firmware();

    EXPECT_EQ(dev.has_cfg("upg_fw_check_time"), c.checked);
    EXPECT_EQ(dev.cfg("find_new_version"), c.checked ? "1" : "");
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(c.commands));
    EXPECT_EQ(dev.clock.slept_us / 1000000, c.slept_s);  // whole seconds: the runner adds microseconds
}

const std::vector<std::string> kWake = {"/usr/bin/killall -SIGUSR1 pppd_1 >/dev/null 2>&1"};

// "wan3_up" passes with no link and no address because any_wan_up() is asked first and settles the
// matter. The others reach wan_ip_usable(), which needs link, /tmp/wan_uptime and an address other
// than 10.64.64.64. The wake command and its 8 seconds appear only when the mode is a PPP one and
// a pppd runs; either condition alone gives no command and no wait.
INSTANTIATE_TEST_SUITE_P(
    Wans, FirmwareCheckWan,
    ::testing::Values(
        WanCase{"wan3_up", 3, "0", false, nullptr, "dhcpc", false, true, {}, 0},
        WanCase{
            "address_of_a_wan_not_recorded_up", 0, "1", true, "100.64.0.100", "dhcpc", false, true, {}, 0},
        WanCase{"dial_placeholder_is_no_address", 0, "1", true, "10.64.64.64", "dhcpc", false, false, {}, 0},
        WanCase{"no_link", 0, "0", true, "100.64.0.100", "dhcpc", false, false, {}, 0},
        WanCase{"wan_not_up", 0, "1", false, "100.64.0.100", "dhcpc", false, false, {}, 0},
        WanCase{"no_address", 0, "1", true, nullptr, "dhcpc", false, false, {}, 0},
        WanCase{"ppp_link_woken_then_usable", 0, "1", true, "100.64.0.100", "pppoe", true, true, kWake, 8},
        WanCase{"ppp_without_pppd_not_signalled", 0, "1", true, nullptr, "pptpc", false, false, {}, 0},
        WanCase{"no_wake_outside_ppp", 0, "1", true, nullptr, "dhcpc", true, false, {}, 0}),
    sys::testing::case_name());

// `before` and `after` are the values of `find_new_version` around one check.
struct AnswerCase {
    const char* what;
    const char* document;  // nullptr: the download fails
    const char* before;
    const char* after;
};

class FirmwareCheckAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(FirmwareCheckAnswer, RecordsWhatTheDocumentSays) {
    const AnswerCase& c = GetParam();
    platform::testing::device dev{{"find_new_version", c.before}};
    // One WAN recorded as up opens the way to the download, so no link, address or carrier needs
    // to be set.
    dev.set_rt("wan", "uptime_", 1, "42");
    dev.clock.set(1712345678, 500);
    update_server(dev, c.document);
    check_fw::check_for_new_firmware();
    EXPECT_EQ(dev.cfg("find_new_version"), c.after);
    // The time is expected in every case, the failed download included, because it is stored
    // before the document is fetched.
    EXPECT_EQ(dev.cfg("upg_fw_check_time"), "1712345678");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FirmwareCheckAnswer,
    ::testing::Values(AnswerCase{"newer", "[Major]\nfile=K7320-V1.0.2.0.img\nmd5=ab\nsize=5\n", "0", "1"},
                      AnswerCase{"newer_by_the_fourth_number_only",
                                 "[Major]\nfile=K7320-V1.0.1.11.img\nmd5=ab\nsize=5\n", "1", "0"},
                      AnswerCase{"older", "[Major]\nfile=K7320-V1.0.0.99.img\nmd5=ab\nsize=5\n", "1", "0"},
                      AnswerCase{"unparsable_records_nothing", "[Major]\nfile=K7320-V1.0.2.0.img\n", "1",
                                 "1"},
                      AnswerCase{"failed_download_writes_0_over_1", nullptr, "1", "0"}),
    sys::testing::case_name());

// The configured URL is outside the listed server, so no process is started and the result is that
// of a failed download: "0" replaces "1".
TEST(FirmwareCheckAnswer, OnlyTheNamedServersAreAsked) {
    platform::testing::device dev{{"find_new_version", "1"}};
    dev.set_rt("wan", "uptime_", 1, "42");
    update_server(dev, "[Major]\nfile=K7320-V1.0.2.0.img\nmd5=ab\nsize=5\n");
    dev.set_cfg("autoupg_fileinfo_in_nv", "http://elsewhere.example/fw/fileinfo.txt");
    check_fw::check_for_new_firmware();
    EXPECT_THAT(dev.runner.started, IsEmpty());
    EXPECT_EQ(dev.cfg("find_new_version"), "0");
}

struct ActionCase {
    const char* what;
    std::vector<const char*> words;
    std::vector<std::string> commands;
    const char* out;
};

class FirmwareCheckActions : public ::testing::TestWithParam<ActionCase> {};

// run_action reports a missing or unknown word through usage(), but check_fw_main drops its result
// and returns 0.
TEST_P(FirmwareCheckActions, AlwaysZero) {
    platform::testing::device dev;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(platform::testing::run_applet(check_fw_main, "rc_check_fw", GetParam().words), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), GetParam().out);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(GetParam().commands));
}

// "stop" is unknown to this applet, whose table has start, restart and fwautoupd. The usage text
// ends in a blank with no newline.
INSTANTIATE_TEST_SUITE_P(
    Actions, FirmwareCheckActions,
    ::testing::Values(ActionCase{"fwautoupd", {"fwautoupd"}, {"/usr/sbin/fwautoupd &"}, ""},
                      ActionCase{"missing", {}, {}, "error usage "},
                      ActionCase{"unknown", {"stop"}, {}, "error usage "}),
    sys::testing::case_name());

}  // namespace
