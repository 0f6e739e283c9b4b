/*
 * Compares the recorded rule file and the commands run with whole expected rule sets, then checks
 * single options, a refused interface name and the stop. Expected sets are put together from
 * golden files for the flush, input and forward parts, with each case's own source rules between
 * them. As every start parses the settings anew, a test can change one and start again on the same
 * device.
 */
#include "svcmux/ipv6/firewall6.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/ipv6/ipv6_testing.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using Lines = std::vector<std::string>;

namespace {

using platform::testing::flag_case;

using Keys = std::vector<std::pair<std::string, std::string>>;

// The flush, input and forward texts differ between cases only in the WAN name, which is filled in
// here.
Lines golden(const char* name, const std::string& wan) {
    return ipv6::testing::golden(name, {{"wan", wan}});
}

// Joins the parts in the order given, which matters because the comparisons are by position.
Lines concat(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// source_rules are the FORWARD lines that depend on the mode. ends_early marks a set that stops
// after the input rules because the prefix file holds no usable prefix.
struct RuleCase {
    const char* what;
    Keys keys;
    const char* prefix_file;  // nullptr: no /var/ip6prefix
    std::string wan;
    Lines source_rules;
    bool ends_early;
};

class Firewall6 : public ::testing::TestWithParam<RuleCase> {};

// The record file holds each command as run, and the platform's tool gets it last.
TEST_P(Firewall6, RuleSetByMode) {
    platform::testing::device dev{{"wan_l2_ifname", "eth3"}};
    for (const auto& [key, value] : GetParam().keys) dev.set_cfg(key, value);
    if (GetParam().prefix_file) dev.put("/var/ip6prefix", GetParam().prefix_file);
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(start_firewall6(config), 0);
    const std::string& wan = GetParam().wan;
    // The source rules sit between the input and the forward part, so a rule that moved behind the
    // LAN drop would fail the comparison.
    const Lines expected =
        concat({golden("rules6_flush.txt", wan), golden("rules6_input.txt", wan), GetParam().source_rules,
                GetParam().ends_early ? Lines{} : golden("rules6_forward.txt", wan)});
    EXPECT_THAT(dev.file_lines("/tmp/rules6"), ElementsAreArray(expected));
    // The commands run must equal the record line by line, with the tool's own command as the
    // single addition at the end.
    Lines commands = expected;
    commands.push_back("ip6tables  -C /tmp/rules6");
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(commands));
}

// A missing prefix file and an empty one differ: the first merely leaves out the source rule, the
// second ends the set. In "fd00::/64;reboot;/64" the text after the length is ignored, while
// "fd00::;reboot/64" spoils the address itself and counts as no prefix. Auto mode without
// detection ignores a prefix that is present. In static mode the WAN prefix is listed for eth3
// first and the LAN prefix for group1 first; a length of 200 removes the WAN pair and leaves the
// LAN pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, Firewall6,
    ::testing::Values(
        RuleCase{"dhcp_prefix",
                 {{"ip6_mode", "dhcp"}},
                 "2001:db8:1::/48 pltime 3600 vltime 7200\n",
                 "eth3",
                 {"ip6tables -t filter -A FORWARD -i group1 -s 2001:db8:1::/48 -j ACCEPT"},
                 false},
        RuleCase{"dhcp_without_prefix_file", {{"ip6_mode", "dhcp"}}, nullptr, "eth3", {}, false},
        RuleCase{"dhcp_empty_prefix_file_ends_the_set", {{"ip6_mode", "dhcp"}}, "", "eth3", {}, true},
        RuleCase{"text_after_the_length_ignored",
                 {{"ip6_mode", "dhcp"}},
                 "fd00::/64;reboot;/64",
                 "eth3",
                 {"ip6tables -t filter -A FORWARD -i group1 -s fd00::/64 -j ACCEPT"},
                 false},
        RuleCase{
            "prefix_with_a_command_refused", {{"ip6_mode", "dhcp"}}, "fd00::;reboot/64", "eth3", {}, true},
        RuleCase{"auto_without_detection_no_source_rule",
                 {{"ip6_mode", "auto"}},
                 "fd00:1::/64",
                 "eth3",
                 {},
                 false},
        RuleCase{"pppoe_names_ppp6",
                 {{"ip6_mode", "pppoe"}},
                 "fd00:1::/64",
                 "ppp6",
                 {"ip6tables -t filter -A FORWARD -i group1 -s fd00:1::/64 -j ACCEPT"},
                 false},
        RuleCase{"static_four_source_rules",
                 {{"ip6_mode", "static"},
                  {"ip6_fix_wan_ipaddr", "2001:db8::2"},
                  {"ip6_fix_wan_plen", "64"},
                  {"ip6_fix_lan_ipaddr", "2001:db8:1::1"},
                  {"ip6_fix_lan_plen", "64"}},
                 nullptr,
                 "eth3",
                 {"ip6tables -t filter -A FORWARD -i eth3 -s 2001:db8::/64 -j ACCEPT",
                  "ip6tables -t filter -A FORWARD -i group1 -s 2001:db8::/64 -j ACCEPT",
                  "ip6tables -t filter -A FORWARD -i group1 -s 2001:db8:1::/64 -j ACCEPT",
                  "ip6tables -t filter -A FORWARD -i eth3 -s 2001:db8:1::/64 -j ACCEPT"},
                 false},
        RuleCase{"static_wan_length_200_drops_the_wan_pair",
                 {{"ip6_mode", "static"},
                  {"ip6_fix_wan_ipaddr", "2001:db8::2"},
                  {"ip6_fix_wan_plen", "200"},
                  {"ip6_fix_lan_ipaddr", "2001:db8:1::1"},
                  {"ip6_fix_lan_plen", "64"}},
                 nullptr,
                 "eth3",
                 {"ip6tables -t filter -A FORWARD -i group1 -s 2001:db8:1::/64 -j ACCEPT",
                  "ip6tables -t filter -A FORWARD -i eth3 -s 2001:db8:1::/64 -j ACCEPT"},
                 false}),
    sys::testing::case_name());

// Switches on the three optional openings together; the first start has no fw_remote_port, so the
// default 8443 must appear.
TEST(Firewall6Options, PingAndRemoteManagement) {
    platform::testing::device dev{{"wan_l2_ifname", "eth3"},
                                  {"ip6_mode", "dhcp"},
                                  {"fw_response_ping", "1"},
                                  {"dbg_ipv6_ping", "1"},
                                  {"fw_remote", "1"}};
    ip6_config config;
    ip6_config_parser(&config);
    start_firewall6(config);
    const Lines rules = dev.file_lines("/tmp/rules6");
    // The trailing blank belongs to the expected text, since the rule's format string ends with
    // one.
    EXPECT_THAT(
        rules,
        Contains("ip6tables -t filter -A INPUT -i eth3 -p ipv6-icmp --icmpv6-type echo-request -j ACCEPT "));
    EXPECT_THAT(
        rules,
        Contains(
            "ip6tables -t filter -A FORWARD -i eth3 -p ipv6-icmp --icmpv6-type echo-request -j ACCEPT "));
    EXPECT_THAT(rules, Contains("ip6tables -t filter -A INPUT -p tcp --dport 8443 -j ACCEPT"));
    // The second start writes a new record, so the 8080 line can only come from this run.
    dev.set_cfg("fw_remote_port", "8080");
    start_firewall6(config);
    EXPECT_THAT(dev.file_lines("/tmp/rules6"),
                Contains("ip6tables -t filter -A INPUT -p tcp --dport 8080 -j ACCEPT"));
}

// One start per stored fw_remote value, each with the default port.
class RemoteFlag : public ::testing::TestWithParam<flag_case> {};

// The remote-management port is opened when `fw_remote` begins with '1'.
TEST_P(RemoteFlag, OpensThePortByTheFirstCharacter) {
    platform::testing::device dev{
        {"wan_l2_ifname", "eth3"}, {"ip6_mode", "dhcp"}, {"fw_remote", GetParam().value}};
    ip6_config config;
    ip6_config_parser(&config);
    start_firewall6(config);
    const Lines rules = dev.file_lines("/tmp/rules6");
    // Counting whole lines checks both directions: exactly one such rule when the flag is on, none
    // when it is off.
    EXPECT_EQ(
        std::count(rules.begin(), rules.end(), "ip6tables -t filter -A INPUT -p tcp --dport 8443 -j ACCEPT"),
        GetParam().on ? 1 : 0);
}

// "10" is on because only its first character is read; " 1" is off because that character is a
// blank. Letters such as "t" do not count as on.
const flag_case kRemoteFlags[] = {
    {"one", "1", true},  {"zero", "0", false},       {"empty", "", false}, {"ten", "10", true},
    {"two", "2", false}, {"blank_one", " 1", false}, {"t", "t", false},    {"f", "f", false},
};
INSTANTIATE_TEST_SUITE_P(Values, RemoteFlag, ::testing::ValuesIn(kRemoteFlags), sys::testing::case_name());

// A WAN name that is not an interface name leaves out the rules that name it; the policies and the
// LAN's rules stay.
TEST(Firewall6Options, HostileWanNameNamesNoRule) {
    // The semicolon makes this no interface name, so the check must refuse it before it reaches a
    // command.
    platform::testing::device dev{{"wan_l2_ifname", "eth3;reboot"}, {"ip6_mode", "dhcp"}};
    ip6_config config;
    ip6_config_parser(&config);
    start_firewall6(config);
    // Looks through every command, not only the WAN rules, so the name cannot slip in by another
    // path.
    for (const std::string& command : dev.runner.commands) EXPECT_THAT(command, Not(HasSubstr("reboot")));
    EXPECT_THAT(dev.runner.commands, Contains("ip6tables -t filter -P FORWARD DROP"));
    EXPECT_THAT(dev.runner.commands, Contains("ip6tables -t filter -A FORWARD -i group1 -j DROP"));
    EXPECT_THAT(dev.console.take(), HasSubstr("refused"));
}

// The earlier content must be gone, which shows that the file is replaced and not appended to.
TEST(Firewall6Stop, RecordHoldsTheEightFlushLines) {
    platform::testing::device dev;
    dev.put("/tmp/rules6", "old\n");
    EXPECT_EQ(stop_firewall6(), 0);
    // The flush commands name no interface, so the WAN name filled in here can be empty.
    EXPECT_THAT(dev.file_lines("/tmp/rules6"), ElementsAreArray(golden("rules6_flush.txt", "")));
    // The tool must run after the flush commands, once the new record is in place.
    EXPECT_EQ(dev.runner.commands.back(), "ip6tables  -C /tmp/rules6");
}

}  // namespace
