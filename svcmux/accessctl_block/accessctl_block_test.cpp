/*
 * Runs the applet on a simulated device and reads back the lines that reach the module's control
 * file. That file stands for the module itself: putting it there means loaded, removing it means
 * unloaded. One table covers the lines sent to a loaded module, a single test covers the loading,
 * and two more tables cover the feature being off and wrong command words.
 */
#include "svcmux/accessctl_block/accessctl_block.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

constexpr const char* kControl = "/proc/accessctl_block";
constexpr const char* kInsmod = "/sbin/insmod /lib/modules/accessctl_block.ko";
constexpr const char* kRmmod = "/sbin/rmmod /lib/modules/accessctl_block.ko";

int rc_accessctl_block(const std::vector<const char*>& words) {
    return platform::testing::run_applet(accessctl_block_main, "rc_accessctl_block", words);
}

// The module as the kernel keeps it: its control file exists while it is loaded.
void model_module(platform::testing::device& dev) {
    // The hook acts on the exact command strings, so the control file appears or goes just when
    // the code runs those very commands.
    dev.runner.on_run = [&dev](const std::string& command) {
        if (command == kInsmod) dev.put(kControl, "");
        if (command == kRmmod) sys::unlink(kControl);
    };
}

// The settings are added to an enabled feature, and the lines are everything the control file must
// hold afterwards, in order.
struct LinesCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> config;
    std::vector<std::string> lines;
};

class Lines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(Lines, StartOnALoadedModuleSendsTheModeAndTheList) {
    platform::testing::device dev{{"macblock_enable", "1"}};
    for (const auto& [key, value] : GetParam().config) dev.set_cfg(key, value);
    // The file is there before the start, so no insmod is due and the command list has to stay
    // empty.
    dev.put(kControl, "");
    EXPECT_EQ(rc_accessctl_block({"start"}), 0);
    EXPECT_THAT(dev.file_lines(kControl), ElementsAreArray(GetParam().lines));
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

// Both MACs are defined ahead of the long list, because objects in one file are initialised in
// order and the list is built from them.
const std::string kA = "00:11:22:33:44:55";
const std::string kB = "AA:BB:CC:DD:EE:0F";
// A list whose 1507-character cut falls inside its last MAC.
const std::string kLongList = [] {
    // An entry with its semicolon takes 18 characters, so the loop stops at 83 entries, or 1494
    // characters.
    std::string list;
    while (list.size() + kA.size() + 1 <= 1500) list += kA + ";";
    // The last MAC brings the length to 1511. The cut at 1507 leaves 13 of its 17 characters,
    // "AA:BB:CC:DD:E".
    return list + kB;
}();

// The list cases show that empty and refused items use up no number. The one with a newline inside
// an item must not add a second mode line. The bypass cases fix that line ahead of the mode line,
// and the allow case fills both lists to show that the mode picks one.
INSTANTIATE_TEST_SUITE_P(
    Table, Lines,
    ::testing::Values(LinesCase{"block_list_empty_item_skipped",
                                {{"block_state", "1"}, {"mac_block_list", kA + ";;" + kB}},
                                {"block_state=1", "block_list=0-" + kA, "block_list=1-" + kB}},
                      LinesCase{"allow_list",
                                {{"block_state", "0"}, {"mac_allow_list", kB + ";"}, {"mac_block_list", kA}},
                                {"block_state=0", "block_list=0-" + kB}},
                      LinesCase{"empty_state_blocks",
                                {{"block_state", ""}, {"mac_block_list", kA}},
                                {"block_state=1", "block_list=0-" + kA}},
                      LinesCase{"empty_list_mode_line_only", {{"block_state", "1"}}, {"block_state=1"}},
                      LinesCase{"ap_mode_bypass_first",
                                {{"wifi_ap_mode", "1"}, {"block_state", "0"}, {"mac_allow_list", kA}},
                                {"need_bypass_dhcp_arp=1", "block_state=0", "block_list=0-" + kA}},
                      LinesCase{"lan_bridge_bypass_first",
                                {{"lan_bridge_enable", "1"}, {"block_state", "1"}},
                                {"need_bypass_dhcp_arp=1", "block_state=1"}},
                      LinesCase{"bad_mac_skipped_like_an_empty_item",
                                {{"block_state", "1"}, {"mac_block_list", kA + ";x\nblock_state=0;" + kB}},
                                {"block_state=1", "block_list=0-" + kA, "block_list=1-" + kB}},
                      LinesCase{"cut_mac_fails_the_check",
                                {{"block_state", "1"}, {"mac_block_list", kLongList}},
                                [] {
                                    std::vector<std::string> lines{"block_state=1"};
                                    // 1511 / 18 rounds down to 83, so the lines run from 0 to 82
                                    // and the cut MAC gets none.
                                    for (size_t i = 0; i < kLongList.size() / (kA.size() + 1); ++i)
                                        lines.push_back("block_list=" + std::to_string(i) + "-" + kA);
                                    return lines;
                                }()}),
    sys::testing::case_name());

TEST(Start, LoadsAMissingModuleAndWaitsASecondBeforeTheLines) {
    platform::testing::device dev{
        {"macblock_enable", "1"}, {"block_state", "1"}, {"mac_block_list", "00:11:22:33:44:55"}};
    // The control file is absent at first, so the lines can be read back from it after the
    // modelled insmod has made it.
    model_module(dev);
    EXPECT_EQ(rc_accessctl_block({"start"}), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAre(kInsmod));
    EXPECT_THAT(dev.file_lines(kControl), ElementsAre("block_state=1", "block_list=0-00:11:22:33:44:55"));
    // A lower bound, since the short pauses between lines add to the one-second wait.
    EXPECT_GE(dev.clock.slept_us, 1000000ULL);
}

// The action to run with the feature off, the commands it may issue, and whether the control file
// is still there afterwards.
struct OffCase {
    const char* what;
    const char* action;
    std::vector<std::string> commands;
    bool loaded_after;
};

class Off : public ::testing::TestWithParam<OffCase> {};

TEST_P(Off, FeatureOffSendsNothing) {
    // A valid list is set, so silence is due to the switch and not to an empty list.
    platform::testing::device dev{{"macblock_enable", "0"}, {"mac_block_list", "00:11:22:33:44:55"}};
    model_module(dev);
    // The old text marks a loaded module, and it would change if a line were sent.
    dev.put(kControl, "old\n");
    EXPECT_EQ(rc_accessctl_block({GetParam().action}), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(GetParam().commands));
    EXPECT_EQ(dev.exists(kControl), GetParam().loaded_after);
    // The text is compared just where the module stays loaded, as rmmod takes the file away.
    if (GetParam().loaded_after) {
        EXPECT_EQ(dev.file(kControl), "old\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Off,
                         ::testing::Values(OffCase{"start_leaves_the_loaded_module", "start", {}, true},
                                           OffCase{"restart_unloads", "restart", {kRmmod}, false},
                                           OffCase{"stop_unloads", "stop", {kRmmod}, false}),
                         sys::testing::case_name());

struct UsageCase {
    const char* what;
    std::vector<const char*> words;
};

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, PrintsTheUsageAndAnswersMinus1) {
    // The feature is on, so an empty command list shows that the words themselves were turned
    // down.
    platform::testing::device dev{{"macblock_enable", "1"}};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(rc_accessctl_block(GetParam().words), -1);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                HasSubstr("accessctl_block [start|stop|restart]\n"));
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

// No word at all and an unknown one have to end the same way.
INSTANTIATE_TEST_SUITE_P(Table, Usage, ::testing::Values(UsageCase{"none", {}}, UsageCase{"other", {"load"}}),
                         sys::testing::case_name());

}  // namespace
