/*
 * Runs the start and stop against a fake device that records shell commands and console text. Each
 * test sets store keys, parses them into an ip6_config and compares the recorded commands in
 * order.
 */
#include "svcmux/ipv6/mld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/sys/testing.h"
#include "platform/testing/device.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

TEST(Mld, EachStartKillsTheDaemonBeforeStartingOne) {
    platform::testing::device dev{{"wan_l2_ifname", "eth3"}};
    ip6_config config;
    ip6_config_parser(&config);
    start_mld(config);
    start_mld(config);
    stop_mld();
    // Even the first start sends a kill, as start_mld does not look whether a daemon runs: two
    // starts and a stop make five commands.
    EXPECT_THAT(dev.runner.commands, ElementsAre("killall mld", "/usr/sbin/mld eth3&", "killall mld",
                                                 "/usr/sbin/mld eth3&", "killall mld"));
}

TEST(Mld, RunsOnTheLayer2DeviceOverPppoeToo) {
    platform::testing::device dev{{"wan_l2_ifname", "eth3"}, {"ip6_mode", "pppoe"}};
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(start_mld(config), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAre("killall mld", "/usr/sbin/mld eth3&"));
}

TEST(Mld, AnInterfaceThatIsNoNameStartsNothing) {
    platform::testing::device dev{{"wan_l2_ifname", "eth3;reboot"}};
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(start_mld(config), 0);
    // The kill is there although the name is refused, because it comes before the check.
    EXPECT_THAT(dev.runner.commands, ElementsAre("killall mld"));
    EXPECT_THAT(dev.console.take(), HasSubstr("WAN interface <eth3;reboot> refused, mld not started\n"));
}

}  // namespace
