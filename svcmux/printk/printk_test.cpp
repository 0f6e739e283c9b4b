/*
 * Runs the printk applet on a scratch file tree and compares its result, its output and the
 * control file afterwards.
 */
#include "svcmux/printk/printk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

namespace {

struct PrintkCase {
    const char* what;
    std::vector<const char*> args;
    int result;
    const char* levels;  // what the control file holds afterwards
    const char* out;
};

class PrintkApplet : public ::testing::TestWithParam<PrintkCase> {};

TEST_P(PrintkApplet, SetsTheConsoleLevels) {
    const PrintkCase& c = GetParam();
    sys::testing::scoped_root root;
    // Starts from levels that neither start nor stop writes, so an untouched file can be told from
    // a written one: "7 4 1 7" must survive a missing or unknown action.
    root.put("/proc/sys/kernel/printk", "7 4 1 7");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(platform::testing::run_applet(printk_main, "rc_printk", GetParam().args), c.result);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(root.get("/proc/sys/kernel/printk"), c.levels);
}

// Restart has to end with the levels of start; the same two commands in reverse order would leave
// "8 4 1 7".
INSTANTIATE_TEST_SUITE_P(
    Actions, PrintkApplet,
    ::testing::Values(PrintkCase{"start_is_quiet", {"start"}, 0, "1 4 1 7", ""},
                      PrintkCase{"stop_is_verbose", {"stop"}, 0, "8 4 1 7", ""},
                      PrintkCase{"restart_ends_quiet", {"restart"}, 0, "1 4 1 7", ""},
                      PrintkCase{"missing", {}, -1, "7 4 1 7", "printk [start|stop|restart]\n"},
                      PrintkCase{"unknown", {"create"}, -1, "7 4 1 7", "printk [start|stop|restart]\n"}),
    sys::testing::case_name());

}  // namespace
