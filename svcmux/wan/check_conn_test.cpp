/*
 * Runs the connection check against a simulated device and compares what it leaves in the runtime
 * section "check_conn" and which shell commands it issues. The parameterised cases call
 * check_conn_start with varied configuration over one fixed set of runtime values. Other tests
 * enter through check_conn_main and look at return codes and the order of commands.
 */
#include "svcmux/wan/check_conn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// kPublished fills these fields by position, so their order matters.
struct published_case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> config;
    const char* table_101;
    const char* wan_if;
    const char* uptime;
    const char* ac_type;
    const char* gateway;
    const char* type;
    const char* link_up;
};

class CheckConnPublished : public ::testing::TestWithParam<published_case> {};

TEST_P(CheckConnPublished, ValuesOfGroupOnesWan) {
    platform::testing::device dev{{"default_wan", "1"},
                                  {"groupn", "2"},
                                  {"wan_group", "1"},
                                  {"wan_group2", "2"},
                                  {"wan_wanAcType", "Ethernet"}};
    // Applied after the common settings, so a case can replace one: the DSL case turns
    // wan_wanAcType from Ethernet to DSL.
    for (const auto& [key, value] : GetParam().config) dev.set_cfg(key, value);
    // The values differ so that a result shows its source: uptime is 55 at index 1 and 77 at index
    // 3, and only the 5G bridge case expects 77. The two link flags disagree too, which separates
    // the DSL case (1) from the plain Ethernet ones (0).
    dev.set_rt("wan", "wanif_", 1, "eth3");
    dev.set_rt("wan", "uptime_", 1, "55");
    dev.set_rt("wan", "uptime_", 3, "77");
    dev.set_rt("wan", "eth_link_up", 1, "0");
    dev.set_rt("wan", "linkup_", 1, "1");
    dev.runner.answer("/usr/sbin/ip route show table 101", GetParam().table_101);
    EXPECT_EQ(check_conn_start(1), 0);
    EXPECT_EQ(dev.rt("check_conn", "wan_if", 1), GetParam().wan_if);
    EXPECT_EQ(dev.rt("check_conn", "uptime", 1), GetParam().uptime);
    EXPECT_EQ(dev.rt("check_conn", "ac_type", 1), GetParam().ac_type);
    EXPECT_EQ(dev.rt("check_conn", "gateway", 1), GetParam().gateway);
    EXPECT_EQ(dev.rt("check_conn", "type", 1), GetParam().type);
    EXPECT_EQ(dev.rt("check_conn", "link_up", 1), GetParam().link_up);
    EXPECT_EQ(dev.runner.commands.back(), "/var/check_connd_1 &");
}

const published_case kPublished[] = {
    {"pppoe",
     {{"wan_mode", "pppoe"}},
     "default via 10.0.0.1 dev eth3\n",
     "eth3",
     "55",
     "Ethernet",
     "",
     "2",
     "0"},
    {"dhcp with a default route",
     {{"wan_mode", "dhcpc"}},
     "default via 10.0.0.1 dev eth3\n",
     "eth3",
     "55",
     "Ethernet",
     "10.0.0.1",
     "16",
     "0"},
    {"dhcp without a default route",
     {{"wan_mode", "dhcpc"}},
     "blackhole default\n",
     "eth3",
     "55",
     "Ethernet",
     "",
     "16",
     "0"},
    {"dsl takes the line's state",
     {{"wan_mode", "pppoa"}, {"wan_wanAcType", "DSL"}},
     "",
     "eth3",
     "55",
     "DSL",
     "",
     "4",
     "1"},
    {"ap-client bridge of the 5G band",
     {{"wan_mode", "dhcpc"}, {"lan_bridge_enable", "1"}, {"apcli_remoteap_band", "5G"}},
     "default via 10.0.0.1 dev eth3\n",
     "eth3",
     "77",
     "Ethernet",
     "10.0.0.1",
     "16",
     "1"},
    {"wds repeater bridges the default wan",
     {{"wan_mode", "dhcpc"}, {"wifi_wds", "1"}, {"wifi_wds_apmode", "repeater"}},
     "default via 10.0.0.1 dev eth3\n",
     "eth3",
     "55",
     "Ethernet",
     "",
     "32",
     "0"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CheckConnPublished, ::testing::ValuesIn(kPublished),
                         sys::testing::case_name());

// Builds argv as a process would get it, the name first and a null pointer last that argc leaves
// out: {"wan", "2", "up"} gives argc 4 and {} gives 1.
int rc_check_conn(std::vector<const char*> args) {
    std::vector<char*> argv = {const_cast<char*>("rc_check_conn")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    return check_conn_main(static_cast<int>(argv.size() - 1), argv.data());
}

TEST(CheckConnActions, StartStopsTheRunningCheckerFirst) {
    platform::testing::device dev{{"wan_group", "1"}, {"wan_mode", "pppoe"}};
    EXPECT_EQ(rc_check_conn({"start"}), 0);
    // The match is exact, so an extra command or a link made before the kill fails the test.
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/bin/killall check_connd_1 >/dev/null 2>&1",
                            "/bin/ln -sf /usr/sbin/check_connd /var/check_connd_1", "/var/check_connd_1 &"));
}

TEST(CheckConnActions, WanOfAnotherGroupChangesNothing) {
    platform::testing::device dev{{"groupn", "2"}, {"wan_group", "1"}, {"wan_group2", "2"}};
    EXPECT_EQ(rc_check_conn({"wan", "2", "up"}), -1);
    EXPECT_EQ(rc_check_conn({"wan"}), -1);
    EXPECT_EQ(rc_check_conn({}), -1);
    EXPECT_EQ(rc_check_conn({"bogus"}), 0);
    // One device serves all four calls, so this covers the unknown word too, which returns 0 but
    // must run nothing.
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    EXPECT_FALSE(dev.has_rt("check_conn", "type", 1));
}

TEST(CheckConnActions, AGroupWithoutAWanPublishesNothing) {
    platform::testing::device dev{{"wan_group", "0"}};
    EXPECT_EQ(check_conn_start(1), -1);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

}  // namespace
