/*
 * Runs the two access applets on a simulated device and compares their result, their printed text
 * and the commands they issue. The pauses between commands go into the same list as the commands,
 * so one comparison covers both order and timing. The cases cover both actions of the log applet,
 * an unknown word, a start of the device applet and a call with no word.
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

struct AccessCase {
    const char* what;
    int (*handler)(int, char*[]);
    const char* applet;
    std::vector<const char*> words;
    int result;
    std::vector<std::string> commands;  // "(1 s)" where a second passes
    const char* out;
};

class AccessDaemons : public ::testing::TestWithParam<AccessCase> {};

TEST_P(AccessDaemons, KilledThenStartedASecondLater) {
    const AccessCase& c = GetParam();
    platform::testing::device dev;
    std::vector<std::string> seen;
    // The clock reading at the previous command. It starts at 0, so a wait before the first
    // command would be listed too.
    unsigned long long slept = 0;
    dev.runner.on_run = [&](const std::string& command) {
        // Whole seconds: each command run also pauses a microsecond.
        if (dev.clock.slept_us - slept >= 1000000)
            seen.push_back("(" + std::to_string((dev.clock.slept_us - slept) / 1000000) + " s)");
        // Taken after the comparison, so the next command measures just the time since this one.
        // The division above drops the remainder: 1000001 microseconds become "(1 s)".
        slept = dev.clock.slept_us;
        seen.push_back(command);
    };
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(platform::testing::run_applet(c.handler, c.applet, c.words), c.result);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
    // The whole list has to match in order, so an extra command fails, and the cases answering -1
    // must run none.
    EXPECT_THAT(seen, ElementsAreArray(c.commands));
}

INSTANTIATE_TEST_SUITE_P(
    Actions, AccessDaemons,
    ::testing::Values(
        AccessCase{"log_start",
                   access_log_main,
                   "rc_access_log",
                   {"start"},
                   0,
                   {"/usr/bin/killall access_logd", "(1 s)", "/sbin/access_logd"},
                   ""},
        AccessCase{"log_restart",
                   access_log_main,
                   "rc_access_log",
                   {"restart"},
                   0,
                   {"/usr/bin/killall access_logd", "(1 s)", "/sbin/access_logd"},
                   ""},
        AccessCase{"log_stop_is_no_action",
                   access_log_main,
                   "rc_access_log",
                   {"stop"},
                   -1,
                   {},
                   "access_log [start | restart]\n"},
        AccessCase{"dev_start",
                   access_dev_main,
                   "rc_access_dev",
                   {"start"},
                   0,
                   {"/usr/bin/killall access_devinfo", "(1 s)", "/sbin/access_devinfo"},
                   ""},
        AccessCase{
            "dev_missing", access_dev_main, "rc_access_dev", {}, -1, {}, "access_dev [start | restart]\n"}),
    sys::testing::case_name());

}  // namespace
