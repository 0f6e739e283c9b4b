/*
 * Runs dbus_main with one list of words per case and checks its result, its printed text, the
 * shell commands in order and whether /var/run/dbus exists. Every case makes its own test device,
 * and the same checks serve all actions, so a new action needs only a new row.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAreArray;

namespace {

constexpr const char* kStart = "/usr/sbin/dbus-daemon --config-file=/etc/dbus-1/system.conf";
constexpr const char* kStop = "/usr/sbin/killall dbus-daemon";

struct BusCase {
    const char* what;
    std::vector<const char*> words;
    int result;
    std::vector<std::string> commands;
    const char* out;
    bool socket_folder;  // the daemon's socket folder is there once it has run
};

class MessageBus : public ::testing::TestWithParam<BusCase> {};

TEST_P(MessageBus, StartsAndStopsTheDaemon) {
    const BusCase& c = GetParam();
    platform::testing::device dev;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(platform::testing::run_applet(dbus_main, "rc_dbus", c.words), c.result);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(c.commands));
    struct stat st {};
    // Only start makes the folder: stop must leave it absent, and restart gets it through its
    // second half.
    EXPECT_EQ(sys::stat("/var/run/dbus", &st) == 0 && S_ISDIR(st.st_mode), c.socket_folder);
}

// The restart row fixes the order, the kill before the start. The row without words expects the
// usage text, -1 and no command.
INSTANTIATE_TEST_SUITE_P(Actions, MessageBus,
                         ::testing::Values(BusCase{"start", {"start"}, 0, {kStart}, "", true},
                                           BusCase{"stop", {"stop"}, 0, {kStop}, "", false},
                                           BusCase{"restart", {"restart"}, 0, {kStop, kStart}, "", true},
                                           BusCase{
                                               "missing", {}, -1, {}, "dbus [start|stop|restart]\n", false}),
                         sys::testing::case_name());

}  // namespace
