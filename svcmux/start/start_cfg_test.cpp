/*
 * Checks the boot applet by the list of commands it hands to the runner, mostly against golden
 * files, since their order is what the applet is for. One group covers the full sequence and the
 * arguments that lead to it, one the steps that depend on settings, and one the finish steps with
 * a made-up process list. Nothing is really started, so process ids come from files the tests
 * write.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Builds argv as a program receives it: the name first and a null pointer last, which argc leaves
// out. The const_cast only fits the signature; start_main does not write to the strings.
int rc_start(std::vector<const char*> args) {
    std::vector<char*> argv = {const_cast<char*>("/usr/sbin/svcmux/rc_start")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    return start_main(static_cast<int>(argv.size()) - 1, argv.data());
}

// The process list the finish steps search, from folders under the test's root.
class fake_processes {
  public:
    explicit fake_processes(const platform::testing::device& dev) : dev_(dev) {
        // The kernel root is global state, so process lookups go to the test's folder until the
        // destructor resets it.
        sys::set_kernel_root(dev.root.dir() + "/kernel");
        // Gives the process list an entry that matches none of the busy daemons.
        dev.put("/kernel/proc/1/comm", "init\n");
    }
    // Without the reset, later tests would search a folder that belongs to a finished one.
    ~fake_processes() { sys::set_kernel_root(""); }
    void add(int pid, const std::string& comm) const {
        // The kernel ends comm with a newline, so the lookup has to cope with it here too.
        dev_.put("/kernel/proc/" + std::to_string(pid) + "/comm", comm + "\n");
    }

  private:
    // Only a reference: the device must be declared before this object and outlive it.
    const platform::testing::device& dev_;
};

std::vector<std::string> golden(const char* name) {
    return sys::testing::golden_lines(std::string("svcmux/start/testdata/") + name);
}

TEST(RcStart, TheFullSequenceInItsOrder) {
    platform::testing::device dev{{"openvpn_enable", "0"}};
    EXPECT_EQ(rc_start({}), 0);
    // Compares the whole list, so a missing, added or moved command fails the test.
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(golden("start.txt")));
    EXPECT_EQ(dev.cfg("enable_wizard_log"), "0");
}

// Only "finished" alone runs the finish steps; any other argument runs the whole sequence.
TEST(RcStart, AnyOtherArgumentsRunTheFullSequence) {
    // The three miss "finished" alone in different ways: an extra argument, another word, and a
    // capital letter.
    for (std::vector<const char*> args :
         {std::vector<const char*>{"finished", "extra"}, {"start"}, {"Finished"}}) {
        // A new device for each round starts with an empty command list.
        platform::testing::device dev;
        rc_start(args);
        EXPECT_THAT(dev.runner.commands, ElementsAreArray(golden("start.txt"))) << args.size();
    }
}

struct OptionalCase {
    const char* what;
    std::vector<std::pair<std::string_view, std::string_view>> config;
    // The commands expected between apcli_rc_ready and check_conn; empty when no uplink is
    // started.
    std::vector<std::string> after_apcli_ready;  // up to the connection check
    bool openvpn;
};

class OptionalSteps : public ::testing::TestWithParam<OptionalCase> {};

TEST_P(OptionalSteps, OpenVpnAndTheApClientUplink) {
    const OptionalCase& c = GetParam();
    platform::testing::device dev;
    for (const auto& [key, value] : c.config) dev.set_cfg(key, value);
    rc_start({});
    const auto& run = dev.runner.commands;
    auto prepare = std::find(run.begin(), run.end(), "/sbin/rc openvpn prepare");
    ASSERT_NE(prepare, run.end());
    // The optional start would directly follow the prepare step. Reading one past it stays in the
    // list, because the later groups add their commands whatever the settings are.
    EXPECT_EQ(*(prepare + 1) == "/sbin/rc openvpn start", c.openvpn);
    auto ready = std::find(run.begin(), run.end(), "/bin/rc wan apcli_rc_ready");
    auto check = std::find(run.begin(), run.end(), "/sbin/rc check_conn start");
    // Guards the range built below, and also fails if the ready command was not found, since ready
    // is then the end of the list.
    ASSERT_LT(ready, check);
    EXPECT_EQ(std::vector<std::string>(ready + 1, check), c.after_apcli_ready);
}

// OpenVPN starts for a value beginning with 1, so "true" does not count. With the bridge on, any
// band but exactly "2G", even "2g" or an empty one, starts uplink 3; with it off, the band is not
// looked at.
INSTANTIATE_TEST_SUITE_P(
    Settings, OptionalSteps,
    ::testing::Values(
        OptionalCase{"nothing_set", {}, {}, false},
        OptionalCase{"openvpn_off_bridge_absent", {{"openvpn_enable", "0"}}, {}, false},
        OptionalCase{"openvpn_on", {{"openvpn_enable", "1"}}, {}, true},
        OptionalCase{"openvpn_true_is_not_1", {{"openvpn_enable", "true"}}, {}, false},
        OptionalCase{"bridge_2g",
                     {{"lan_bridge_enable", "1"}, {"apcli_remoteap_band", "2G"}},
                     {"/bin/rc wan apcli_start 2"},
                     false},
        OptionalCase{"bridge_5g",
                     {{"lan_bridge_enable", "1"}, {"apcli_remoteap_band", "5G"}},
                     {"/bin/rc wan apcli_start 3"},
                     false},
        OptionalCase{"bridge_band_empty", {{"lan_bridge_enable", "1"}}, {"/bin/rc wan apcli_start 3"}, false},
        OptionalCase{"bridge_2g_lower_case",
                     {{"lan_bridge_enable", "1"}, {"apcli_remoteap_band", "2g"}},
                     {"/bin/rc wan apcli_start 3"},
                     false},
        OptionalCase{"bridge_off", {{"lan_bridge_enable", "0"}, {"apcli_remoteap_band", "2G"}}, {}, false}),
    sys::testing::case_name());

// The marker comes after the LEDs show the router ready, and the busy daemons are bound after it.
TEST(RcStartFinished, MarkerThenTheBusyDaemonsOnTheFreeCpu) {
    platform::testing::device dev;
    fake_processes processes(dev);
    // The third daemon, i2c_drv_thread, is left out: its id comes back as 0 and gets no taskset.
    processes.add(310, "multi_pb_app");
    processes.add(122, "portledd");
    EXPECT_EQ(rc_start({"finished"}), 0);
    std::vector<std::string> want = golden("finished.txt");
    // The binding follows the order of the lookups, not of the ids, so 310 comes before 122. The
    // mask 4 is binary 100, which selects the third CPU.
    want.insert(want.end(), {"/sbin/taskset -p 4 310", "/sbin/taskset -p 4 122", "/usr/sbin/fwcheckkick &",
                             "/usr/sbin/vpncertgen &"});
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(want));
    EXPECT_THAT(dev.console.take(), HasSubstr("[start/start_cfg::bind_busydaemon_to_free_cpu():"));
}

TEST(RcStartFinished, NoBusyDaemonRunning) {
    platform::testing::device dev;
    fake_processes processes(dev);
    rc_start({"finished"});
    std::vector<std::string> want = golden("finished.txt");
    want.insert(want.end(), {"/usr/sbin/fwcheckkick &", "/usr/sbin/vpncertgen &"});
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(want));
    // With no daemon found, the log line is still written, with 0 for each id.
    EXPECT_THAT(dev.console.take(), HasSubstr("pid_multi_pb_app:0, pid_portledd:0 pid_i2c_drv_thread:0\n"));
}

}  // namespace
