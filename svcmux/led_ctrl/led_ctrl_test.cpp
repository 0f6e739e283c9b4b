/*
 * Runs the LED applet on a test device that records shell commands instead of running them, and
 * compares that record with what each table row expects. Every test builds its own device, so no
 * setting or command carries over.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAreArray;

namespace {

struct LedCase {
    const char* what;
    const char* option;  // nullptr: not set
    const char* action;
    std::vector<std::string> commands;
};

class LedMode : public ::testing::TestWithParam<LedCase> {};

TEST_P(LedMode, ChosenByTheFirstLetter) {
    const LedCase& c = GetParam();
    platform::testing::device dev;
    // A null option leaves the key out altogether, which keeps the unset row apart from the row
    // that stores an empty text.
    if (c.option) dev.set_cfg("led_ctrl_opt", c.option);
    EXPECT_EQ(platform::testing::run_applet(led_ctrl_main, "rc_led_ctrl", {c.action}), 0);
    // Compares the whole list in order, so an extra command fails a row just as a missing one
    // does.
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(c.commands));
}

INSTANTIATE_TEST_SUITE_P(
    Options, LedMode,
    ::testing::Values(
        LedCase{"off", "off", "start", {"/bin/led_app ctrl off"}},
        LedCase{"o_alone", "o", "restart", {"/bin/led_app ctrl off"}},
        LedCase{"blink", "blink", "start", {"/bin/led_app ctrl blink_data"}},
        LedCase{"upper_case_b_is_no_blink", "Blink", "start", {"/bin/led_app ctrl no_blink_data"}},
        LedCase{"upper_case_o_is_no_blink", "Off", "start", {"/bin/led_app ctrl no_blink_data"}},
        LedCase{"empty", "", "start", {"/bin/led_app ctrl no_blink_data"}},
        LedCase{"unset", nullptr, "start", {"/bin/led_app ctrl no_blink_data"}},
        LedCase{"stop_changes_nothing", "off", "stop", {}}),
    sys::testing::case_name());

TEST(LedMode, UnknownActionPrintsTheUsage) {
    platform::testing::device dev;
    ::testing::internal::CaptureStdout();
    // "blink" is a good option value but no action word; it must end in the usage text and -1,
    // with no handler run.
    EXPECT_EQ(platform::testing::run_applet(led_ctrl_main, "rc_led_ctrl", {"blink"}), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "led_ctrl [start|stop|restart]\n");
    EXPECT_TRUE(dev.runner.commands.empty());
}

}  // namespace
