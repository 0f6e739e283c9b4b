/*
 * Records rules for two owners in SetUp, runs rc_firewall with different actions and looks at the
 * resulting script. Together the tests cover the life of a kept rule: added again after a flush,
 * left alone without one, replaced or forgotten by owner, and refused when its text is not plain.
 */
#include "svcmux/firewall/fw_kept.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "svcmux/firewall/fw_testing.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class KeptRules : public ::testing::Test, public fw::testing::firewall_device {
  protected:
    void SetUp() override {
        ASSERT_EQ(fw_keep_rules(
                      "dnrd", {"-t nat -I PREROUTING -i group1 -p udp --dport 53 -j DNAT --to 192.168.1.1"}),
                  0);
        ASSERT_EQ(fw_keep_rules("igmp",
                                {"-I FORWARD -p udp -d 224.0.0.0/4 -j ACCEPT", "-I INPUT -p igmp -j ACCEPT"}),
                  0);
    }
};

TEST_F(KeptRules, AreAddedAgainAtTheEndOfAFlushingRun) {
    rc_firewall({"init"});
    const auto lines = script();
    // Stops the test before end() - 3 could point ahead of the first line.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_THAT(
        fw::testing::lines(lines.end() - 3, lines.end()),
        ElementsAre(
            "/usr/sbin/iptables -t nat -I PREROUTING -i group1 -p udp --dport 53 -j DNAT --to 192.168.1.1",
            "/usr/sbin/iptables -I FORWARD -p udp -d 224.0.0.0/4 -j ACCEPT",
            "/usr/sbin/iptables -I INPUT -p igmp -j ACCEPT"));
    // A second flushing run adds the rules once more, so the first run has not used up the record.
    rc_firewall({"start"});
    EXPECT_EQ(script().back(), "/usr/sbin/iptables -I INPUT -p igmp -j ACCEPT");
}

TEST_F(KeptRules, AreNotAddedByARunThatDoesNotFlush) {
    // The kept rules are still in the tables when nothing is flushed; writing them again would
    // insert them twice.
    rc_firewall({"wan", "1", "up"});
    EXPECT_THAT(script(), Not(Contains(HasSubstr("224.0.0.0/4"))));
}

TEST_F(KeptRules, ReplacedAndForgottenPerOwner) {
    ASSERT_EQ(
        fw_keep_rules("dnrd", {"-t nat -I PREROUTING -i group1 -p udp --dport 53 -j DNAT --to 192.168.1.2"}),
        0);
    // With igmp forgotten, the replaced dnrd rule is the only one left and so becomes the last
    // line.
    ASSERT_EQ(fw_forget_rules("igmp"), 0);
    rc_firewall({"init"});
    EXPECT_EQ(script().back(),
              "/usr/sbin/iptables -t nat -I PREROUTING -i group1 -p udp --dport 53 -j DNAT --to 192.168.1.2");
    EXPECT_THAT(script(), Not(Contains(HasSubstr("192.168.1.1 "))));
    EXPECT_THAT(script(), Not(Contains(HasSubstr("igmp"))));
}

TEST_F(KeptRules, HostileTextsAreRefusedWhole) {
    // The first text is fine by itself, but the call is refused as a whole and igmp keeps the two
    // rules from SetUp.
    EXPECT_EQ(fw_keep_rules("igmp", {"-I INPUT -p igmp -j ACCEPT", "-I INPUT -j ACCEPT; reboot"}), -1);
    EXPECT_EQ(fw_keep_rules("igmp", {"-I INPUT -j ACCEPT\n/sbin/reboot"}), -1);
    EXPECT_EQ(fw_keep_rules("ig mp", {"-I INPUT -j ACCEPT"}), -1);
    // A line put in the record by anything else is not run either.
    set_rt("firewall", "kept_", 1, rt("firewall", "kept_", 1) + "igmp -I INPUT -j ACCEPT`reboot`\n");
    rc_firewall({"init"});
    EXPECT_THAT(script(), Not(Contains(HasSubstr("reboot"))));
    // Only the line with the backticks is dropped; the valid igmp rules before it in the record
    // are still written.
    EXPECT_EQ(script().back(), "/usr/sbin/iptables -I INPUT -p igmp -j ACCEPT");
}

}  // namespace
