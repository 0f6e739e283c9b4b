/*
 * Checks the exact commands, and their order, that each lltd action sends to the recording test
 * device, then the two ways in which nothing may be run: a refused interface name and an unknown
 * action.
 */
#include "svcmux/lltd/lltd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Shared by the stop and restart rows, since restart must run the same two commands before its
// start.
constexpr const char* kKill = "/usr/bin/killall lld2";
constexpr const char* kRemovePids = "/usr/bin/rm -f /var/run/lld2*.pid";

struct ActionCase {
    const char* what;
    const char* word;
    std::vector<std::string> commands;
};

class Lltd : public ::testing::TestWithParam<ActionCase> {};

TEST_P(Lltd, ActionsRunTheResponderOnTheLan) {
    platform::testing::device dev{{"lan_if", "group1"}};
    EXPECT_EQ(platform::testing::run_applet(lltd_main, "rc_lltd", {GetParam().word}), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(GetParam().commands));
}

// The restart row fixes the order kill, pid files, start; a start placed earlier would be undone
// by the kill.
INSTANTIATE_TEST_SUITE_P(Table, Lltd,
                         ::testing::Values(ActionCase{"start", "start", {"/usr/bin/lld2 group1"}},
                                           ActionCase{"stop", "stop", {kKill, kRemovePids}},
                                           ActionCase{"restart_stops_first",
                                                      "restart",
                                                      {kKill, kRemovePids, "/usr/bin/lld2 group1"}}),
                         sys::testing::case_name());

TEST(Lltd, ABadLanInterfaceStartsNothing) {
    platform::testing::device dev{{"lan_if", "group1 -x;reboot"}};
    // Calls the function directly to see its own result. The value begins with a good name, so
    // accepting just the leading "group1" would fail here too.
    EXPECT_EQ(start_lltd(), -1);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    EXPECT_THAT(dev.console.take(), HasSubstr("lan_if \"group1 -x;reboot\" refused"));
}

TEST(Lltd, UnknownActionPrintsTheUsage) {
    platform::testing::device dev;
    // The child's printed text comes back in run.out. Its exit status cannot carry -1, so the
    // lambda turns the expected result into 0 and any other into 1.
    const auto run = sys::testing::run_in_child(
        [] { return platform::testing::run_applet(lltd_main, "rc_lltd", {"kick"}) == -1 ? 0 : 1; });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "lltd [start|stop|restart]\n");
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

}  // namespace
