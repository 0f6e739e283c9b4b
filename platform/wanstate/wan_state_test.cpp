#include "platform/wanstate/wan_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/sys/sys.h"
#include "platform/testing/device.h"

using platform::testing::device;

TEST(WanState, PppModesByTheirExactWord) {
    EXPECT_EQ(is_ppp_mode("pppoe") + is_ppp_mode("pptpc") + is_ppp_mode("pppoa"), 3);
    EXPECT_EQ(is_ppp_mode("l2tp"), 0);
    EXPECT_EQ(is_ppp_mode("PPPoE"), 0);
}

// wan_connected follows the default WAN alone; any_wan_up counts WANs 1 to 3 whatever the default.
TEST(WanState, UpOfTheDefaultWanAndOfAnyWan) {
    const struct {
        const char* name;
        const char* default_wan;
        const char* uptime1;
        const char* uptime3;
        int connected;
        bool any;
    } cases[] = {
        {"default_up", "1", "120", "0", 1, true},
        {"default_down_other_up", "1", "0", "300", 0, true},
        {"other_default_up", "3", "0", "300", 1, true},
        {"no_default_wan", "0", "120", "300", 0, true},
        {"none_up", "1", "0", "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device dev{{"default_wan", c.default_wan}};
        dev.set_rt("wan", "uptime_", 1, c.uptime1);
        dev.set_rt("wan", "uptime_", 3, c.uptime3);
        EXPECT_EQ(wan_connected(), c.connected);
        EXPECT_EQ(check_fw::any_wan_up(), c.any);
    }
}

// The wake-up signals pppd_1 only while the default WAN is down on a PPP mode and pppd_1 runs.
TEST(WanState, DialOnDemandWakeUp) {
    const struct {
        const char* name;
        const char* wan_mode;
        const char* uptime;
        bool pppd;  // a pppd_1 runs
        bool signalled;
    } cases[] = {
        {"ppp_down_pppd_running", "pppoe", "0", true, true},
        {"ppp_up", "pppoe", "60", true, false},
        {"not_ppp", "dhcpc", "0", true, false},
        {"no_pppd", "pptpc", "0", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device dev{{"default_wan", "1"}, {"wan_mode", c.wan_mode}};
        dev.set_rt("wan", "uptime_", 1, c.uptime);
        sys::set_kernel_root(dev.root.dir());
        if (c.pppd) dev.put("/proc/77/cmdline", std::string("pppd_1\0-d", 9));
        wake_dial_on_demand();
        EXPECT_EQ(std::count(dev.runner.commands.begin(), dev.runner.commands.end(),
                             "/usr/bin/killall -SIGUSR1 pppd_1 >/dev/null 2>&1"),
                  c.signalled ? 1 : 0);
        EXPECT_EQ(dev.clock.slept_us / 1000000,
                  c.signalled ? 8u : 0u);  // whole seconds: the runner adds microseconds
    }
}
