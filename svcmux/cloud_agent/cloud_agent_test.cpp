/*
 * Drives the cloud agent applet through its action words on a simulated device and compares the
 * exact shell commands. The NAT tests show that a good address gives the golden list of commands
 * and a bad one gives none, with the refusal on the console. The restart test also follows the
 * simulated clock, because the pause between the two rounds of signals is part of the behaviour.
 */
#include "svcmux/cloud_agent/cloud_agent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// The list holds the placeholders LAN and ADDR, which the test fills in for its case.
constexpr const char* kGolden = "svcmux/cloud_agent/testdata/apworkaround_start.txt";

// `lan` is the stored LAN address and `words` are the arguments after the action; an empty `words`
// stands for a call without an address.
struct WorkaroundCase {
    const char* what;
    const char* lan;
    std::vector<const char*> words;
    const char* rule_to;  // the address the rule sends to; nullptr: nothing runs
    const char* console;  // part of the console, "" for none
};

class ApWorkaround : public ::testing::TestWithParam<WorkaroundCase> {};

// The applet returns 0 for refused addresses too, so the commands and the console tell the
// outcomes apart.
TEST_P(ApWorkaround, OneRuleForACheckedAddress) {
    const WorkaroundCase& c = GetParam();
    platform::testing::device dev{{"lan_ipaddr", c.lan}};
    std::vector<const char*> words = {"apworkaround_start"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(platform::testing::run_applet(cloud_agent_main, "rc_zNebra", words), 0);
    if (c.rule_to) {
        EXPECT_THAT(dev.runner.commands, ElementsAreArray(sys::testing::golden_lines(
                                             kGolden, {{"LAN", c.lan}, {"ADDR", c.rule_to}})));
    } else {
        EXPECT_THAT(dev.runner.commands, IsEmpty());
    }
    std::string console = dev.console.take();
    // An empty expectation means that no refusal may appear; other console text is allowed.
    if (*c.console)
        EXPECT_THAT(console, HasSubstr(c.console));
    else
        EXPECT_THAT(console, ::testing::Not(HasSubstr("invalid")));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ApWorkaround,
    ::testing::Values(
        WorkaroundCase{"valid", "192.168.1.1", {"192.168.1.23"}, "192.168.1.23", ""},
        WorkaroundCase{"missing", "192.168.1.1", {}, nullptr, ""},
        WorkaroundCase{"empty", "192.168.1.1", {""}, nullptr, ""},
        WorkaroundCase{"command_after_a_blank",
                       "192.168.1.1",
                       {"10.0.0.5 ;reboot"},
                       nullptr,
                       "ip address invalid, 10.0.0.5 ;reboot\n"},
        WorkaroundCase{
            "all_ones", "192.168.1.1", {"255.255.255.255"}, nullptr, "ip address invalid, 255.255.255.255\n"},
        WorkaroundCase{"short_form", "192.168.1.1", {"10.5"}, nullptr, "ip address invalid, 10.5\n"},
        WorkaroundCase{"hostile_lan_address",
                       "1.2.3.4;reboot",
                       {"192.168.1.23"},
                       nullptr,
                       "ip address invalid, 1.2.3.4;reboot\n"},
        WorkaroundCase{"control_bytes_shown_printable",
                       "192.168.1.1",
                       {"1.2.3.4\x1b[2J"},
                       nullptr,
                       "ip address invalid, 1.2.3.4?[2J\n"}),
    sys::testing::case_name());

TEST(ApWorkaround, StopRemovesHookRulesAndChain) {
    platform::testing::device dev;
    EXPECT_EQ(platform::testing::run_applet(cloud_agent_main, "rc_zNebra", {"apworkaround_stop"}), 0);
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/usr/sbin/iptables -t nat -D OUTPUT -j ZNEBRA_AP_WORKAROUND",
                            "/usr/sbin/iptables -t nat -F ZNEBRA_AP_WORKAROUND",
                            "/usr/sbin/iptables -t nat -X ZNEBRA_AP_WORKAROUND"));
}

// cloudagentmon is signalled twice because the stop and the start each do it. Of the whole family
// the start launches the monitor alone.
TEST(CloudAgent, RestartStopsTheFamilyThenStartsTheMonitorAlone) {
    platform::testing::device dev{{"ombrel_actiontype", "3"}};
    std::vector<std::string> seen;
    // Records the commands as they run and puts the marker "(3 s)" before the first one that comes
    // after 3,000,000 microseconds of sleep. The search for an earlier marker keeps it to one,
    // since the slept total stays above the limit from then on.
    dev.runner.on_run = [&](const std::string& command) {
        if (dev.clock.slept_us >= 3000000 && std::find(seen.begin(), seen.end(), "(3 s)") == seen.end())
            seen.push_back("(3 s)");
        seen.push_back(command);
    };
    EXPECT_EQ(platform::testing::run_applet(cloud_agent_main, "rc_zNebra", {"restart"}), 0);
    EXPECT_THAT(seen, ElementsAre("/usr/bin/killall cloudagentmon", "/usr/bin/killall zagent",
                                  "/usr/bin/killall nas_service", "/usr/bin/killall run_server.sh",
                                  "/usr/bin/killall pondp2p", "/usr/bin/killall remote", "(3 s)",
                                  "/usr/bin/killall cgi_processor", "/usr/bin/killall -9 zagent",
                                  "/usr/bin/killall -9 pondp2p", "/usr/bin/killall cloudagentmon",
                                  "/usr/sbin/cloudagentmon &"));
    EXPECT_EQ(dev.cfg("ombrel_actiontype"), "0");
    ::testing::internal::CaptureStdout();
    // Without an action word nothing is started or stopped: the usage line is printed and
    // run_action's -1 comes back.
    EXPECT_EQ(platform::testing::run_applet(cloud_agent_main, "rc_zNebra", {}), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "zNebra [start|stop|restart]\n");
}

}  // namespace
