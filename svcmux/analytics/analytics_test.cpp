/*
 * Runs the rc_VQR applet on a test device and compares the shell commands it recorded, in order,
 * with the expected ones. One case table varies the settings read by start; the other varies the
 * modes of the flash area, the engine folder and the engine file. The second also looks at the
 * file modes left behind, because the execute bits are set by direct calls and don't show up among
 * the commands.
 */
#include "svcmux/analytics/analytics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

struct StartCase {
    const char* what;
    const char* disable;
    const char* reach;
    std::vector<std::string> commands;
    // The stage is "beta" before each case, so "prod" here shows that the enabled branch ran and
    // "beta" that it was skipped.
    const char* stage_after;
};

class AnalyticsStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(AnalyticsStart, UpdaterAlwaysMonitorOnCapitalY) {
    const StartCase& c = GetParam();
    platform::testing::device dev{
        {"VQR_disableSysMonitor", c.disable}, {"tc_ra_enable_2", c.reach}, {"VQR_stage", "beta"}};
    EXPECT_EQ(platform::testing::run_applet(analytics_main, "rc_VQR", {"start"}), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(c.commands));
    EXPECT_EQ(dev.cfg("VQR_stage"), c.stage_after);
}

// The updater is expected in every row, last, whatever the settings. Only the exact number 1
// disables the rest: "2" and an empty value both count as enabled.
INSTANTIATE_TEST_SUITE_P(
    Settings, AnalyticsStart,
    ::testing::Values(
        StartCase{"enabled_yes", "0", "Yes", {"/usr/sbin/reachmon &", "/usr/sbin/agentupd &"}, "prod"},
        StartCase{"enabled_lower_case_y", "0", "y", {"/usr/sbin/agentupd &"}, "prod"},
        StartCase{"enabled_empty", "", "", {"/usr/sbin/agentupd &"}, "prod"},
        StartCase{"disabled_yes", "1", "Y", {"/usr/sbin/agentupd &"}, "beta"},
        StartCase{"disabled_lower_case_y", "1", "y", {"/usr/sbin/agentupd &"}, "beta"},
        StartCase{"disabled_empty", "1", "", {"/usr/sbin/agentupd &"}, "beta"},
        StartCase{
            "other_number_is_enabled", "2", "Y", {"/usr/sbin/reachmon &", "/usr/sbin/agentupd &"}, "prod"}),
    sys::testing::case_name());

TEST(AnalyticsStart, StopKillsEngineUpdaterAndMonitor) {
    platform::testing::device dev;
    EXPECT_EQ(platform::testing::run_applet(analytics_main, "rc_VQR", {"stop"}), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAre("/usr/bin/killall VQR_sys_monitor",
                                                 "/usr/bin/killall agentupd", "/usr/bin/killall reachmon"));
}

constexpr const char* kEngine = "/tmp/RWFS/VQR/VQR_sys_monitor";

struct TrustCase {
    const char* what;
    mode_t area_mode;
    mode_t dir_mode;
    mode_t engine_mode;  // 0: no engine
    // Takes precedence over engine_mode, which is then not used.
    bool engine_is_link;
    bool runs;
};

class NewEngine : public ::testing::TestWithParam<TrustCase> {};

TEST_P(NewEngine, RunsOnlyAnEngineClosedToOthers) {
    const TrustCase& c = GetParam();
    platform::testing::device dev;
    // Two files beside the engine show what the chmod pass does: lib.so can be written by its
    // owner alone and may gain execute, open.sh can be written by everyone and must keep 0666.
    dev.put("/tmp/RWFS/VQR/lib.so", "x");
    sys::chmod("/tmp/RWFS/VQR/lib.so", 0644);
    dev.put("/tmp/RWFS/VQR/open.sh", "x");
    sys::chmod("/tmp/RWFS/VQR/open.sh", 0666);
    if (c.engine_is_link) {
        dev.put("/tmp/RWFS/VQR/real", "engine");
        // The target has a mode that would pass, so the refusal in this case comes from the
        // engine's name being a link.
        sys::chmod("/tmp/RWFS/VQR/real", 0755);
        sys::symlink("real", kEngine);
    } else if (c.engine_mode) {
        dev.put(kEngine, "engine");
        sys::chmod(kEngine, c.engine_mode);
    }
    sys::chmod("/tmp/RWFS", c.area_mode);
    sys::chmod("/tmp/RWFS/VQR", c.dir_mode);

    EXPECT_EQ(platform::testing::run_applet(analytics_main, "rc_VQR", {"start_new_binary"}), 0);

    // The signal to the old engine is expected in every case, refused or not.
    std::vector<std::string> runs = {"/usr/bin/killall -SIGUSR2 VQR_sys_monitor"};
    if (c.runs) {
        runs.push_back("/usr/sbin/ln -sf /tmp/RWFS/VQR/VQR_sys_monitor /tmp/VQR_version");
        runs.push_back("/tmp/RWFS/VQR/VQR_sys_monitor --use_rwfs &");
    } else {
        // The message about the folder and the one about the engine file both contain these words,
        // so one check covers either refusal.
        EXPECT_THAT(dev.console.take(), HasSubstr("closed to others"));
    }
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(runs));
    struct stat st {};
    ASSERT_EQ(sys::stat("/tmp/RWFS/VQR/open.sh", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u) << "a file others can write is never made executable";
    ASSERT_EQ(sys::stat("/tmp/RWFS/VQR/lib.so", &st), 0);
    // 022 is the write bit of group and of others. For 0775 the mask leaves 020, so the folder is
    // refused and lib.so stays 0644; for 0755 it leaves 0 and lib.so becomes 0755.
    bool folder_trusted = (c.area_mode & 022) == 0 && (c.dir_mode & 022) == 0;
    EXPECT_EQ(st.st_mode & 0777, folder_trusted ? 0755u : 0644u);
}

// The 0600 engine runs because the chmod pass turns it into 0711 before the last check. The last
// two rows have an engine of mode 0755, so the folder above it is what stops them.
INSTANTIATE_TEST_SUITE_P(Fixtures, NewEngine,
                         ::testing::Values(TrustCase{"closed", 0755, 0755, 0700, false, true},
                                           TrustCase{"made_executable", 0755, 0755, 0600, false, true},
                                           TrustCase{"writable_by_others", 0755, 0755, 0757, false, false},
                                           TrustCase{"writable_by_group", 0755, 0755, 0775, false, false},
                                           TrustCase{"a_link", 0755, 0755, 0, true, false},
                                           TrustCase{"missing", 0755, 0755, 0, false, false},
                                           TrustCase{"folder_open_to_others", 0755, 0777, 0755, false, false},
                                           TrustCase{"flash_area_open_to_group", 0775, 0755, 0755, false,
                                                     false}),
                         sys::testing::case_name());

TEST(NewEngine, AnEngineOfAnotherOwnerIsNotRun) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    platform::testing::device dev;
    dev.put(kEngine, "engine");
    sys::chmod(kEngine, 0755);
    // Mode 0755 gives write to the owner alone, so the owner is what has to stop this engine.
    sys::chown(kEngine, 1000, 1000);
    analytics_start_new_binary();
    EXPECT_THAT(dev.runner.commands, ElementsAre("/usr/bin/killall -SIGUSR2 VQR_sys_monitor"));
}

}  // namespace
