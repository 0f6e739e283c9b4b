/*
 * Drives the boot check on a simulated clock and compares both the command it starts and the
 * seconds it slept. A waker clock wraps the device's own: it passes each sleep through and, once
 * enough time has gone by, marks the chosen WAN as up, so the link changes state in the middle of
 * run().
 */
#include "agents/fwcheckkick/fwcheckkick.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/device.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct KickCase {
    const char* what;
    int up_wan;             // the WAN whose uptime_ is above 0; 0: none
    long comes_up_after_s;  // seconds after the start when it comes up
    bool checked;
    unsigned long long slept_s;
};

class BootKick : public ::testing::TestWithParam<KickCase> {};

TEST_P(BootKick, ChecksOnceWhenAWanIsUp) {
    const KickCase& c = GetParam();
    platform::testing::device dev;
    time_t start = sys::now();
    // An uptime of 0 counts as down, so the first look depends on the waker.
    if (c.up_wan) dev.set_rt("wan", "uptime_", c.up_wan, "0");
    // The WAN comes up while the kick sleeps: the clock's sleeps are the only way time passes.
    struct waker : sys::clock_source {
        sys::clock_source* inner;
        const platform::testing::device* dev;
        const KickCase* c;
        time_t start;
        time_t now() override { return inner->now(); }
        long uptime() override { return inner->uptime(); }
        void sleep_us(unsigned long long us) override {
            inner->sleep_us(us);
            // Tested after the inner sleep, so a WAN due at 105 seconds is already up for the look
            // at 105.
            if (c->up_wan && now() - start >= c->comes_up_after_s)
                dev->set_rt("wan", "uptime_", c->up_wan, "9");
        }
    } clock;
    clock.inner = &dev.clock;
    clock.dev = &dev;
    clock.c = &c;
    clock.start = start;
    sys::clock_source* previous = sys::set_clock(&clock);

    EXPECT_EQ(fwcheckkick::run(), 0);
    // The waker is a local object, so the previous source must be back before it goes.
    sys::set_clock(previous);

    if (c.checked) {
        EXPECT_THAT(dev.runner.commands, ElementsAre("/usr/sbin/svcmux/rc_check_fw start"));
    } else {
        EXPECT_THAT(dev.runner.commands, IsEmpty());
    }
    EXPECT_EQ(dev.clock.slept_us / 1000000, c.slept_s);
}

// Looks fall at 100 to 120 seconds, 21 in all; one more sleep follows the last, hence 121 when
// none succeeds.
INSTANTIATE_TEST_SUITE_P(Wans, BootKick,
                         ::testing::Values(KickCase{"wan_2_up_at_boot", 2, 0, true, 100},
                                           KickCase{"wan_1_up_at_boot", 1, 0, true, 100},
                                           KickCase{"wan_3_up_after_105_s", 3, 105, true, 105},
                                           KickCase{"wan_1_up_in_the_last_round", 1, 120, true, 120},
                                           KickCase{"wan_1_up_too_late", 1, 121, false, 121},
                                           KickCase{"no_wan_up", 0, 0, false, 121}),
                         sys::testing::case_name());

}  // namespace
