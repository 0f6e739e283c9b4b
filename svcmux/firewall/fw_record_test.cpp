#include "svcmux/firewall/fw_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "svcmux/firewall/fw_testing.h"

using ::testing::Contains;
using ::testing::Not;

namespace {

class Records : public ::testing::Test, public fw::testing::firewall_device {
  protected:
    // The kernel's rules after whole runs of these events of WAN 1 on a fresh device.
    std::multiset<std::string> rules_after(std::initializer_list<const char*> events) {
        firewall_device clean;
        for (const char* event : events) clean.rc_firewall({"wan", "1", event});
        return clean.kernel;
    }

    size_t lines_of(const std::vector<const char*>& words) {
        firewall_device probe;
        probe.rc_firewall({"wan", "1", "up"});
        probe.rc_firewall(words);
        return probe.script_lines().size();
    }
};

// A "wan 1 down" killed at any line of its script and run again leaves what a whole one leaves (none
// of the WAN's rules), and the next "wan 1 up" each rule once: the records named every rule the
// kernel held.
TEST_F(Records, ADownKilledAtAnyLineAndRunAgainLeavesNoRule) {
    const size_t count = lines_of({"wan", "1", "down"});
    ASSERT_GT(count, 2u);
    for (size_t at = 0; at <= count; ++at) {
        firewall_device device;
        device.rc_firewall({"wan", "1", "up"});
        device.killed_at_line = static_cast<long>(at);
        device.rc_firewall({"wan", "1", "down"});
        device.killed_at_line = -1;
        device.rc_firewall({"wan", "1", "down"});
        EXPECT_EQ(device.kernel, rules_after({"up", "down"})) << "killed at line " << at;
        EXPECT_THAT(device.kernel, Not(Contains("-t nat POST_NAT -o eth3 -j MASQUERADE")));
        device.rc_firewall({"wan", "1", "up"});
        EXPECT_EQ(device.kernel, rules_after({"up"})) << "killed at line " << at;
    }
}

// An "up" killed at any line, after the WAN came back with another address, and run again leaves
// the rules of the new address once and none of the old one.
TEST_F(Records, AnUpKilledAtAnyLineAndRunAgainLeavesTheNewRulesOnce) {
    const size_t count = lines_of({"wan", "1", "up"});
    for (size_t at = 0; at <= count; ++at) {
        firewall_device device;
        device.rc_firewall({"wan", "1", "up"});
        device.interfaces.set_ipv4("eth3", "10.0.0.9", "255.255.255.0");
        device.killed_at_line = static_cast<long>(at);
        device.rc_firewall({"wan", "1", "up"});
        device.killed_at_line = -1;
        device.rc_firewall({"wan", "1", "up"});
        firewall_device moved;
        moved.interfaces.set_ipv4("eth3", "10.0.0.9", "255.255.255.0");
        moved.rc_firewall({"wan", "1", "up"});
        EXPECT_EQ(device.kernel, moved.kernel) << "killed at line " << at;
    }
}

// Killed at the first deletion, the records still name the WAN's rules (the store is not told that a
// rule is gone before the shell has deleted it).
TEST_F(Records, AreKeptUntilTheScriptHasDeletedTheirRules) {
    rc_firewall({"wan", "1", "up"});
    killed_at_line = 0;
    rc_firewall({"wan", "1", "down"});
    EXPECT_EQ(rt("firewall", "masq_", 1), "eth3");
    EXPECT_EQ(rt("firewall", "nonat_", 1), "eth3:192.168.1.1:24");
    EXPECT_EQ(rt("firewall", "upnp_", 1), "eth3:10.0.0.2");
    killed_at_line = -1;
    rc_firewall({"wan", "1", "down"});
    EXPECT_EQ(rt("firewall", "masq_", 1), "");
    EXPECT_THAT(script(), Contains("/usr/sbin/iptables -t nat -D POST_NAT -o eth3 -j MASQUERADE"));
}

// A journal a killed run left is settled by the next run before it reads a record; one that is not a
// regular file of ours is removed unread, and a line cut short by the kill is not taken.
struct JournalCase {
    const char* what;
    const char* journal;
    bool link;
    const char* masq;
};

class Journals : public Records, public ::testing::WithParamInterface<JournalCase> {};

TEST_P(Journals, AreSettledByTheNextRun) {
    set_rt("firewall", "masq_", 1, "eth3");
    if (GetParam().link) {
        put("/tmp/elsewhere", GetParam().journal);
        sys::symlink("/tmp/elsewhere", "/tmp/rule_records");
    } else {
        put("/tmp/rule_records", GetParam().journal);
        sys::chmod("/tmp/rule_records", 0600);
    }
    killed_at_line = 0;
    rc_firewall({"group", "2"});
    EXPECT_EQ(rt("firewall", "masq_", 1), GetParam().masq);
    EXPECT_FALSE(sys::exists("/tmp/rule_records"));
}

const JournalCase kJournals[] = {
    {"whole line", "masq_ 1 \n", false, ""},          {"line cut short", "masq_ 1 ", false, "eth3"},
    {"another record", "nonat_ 1 \n", false, "eth3"}, {"name of another form", "masq_;x 1 \n", false, "eth3"},
    {"link to a file", "masq_ 1 \n", true, "eth3"},
};
INSTANTIATE_TEST_SUITE_P(Cases, Journals, ::testing::ValuesIn(kJournals), sys::testing::case_name());

}  // namespace

namespace {

// Without a journal the records could not follow the script: the run writes its script and runs
// nothing, and the records stay as the kernel's rules are.
TEST_F(Records, WithoutAJournalNothingIsRun) {
    rc_firewall({"wan", "1", "up"});
    sys::mkdir("/tmp/rule_records");
    take_commands();
    rc_firewall({"wan", "1", "down"});
    EXPECT_THAT(take_commands(), Not(Contains("/bin/sh /tmp/rule")));
    EXPECT_EQ(rt("firewall", "masq_", 1), "eth3");
    EXPECT_THAT(kernel, Contains("-t nat POST_NAT -o eth3 -j MASQUERADE"));
}

// "save" runs no script: its records are written whole, as they describe the script it left.
TEST_F(Records, OfSaveAreWrittenWhole) {
    set_rt("firewall", "wan_event_", 1, "1");
    rc_firewall({"save"});
    EXPECT_THAT(take_commands(), Not(Contains("/bin/sh /tmp/rule")));
    EXPECT_EQ(rt("firewall", "masq_", 1), "eth3");
    EXPECT_FALSE(sys::exists("/tmp/rule_records"));
}

}  // namespace
