/*
 * Runs "init" on a test device and compares the complete script with a stored text in which only
 * the MAC block group varies. A parameterized suite goes through the settings that choose the
 * group, and a last test calls accept_rules directly to see the effect of the group count.
 */
#include "svcmux/firewall/fw_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "svcmux/firewall/fw_testing.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

class FirewallInit : public ::testing::Test, public fw::testing::firewall_device {};

TEST_F(FirewallInit, WritesTheChainLayoutAndRunsIt) {
    EXPECT_EQ(rc_firewall({"init"}), 0);
    EXPECT_THAT(script(), ElementsAreArray(sys::testing::golden_lines("svcmux/firewall/testdata/init.txt",
                                                                      {{"mac_block_group", "1"}})));
    // The script is run by one shell command, with no iptables call beside it.
    EXPECT_THAT(runner.commands, ElementsAre("/bin/sh /tmp/rule"));
    EXPECT_EQ(file("/proc/sys/net/ipv4/ip_forward"), "1\n");
}

struct MacBlockChainCase {
    const char* what;
    const char* bridge;
    bool wan_up;
    const char* band;
    const char* group;
};

// Derives from FirewallInit to get its device; each row then runs a full init.
class MacBlockHooks : public FirewallInit, public ::testing::WithParamInterface<MacBlockChainCase> {};

TEST_P(MacBlockHooks, NameTheGroupOfTheMode) {
    const MacBlockChainCase& c = GetParam();
    set_cfg("lan_bridge_enable", c.bridge);
    set_cfg("apcli_remoteap_band", c.band);
    // Only the existence of the file is tested by the code, so its content is free.
    if (c.wan_up) put("/tmp/wan_uptime", "1.00 1.00\n");
    rc_firewall({"init"});
    EXPECT_THAT(script(), ElementsAreArray(sys::testing::golden_lines("svcmux/firewall/testdata/init.txt",
                                                                      {{"mac_block_group", c.group}})));
}

// The first two rows set band "5" and still want group1: the band counts only with the bridge
// enabled and the uptime file present.
const MacBlockChainCase kMacBlockChainCases[] = {
    {"router mode", "0", true, "5", "1"},        {"bridge without the WAN up", "1", false, "5", "1"},
    {"bridge on 5 GHz", "1", true, "5G", "3"},   {"bridge on 2.4 GHz", "1", true, "2", "2"},
    {"bridge with no band", "1", true, "", "2"},
};
INSTANTIATE_TEST_SUITE_P(Cases, MacBlockHooks, ::testing::ValuesIn(kMacBlockChainCases),
                         sys::testing::case_name());

TEST_F(FirewallInit, AcceptsEveryGroupUpToTheCount) {
    // The values are mac_block_group 1 and groups 3.
    fw::layout_settings settings{1, 3};
    fw::rules rules = fw::accept_rules(settings);
    // The list has 3 + 3 + 3 = 9 rules; the last seven leave out the loopback and conntrack rules
    // and start at the mark.
    const fw::rules tail(rules.end() - 7, rules.end());
    EXPECT_THAT(tail,
                ElementsAre("-A ACCEPT_RULES -m mark --mark 0x2511 -j ACCEPT",
                            "-A ACCEPT_RULES -i group1 -j ACCEPT", "-A ACCEPT_RULES -i group2 -j ACCEPT",
                            "-A ACCEPT_RULES -i group3 -j ACCEPT", "-A ACCEPT_RULES -i group2 -j ACCEPT",
                            "-A ACCEPT_RULES -i group3 -j ACCEPT", "-A ACCEPT_RULES -i Pondrils -j ACCEPT"));
}

}  // namespace
