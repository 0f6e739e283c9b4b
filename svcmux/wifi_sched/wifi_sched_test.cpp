/*
 * Drives the schedule applet on a fake device and checks every visible effect: commands, event log
 * lines and the two stored switches. A hook on the command runner also records the switches at
 * each command, which pins the order of storing and running. A table covers on, off and unset
 * radios, and a second test covers words the applet does not know.
 */
#include "svcmux/wifi_sched/wifi_sched.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAreArray;
using Lines = std::vector<std::string>;

namespace {

// The event texts are written out again here, so a change of wording in the code makes the tests
// fail.
const char* const kOn24 = "28 00[Wireless signal schedule] The wireless signal(2.4GHz b/g/n) is ON";
const char* const kOff24 = "28 00[Wireless signal schedule] The wireless signal(2.4GHz b/g/n) is OFF";
const char* const kOn5 = "28 00[Wireless signal schedule] The wireless signal(5GHz a/n/ac) is ON";
const char* const kOff5 = "28 00[Wireless signal schedule] The wireless signal(5GHz a/n/ac) is OFF";
// The trailing '&' is part of the check: the stop must be waited for, while the start runs in the
// background.
const Lines kOffCommands = {"/usr/sbin/rc wlan stop", "/usr/sbin/rc wlan start&"};
const Lines kOnCommands = {"/usr/sbin/rc wlan restart&"};

// Empty commands, switches and events mean that nothing at all may happen.
struct SchedCase {
    const char* what;
    const char* action;
    const char* on24;
    const char* on5;
    Lines commands;
    Lines switches;  // wifi_if_on/wifi_if_on1 as each command found them
    Lines events;
    const char* want24;
    const char* want5;
};

class WifiSched : public ::testing::TestWithParam<SchedCase> {};

// The result is 1 whether or not anything changed, so only the recorded effects tell the cases
// apart.
TEST_P(WifiSched, ChangesARadioOnlyWhenItsStateDiffers) {
    const SchedCase& c = GetParam();
    platform::testing::device dev{{"wifi_if_on", c.on24}, {"wifi_if_on1", c.on5}};
    Lines switches;
    // Stopping the 2.4 GHz radio must give "1/1" and then "0/1": the switch is still on when the
    // stop runs and already off when the start does. Storing it earlier or later would change one
    // of the two.
    dev.runner.on_run = [&](const std::string&) {
        switches.push_back(dev.cfg("wifi_if_on") + "/" + dev.cfg("wifi_if_on1"));
    };
    EXPECT_EQ(platform::testing::run_applet(wifi_sched_main, "rc_wifi_sched", {c.action}), 1);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(c.commands));
    EXPECT_THAT(switches, ElementsAreArray(c.switches));
    EXPECT_THAT(dev.runner.syslog_lines, ElementsAreArray(c.events));
    EXPECT_EQ(dev.cfg("wifi_if_on"), c.want24);
    EXPECT_EQ(dev.cfg("wifi_if_on1"), c.want5);
}

// An unset switch is neither on nor off: stop leaves it unset and runs nothing, while start treats
// it as off and stores "1". Each restart from on needs three commands, a stop pair and then the
// start's own; from off, the last one alone. The other radio's switch must keep its value
// throughout.
INSTANTIATE_TEST_SUITE_P(
    Actions, WifiSched,
    ::testing::Values(
        SchedCase{"stop_when_on", "stop", "1", "1", kOffCommands, {"1/1", "0/1"}, {kOff24}, "0", "1"},
        SchedCase{"stop_when_off", "stop", "0", "1", {}, {}, {}, "0", "1"},
        SchedCase{"stop_when_unset", "stop", "", "1", {}, {}, {}, "", "1"},
        SchedCase{"start_when_off", "start", "0", "0", kOnCommands, {"1/0"}, {kOn24}, "1", "0"},
        SchedCase{"start_when_unset", "start", "", "0", kOnCommands, {"1/0"}, {kOn24}, "1", "0"},
        SchedCase{"start_when_on", "start", "1", "0", {}, {}, {}, "1", "0"},
        SchedCase{"restart_when_on",
                  "restart",
                  "1",
                  "1",
                  {"/usr/sbin/rc wlan stop", "/usr/sbin/rc wlan start&", "/usr/sbin/rc wlan restart&"},
                  {"1/1", "0/1", "1/1"},
                  {kOff24, kOn24},
                  "1",
                  "1"},
        SchedCase{"stop5g_when_on", "stop5g", "1", "1", kOffCommands, {"1/1", "1/0"}, {kOff5}, "1", "0"},
        SchedCase{"start5g_when_off", "start5g", "1", "0", kOnCommands, {"1/1"}, {kOn5}, "1", "1"},
        SchedCase{"restart5g_when_on",
                  "restart5g",
                  "1",
                  "1",
                  {"/usr/sbin/rc wlan stop", "/usr/sbin/rc wlan start&", "/usr/sbin/rc wlan restart&"},
                  {"1/1", "1/0", "1/1"},
                  {kOff5, kOn5},
                  "1",
                  "1"},
        SchedCase{"restart5g_when_off", "restart5g", "1", "0", kOnCommands, {"1/1"}, {kOn5}, "1", "1"}),
    sys::testing::case_name());

// The words given after the applet's name; an empty list is a call with none.
struct UsageCase {
    const char* what;
    std::vector<const char*> words;
};

class WifiSchedUsage : public ::testing::TestWithParam<UsageCase> {};

// Both a missing and an unknown action must print the usage and return -1.
TEST_P(WifiSchedUsage, PrintsTheUsage) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(platform::testing::run_applet(wifi_sched_main, "rc_wifi_sched", GetParam().words), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "schedule [start|create]\n");
}

// "start5" is the beginning of "start5g", so this also shows that a word has to match in full.
INSTANTIATE_TEST_SUITE_P(Actions, WifiSchedUsage,
                         ::testing::Values(UsageCase{"missing", {}}, UsageCase{"unknown", {"start5"}}),
                         sys::testing::case_name());

}  // namespace
