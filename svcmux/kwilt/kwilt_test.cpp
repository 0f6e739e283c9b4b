/*
 * Lays out the module, the daemon and their modes as files on a simulated device, then compares
 * the commands its runner recorded with those a start, a stop or an unhandled action should give.
 */
#include "svcmux/kwilt/kwilt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct DaemonCase {
    const char* what;
    mode_t dir_mode;
    mode_t daemon_mode;
    bool runs;
};

class KwiltStart : public ::testing::TestWithParam<DaemonCase> {};

TEST_P(KwiltStart, RunsOnlyADaemonClosedToOthers) {
    const DaemonCase& c = GetParam();
    platform::testing::device dev;
    dev.put("/lib/modules/2.6.36/kernel/drivers/net/tun.ko", "module");
    dev.put("/tmp/kwilt/daemon", "#!/bin/sh\n");
    sys::chmod("/tmp/kwilt", c.dir_mode);
    sys::chmod("/tmp/kwilt/daemon", c.daemon_mode);
    EXPECT_EQ(start_kwilt(), 0);
    std::vector<std::string> expected = {"/sbin/insmod '/lib/modules/2.6.36/kernel/drivers/net/tun.ko'"};
    // A refused daemon changes neither the insmod nor the result: start_kwilt still returns 0, so
    // only the missing second command shows the refusal.
    if (c.runs) expected.push_back("/tmp/kwilt/daemon start &");
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(expected));
}

// 0757 sets the write bit for others and 0775 the one for the group, and either is enough to
// refuse the daemon; 0777 on the folder refuses a daemon whose own mode, 0755, would pass.
INSTANTIATE_TEST_SUITE_P(Cases, KwiltStart,
                         ::testing::Values(DaemonCase{"ours", 0755, 0755, true},
                                           DaemonCase{"daemon_writable_by_others", 0755, 0757, false},
                                           DaemonCase{"daemon_writable_by_group", 0755, 0775, false},
                                           DaemonCase{"folder_writable_by_others", 0777, 0755, false}),
                         sys::testing::case_name());

// With neither file present nothing is run, and the start still counts as a success.
TEST(KwiltStart, WithoutTheModuleOrTheDaemon) {
    platform::testing::device dev;
    EXPECT_EQ(start_kwilt(), 0);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

TEST(KwiltApplet, StopRestartAndCheck) {
    platform::testing::device dev;
    dev.put("/tmp/kwilt/daemon", "#!/bin/sh\n");
    sys::chmod("/tmp/kwilt", 0755);
    sys::chmod("/tmp/kwilt/daemon", 0755);
    EXPECT_EQ(platform::testing::run_applet(kwilt_main, "rc_kwilt", {"stop"}), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAre("/tmp/kwilt/daemon stop &"));
    EXPECT_EQ(platform::testing::run_applet(kwilt_main, "rc_kwilt", {"restart"}), -1);
    EXPECT_EQ(platform::testing::run_applet(kwilt_main, "rc_kwilt", {"check"}), -1);
    // Still the one command from stop: restart and check ran nothing.
    EXPECT_EQ(dev.runner.commands.size(), 1u);
}

}  // namespace
