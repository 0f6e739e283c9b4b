/*
 * Runs the conflict check as an applet on a faked device and judges it by the commands it ran, the
 * LAN settings it left and what it printed. Two tables cover which addresses collide with the LAN
 * and which words start a check at all. The last two tests turn on the restarter's process id in
 * the runtime store: one kills a forked check at each restart in turn and lets the next check
 * finish the work, the other names an ancestor as restarter and expects the check to keep out.
 */
#include "svcmux/ip_assign_chk/ip_assign_chk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

struct CheckCase {
    const char* what;
    const char* wan_mode;
    const char* wan_ifname;
    const char* eth3;  // the PPTP intranet side's address, "" for none
    const char* tunnel;
    const char* dns_line;  // in the WAN status file
    // Picks which half of the expectations below applies.
    bool moved;
};

class Check : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Check, ACollisionMovesTheLanAndRestartsItsServicesInOrder) {
    const CheckCase& c = GetParam();
    platform::testing::device dev{{"lan_ipaddr", "192.168.1.1"},      {"lan_netmask", "255.255.255.0"},
                                  {"dhcp_start_ip", "192.168.1.100"}, {"dhcp_end_ip", "192.168.1.149"},
                                  {"wan_mode", c.wan_mode},           {"wan_ifname", c.wan_ifname}};
    // An empty text leaves eth3 without an address, so add_interface fills no entry for it.
    if (*c.eth3 != '\0') dev.interfaces.set_ipv4("eth3", c.eth3, "255.255.255.0");
    dev.interfaces.set_ipv4("ppp0", c.tunnel, "255.255.255.255");
    dev.put("/tmp/w/info_1", c.dns_line);

    EXPECT_EQ(platform::testing::run_applet(ip_assign_chk_main, "rc_ip_assign_chk", {"start"}), 0);

    if (c.moved) {
        // Order and count both matter here: a restart that is missing, extra or out of turn fails
        // the case.
        EXPECT_THAT(
            dev.runner.commands,
            ElementsAreArray(sys::testing::golden_lines("svcmux/ip_assign_chk/testdata/restarts.txt")));
        EXPECT_EQ(dev.cfg("lan_ipaddr"), "192.168.0.1");
        EXPECT_EQ(dev.cfg("dhcp_start_ip"), "192.168.0.100");
        EXPECT_TRUE(dev.exists("/tmp/lan_ip_auto_changed"));
    } else {
        EXPECT_THAT(dev.runner.commands, IsEmpty());
        EXPECT_EQ(dev.cfg("lan_ipaddr"), "192.168.1.1");
        EXPECT_FALSE(dev.exists("/tmp/lan_ip_auto_changed"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Check,
    ::testing::Values(
        CheckCase{"no_conflict", "dhcpc", "ppp0", "", "100.64.0.20", "dns 100.64.0.1\n", false},
        CheckCase{"wan_subnet", "dhcpc", "ppp0", "", "192.168.1.77", "", true},
        CheckCase{"dns_server", "dhcpc", "ppp0", "", "100.64.0.20", "dns 192.168.1.53\n", true},
        CheckCase{"pptp_intranet_side", "pptpc", "ppp0", "192.168.1.30", "100.64.0.20", "", true},
        CheckCase{"pptp_tunnel", "pptpc", "ppp0", "10.8.0.2", "192.168.1.9", "", true},
        CheckCase{"eth3_counts_only_for_pptp", "dhcpc", "ppp0", "192.168.1.30", "100.64.0.20", "", false},
        CheckCase{"bad_wan_ifname_not_asked", "dhcpc", "ppp0;x", "", "192.168.1.77", "", false}),
    sys::testing::case_name());

struct UsageCase {
    const char* what;
    std::vector<const char*> words;
};

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, AnythingButStartOrRestartPrintsTheUsageAndAnswers0) {
    platform::testing::device dev{{"lan_ipaddr", "192.168.1.1"}, {"lan_netmask", "255.255.255.0"}};
    // This DNS server lies inside the LAN, so a check that ran by mistake would move the LAN and
    // show up as commands.
    dev.put("/tmp/w/info_1", "dns 192.168.1.53\n");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(platform::testing::run_applet(ip_assign_chk_main, "rc_ip_assign_chk", GetParam().words), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "error usage \n");
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

// "star" shows that an action has to match as a whole word, not as the beginning of one.
INSTANTIATE_TEST_SUITE_P(Table, Usage,
                         ::testing::Values(UsageCase{"none", {}}, UsageCase{"stop", {"stop"}},
                                           UsageCase{"prefix", {"star"}}),
                         sys::testing::case_name());

TEST(Restart, RunsTheCheck) {
    platform::testing::device dev{{"lan_ipaddr", "192.168.1.1"}, {"lan_netmask", "255.255.255.0"}};
    dev.put("/tmp/w/info_1", "dns 192.168.1.53\n");
    EXPECT_EQ(platform::testing::run_applet(ip_assign_chk_main, "rc_ip_assign_chk", {"restart"}), 0);
    EXPECT_EQ(dev.cfg("lan_ipaddr"), "192.168.0.1");
}

}  // namespace

namespace {

// A check killed after it moved the LAN, before the LAN's services restarted on the new address (here
// at each of its restarts in turn): the next check finds no conflict left, yet restarts them all.
TEST(KilledCheck, TheNextRunRestartsTheServices) {
    const std::vector<std::string> restarts =
        sys::testing::golden_lines("svcmux/ip_assign_chk/testdata/restarts.txt");
    for (size_t killed_at = 0; killed_at < restarts.size(); ++killed_at) {
        SCOPED_TRACE(restarts[killed_at]);
        platform::testing::device dev{{"lan_ipaddr", "192.168.1.1"}, {"lan_netmask", "255.255.255.0"}};
        dev.put("/tmp/w/info_1", "dns 192.168.1.53\n");
        // The killed check needs a process id of its own: the next check finds that id in the
        // runtime store and, as it is no ancestor, takes the restarts to be undone.
        const pid_t check = ::fork();
        if (check == 0) {
            // Set in the child only, so the parent's later checks run to their end.
            dev.runner.on_run = [&](const std::string& command) {
                if (command == restarts[killed_at]) ::_exit(137);
            };
            platform::testing::run_applet(ip_assign_chk_main, "rc_ip_assign_chk", {"start"});
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(check, &status, 0);
        // A child that never reached the chosen command would exit with 0, so 137 proves that the
        // check died at that restart.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 137);
        ASSERT_EQ(dev.cfg("lan_ipaddr"), "192.168.0.1") << "the killed check moved the LAN";

        EXPECT_EQ(platform::testing::run_applet(ip_assign_chk_main, "rc_ip_assign_chk", {"start"}), 0);
        // The child's command list ended with the child, so this one holds the second check's
        // commands alone: the full sequence from the first, however far the killed check had come.
        EXPECT_THAT(dev.runner.commands, ElementsAreArray(restarts));
        EXPECT_THAT(dev.console.take(),
                    HasSubstr("the LAN moved by an earlier check: its services restart\n"));

        dev.runner.commands.clear();
        EXPECT_EQ(platform::testing::run_applet(ip_assign_chk_main, "rc_ip_assign_chk", {"start"}), 0);
        EXPECT_THAT(dev.runner.commands, IsEmpty()) << "once restarted, nothing is left to do";
    }
}

// The restart runs the WAN's up again below the check that restarts (the LAN's stop restarts the
// WAN): a check below it leaves the services to it, or each would restart the LAN below the last.
TEST(RestartingCheck, ACheckBelowItRestartsNothing) {
    // There is no conflict to find with these addresses, so only the stored name could cause a
    // restart.
    platform::testing::device dev{{"lan_ipaddr", "192.168.0.1"}, {"lan_netmask", "255.255.255.0"}};
    dev.put("/tmp/w/info_1", "dns 100.64.0.1\n");
    // The test's parent process plays the check that is restarting the services further up.
    dev.set_rt("lan", "ip_assign_restarting_", 1, std::to_string(::getppid()));
    EXPECT_EQ(platform::testing::run_applet(ip_assign_chk_main, "rc_ip_assign_chk", {"start"}), 0);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    // The name has to survive: it belongs to the check above, which clears it after its own last
    // restart.
    EXPECT_EQ(dev.rt("lan", "ip_assign_restarting_", 1), std::to_string(::getppid()));
}

}  // namespace
