/*
 * Runs the SIP gateway applet on a simulated device and checks the value it writes to the kernel
 * switch. The cases pair a setting with action words to show that only the setting counts, and the
 * last test covers a device without the switch.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

constexpr const char* kSwitch = "/proc/sipalg_enable";

struct SwitchCase {
    const char* what;
    const char* dis_sip_alg;
    std::vector<const char*> words;
    // The switch has the opposite sense to the setting: disabled writes 0.
    const char* line;
};

class SipAlg : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SipAlg, TheSwitchFollowsTheSettingWhateverTheWords) {
    platform::testing::device dev{{"dis_sip_alg", GetParam().dis_sip_alg}};
    // The switch has to exist beforehand, because the applet writes to it but does not create it.
    dev.put(kSwitch, "");
    EXPECT_EQ(platform::testing::run_applet(sip_alg_main, "rc_sip_alg", GetParam().words), 0);
    EXPECT_THAT(dev.file_lines(kSwitch), ElementsAre(GetParam().line));
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

// Only the first character of the setting is looked at, so 10 disables just as 1 does.
INSTANTIATE_TEST_SUITE_P(Table, SipAlg,
                         ::testing::Values(SwitchCase{"disabled", "1", {"start"}, "0"},
                                           SwitchCase{"disabled_word_begins_with_1", "10", {"stop"}, "0"},
                                           SwitchCase{"empty_is_on", "", {"start"}, "1"},
                                           SwitchCase{"zero_is_on", "0", {}, "1"}),
                         sys::testing::case_name());

TEST(SipAlg, AMissingSwitchIsSaidAndNotMade) {
    platform::testing::device dev{{"dis_sip_alg", "1"}};
    // Still 0: a failed write is reported on the console and not in the exit value.
    EXPECT_EQ(platform::testing::run_applet(sip_alg_main, "rc_sip_alg", {"start"}), 0);
    EXPECT_FALSE(dev.exists(kSwitch));
    EXPECT_THAT(dev.console.take(), HasSubstr("cannot write"));
}

}  // namespace
