/*
 * Checks the potcounter applet by the shell commands it issues on a simulated device, one table
 * row for each way of calling it.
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

// The field words holds the arguments after the applet name; commands is the full expected list,
// in order, empty when nothing may run.
struct PotCase {
    const char* what;
    std::vector<const char*> words;
    std::vector<std::string> commands;
};

class PowerOnCounter : public ::testing::TestWithParam<PotCase> {};

// Result 0 and empty output hold for a missing or unknown action too, unlike applets that print a
// usage text.
TEST_P(PowerOnCounter, AlwaysZeroAndQuiet) {
    platform::testing::device dev;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(platform::testing::run_applet(potcounter_main, "rc_potcounter", GetParam().words), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(GetParam().commands));
}

INSTANTIATE_TEST_SUITE_P(
    Actions, PowerOnCounter,
    ::testing::Values(PotCase{"start", {"start"}, {"/usr/bin/killall potcounter", "/usr/sbin/potcounter&"}},
                      PotCase{
                          "restart", {"restart"}, {"/usr/bin/killall potcounter", "/usr/sbin/potcounter&"}},
                      PotCase{"stop", {"stop"}, {"/usr/bin/killall potcounter"}}, PotCase{"missing", {}, {}},
                      PotCase{"unknown", {"reset"}, {}}),
    sys::testing::case_name());

}  // namespace
