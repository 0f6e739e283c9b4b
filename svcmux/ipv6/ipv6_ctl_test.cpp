/*
 * Runs the rc_ipv6 applet against a simulated device and checks what a start, stop or restart
 * leaves behind: the commands and signals the runner recorded, the files, the volatile keys and
 * the console text. The fixture describes a DHCP router on eth3, and each test changes just the
 * settings it is about. Three parameterized suites cover the ids in the pid file, WAN names that
 * must be refused, and the applet's words.
 */
#include "svcmux/ipv6/ipv6_ctl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/sys/testing.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/testing/device.h"
#include "svcmux/ipv6/ipv6_testing.h"

using ipv6::testing::rc_ipv6;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// An absent key gives nullopt and a key stored empty gives "", a difference the stop test relies
// on.
std::optional<std::string> volatile_key(const char* key) {
    return store::taken(nvram_get_func(key, "/tmp/nvram.bcm"));
}

class Ipv6Ctl : public ::testing::Test, public platform::testing::device {
  protected:
    Ipv6Ctl() : device{{"wan_l2_ifname", "eth3"}, {"ip6_mode", "dhcp"}, {"wan_mode", "dhcpc"}} {
        interfaces.set("eth3", {std::nullopt, std::nullopt, "00:11:22:33:44:55", true});
        // Starts empty, so a test reads back exactly the lines the run wrote, in their order.
        put("/proc/net/trigger_rs", "");
    }

    // A process of the device: its id and the program its command line names.
    void process(pid_t pid, const std::string& program) const {
        // The arguments of a command line are separated by NUL characters. The length 9 covers
        // both NULs and the seven letters of "restart"; without it the string would end at the
        // first NUL and be empty.
        put("/kernel/proc/" + std::to_string(pid) + "/cmdline", program + std::string("\0restart\0", 9));
    }
};

TEST_F(Ipv6Ctl, DhcpStartRunsTheClientAndRadvd) {
    EXPECT_EQ(rc_ipv6({"start"}), 0);
    EXPECT_THAT(runner.commands,
                ElementsAreArray(ipv6::testing::golden("start_dhcp.txt", {{"wan", "eth3"}})));
    EXPECT_EQ(file("/proc/net/trigger_rs"), "trigger_rs=1\nwan_if=eth3\n");
    // 3 is the number recorded for DHCP.
    EXPECT_EQ(volatile_key("ipv6_wan_mode"), "3");
    EXPECT_EQ(volatile_key("ipv6_wan_ifname"), "eth3");
    EXPECT_EQ(file("/var/run/ipv6.pid"), std::to_string(getpid()) + "\n");
}

// Solicitation treats only PPPoE differently, so a disabled start still writes the eth3 switches
// and the trigger file. The WAN name is first recorded as eth3 and then cleared by the disabled
// branch, which is why the key exists but is empty.
TEST_F(Ipv6Ctl, DisabledStillSetsTheSwitchesAndRecordsTheMode) {
    set_cfg("ip6_mode", "disabled");
    EXPECT_EQ(rc_ipv6({"start"}), 0);
    EXPECT_THAT(runner.commands,
                ElementsAre("/bin/echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6",
                            "/bin/echo 2 > /proc/sys/net/ipv6/conf/all/forwarding",
                            "/bin/echo 3 > /proc/sys/net/ipv6/conf/eth3/router_solicitations",
                            "/bin/echo 2 > /proc/sys/net/ipv6/conf/eth3/accept_ra",
                            "/usr/sbin/rc wifi_isolation restart"));
    EXPECT_EQ(file("/proc/net/trigger_rs"), "trigger_rs=1\nwan_if=eth3\n");
    EXPECT_EQ(volatile_key("ipv6_wan_mode"), "0");
    EXPECT_EQ(volatile_key("ipv6_wan_ifname"), "");
    EXPECT_THAT(console.take(), HasSubstr("ip6 is disabled."));
}

// Both protocols use PPPoE here, so the one-session flag survives. The trigger names ppp1 while
// the eth3 switches below it are set to 0.
TEST_F(Ipv6Ctl, PppoeSolicitsOnThePppInterface) {
    set_cfg("ip6_mode", "pppoe");
    set_cfg("wan_mode", "pppoe");
    set_cfg("ipv6ipv4ppp_one_session", "1");
    EXPECT_EQ(rc_ipv6({"start"}), 0);
    EXPECT_EQ(file("/proc/net/trigger_rs"), "trigger_rs=0\nwan_if=ppp1\n");
    EXPECT_EQ(volatile_key("ipv6_wan_ifname"), "ppp1");
    EXPECT_THAT(runner.commands, Contains("/bin/echo 0 > /proc/sys/net/ipv6/conf/eth3/accept_ra"));
    EXPECT_EQ(cfg("ipv6ipv4ppp_one_session"), "1");
}

// The fixture's IPv4 side is dhcpc, so the flag is reset in the store. The configuration was
// parsed before that, which is why ppp1 is still the interface recorded.
TEST_F(Ipv6Ctl, SharedSessionWithoutIpv4PppoeIsResetButThisRunKeepsItsRecord) {
    set_cfg("ip6_mode", "pppoe");
    set_cfg("ipv6ipv4ppp_one_session", "1");
    EXPECT_EQ(rc_ipv6({"start"}), 0);
    EXPECT_EQ(cfg("ipv6ipv4ppp_one_session"), "0");
    EXPECT_THAT(
        console.take(),
        HasSubstr("IPV6IPV4PPP_ONE_SESSION NOK to run (ipv4 wan dhcpc, ipv6 wan 4), force back to 0"));
    EXPECT_EQ(volatile_key("ipv6_wan_ifname"), "ppp1");
}

// A restart goes through both stop and start, and each must return before reading the pid file:
// 4242 is a live controller, yet it gets no signal and its record stays.
TEST_F(Ipv6Ctl, AccessPointModeTouchesNothing) {
    set_cfg("wifi_ap_mode", "1");
    process(4242, "/usr/sbin/svcmux/rc_ipv6");
    put("/var/run/ipv6.pid", "4242\n");
    EXPECT_EQ(rc_ipv6({"restart"}), 0);
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_THAT(runner.signals, IsEmpty());
    EXPECT_EQ(file("/var/run/ipv6.pid"), "4242\n");
    EXPECT_EQ(volatile_key("ipv6_wan_mode"), std::nullopt);
}

// The pid file is replaced before the wizard check, so the record changes although no command
// runs.
TEST_F(Ipv6Ctl, WizardRunningStartsNothingButTakesThePidFile) {
    put("/var/run/wizard.pid", "77\n");
    EXPECT_EQ(rc_ipv6({"start"}), 0);
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_EQ(file("/var/run/ipv6.pid"), std::to_string(getpid()) + "\n");
    EXPECT_THAT(console.take(), HasSubstr("wizard running, NOT start ipv6"));
}

// One pid file content, the processes alive at that moment, and the ids that must get SIGTERM, in
// order.
struct PidCase {
    const char* what;
    const char* pid_file;
    std::vector<std::pair<pid_t, const char*>> processes;
    std::vector<pid_t> signalled;
};

class RecordedPids : public Ipv6Ctl, public ::testing::WithParamInterface<PidCase> {};

// Only a process that still runs rc_ipv6 is ended: an id whose controller exited may be anyone's now.
TEST_P(RecordedPids, OnlyLiveControllersAreEnded) {
    // A running wizard ends the start right after the pid handling, which keeps the services out
    // of this test.
    put("/var/run/wizard.pid", "");
    for (const auto& [pid, program] : GetParam().processes) process(pid, program);
    put("/var/run/ipv6.pid", GetParam().pid_file);
    EXPECT_EQ(rc_ipv6({"start"}), 0);
    std::vector<std::pair<pid_t, int>> expected;
    for (pid_t pid : GetParam().signalled) expected.emplace_back(pid, SIGTERM);
    EXPECT_EQ(runner.signals, expected);
}

// With "100\n101\n" both lines name a live rc_ipv6 and both are signalled. Id 100 running udhcpd,
// or not running at all, gets nothing. In "-1\n0\n" the first value is skipped outright and the
// second matches no rc_ipv6 process.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordedPids,
    ::testing::Values(
        PidCase{"controller_and_detection",
                "100\n101\n",
                {{100, "/usr/sbin/svcmux/rc_ipv6"}, {101, "/usr/sbin/svcmux/rc_ipv6"}},
                {100, 101}},
        PidCase{"reused_by_another_daemon", "100\n", {{100, "/usr/sbin/udhcpd"}}, {}},
        PidCase{"exited", "100\n", {}, {}}, PidCase{"missing_numbers", "", {}, {}},
        PidCase{"minus_one_and_group_ids", "-1\n0\n", {}, {}},
        PidCase{"name_as_an_argument_only", "100\n", {{100, "/bin/sh\0/usr/sbin/svcmux/rc_ipv6"}}, {}}),
    sys::testing::case_name());

TEST_F(Ipv6Ctl, OwnIdIsNeverSignalled) {
    put("/var/run/wizard.pid", "");
    // The test's own process is given the applet's name, so the name check would let it through
    // and only the comparison with getpid() prevents the signal.
    process(getpid(), "/usr/sbin/svcmux/rc_ipv6");
    put("/var/run/ipv6.pid", std::to_string(getpid()) + "\n");
    EXPECT_EQ(rc_ipv6({"start"}), 0);
    EXPECT_THAT(runner.signals, IsEmpty());
}

// Mode 3 is not auto, so stop_auto6 must not be entered. Id 100 has no process, but its pid file
// is removed all the same. Afterwards the mode key is gone, while the interface key remains with
// an empty value.
TEST_F(Ipv6Ctl, StopTakesEverythingDown) {
    ASSERT_EQ(nvram_bcm_set("ipv6_wan_mode", "3"), 0);
    put("/var/ip6dns", "fd00::53\n");
    put("/var/ip6sip", "fd00::5\n");
    put("/var/ip6ntp", "fd00::123\n");
    put("/var/run/ipv6.pid", "100\n");
    EXPECT_EQ(rc_ipv6({"stop"}), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(ipv6::testing::golden("stop.txt")));
    EXPECT_FALSE(exists("/var/ip6dns"));
    EXPECT_FALSE(exists("/var/ip6sip"));
    EXPECT_FALSE(exists("/var/ip6ntp"));
    EXPECT_FALSE(exists("/var/run/ipv6.pid"));
    EXPECT_EQ(volatile_key("ipv6_wan_mode"), std::nullopt);
    EXPECT_EQ(volatile_key("ipv6_wan_ifname"), "");
    EXPECT_THAT(console.take(), Not(HasSubstr("entering stop_auto6")));
}

// The mode the last start recorded decides, not the configuration now.
TEST_F(Ipv6Ctl, StopAfterAutoStopsTheDetectionEvenWhenReconfigured) {
    // 6 is the number recorded for auto, while the fixture's configuration says DHCP.
    ASSERT_EQ(nvram_bcm_set("ipv6_wan_mode", "6"), 0);
    EXPECT_EQ(rc_ipv6({"stop"}), 0);
    const std::string out = console.take();
    EXPECT_THAT(out, HasSubstr("stop ip6 wan mode: (6)"));
    EXPECT_THAT(out, HasSubstr("entering stop_auto6"));
}

struct HostileCase {
    const char* what;
    const char* ifname;
};

class HostileWan : public Ipv6Ctl, public ::testing::WithParamInterface<HostileCase> {};

// A refused name must drop out of everything built from it. The restart covers the stop commands
// as well as the start.
TEST_P(HostileWan, NameReachesNoCommandAndNoSwitch) {
    set_cfg("wan_l2_ifname", GetParam().ifname);
    EXPECT_EQ(rc_ipv6({"restart"}), 0);
    for (const std::string& command : runner.commands) {
        EXPECT_THAT(command, Not(HasSubstr("reboot")));
        EXPECT_THAT(command, Not(HasSubstr("../")));
    }
    // Still empty because router_solicitation returns before its first write when there is no
    // accepted name.
    EXPECT_EQ(file("/proc/net/trigger_rs"), "");
    EXPECT_FALSE(exists("/etc/dhcp6c.conf"));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileWan,
                         ::testing::Values(HostileCase{"command", "eth3;reboot"}, HostileCase{"path", "../x"},
                                           HostileCase{"line_break", "eth3\nreboot"}),
                         sys::testing::case_name());

// The words after the applet's name, the value it returns, and whether the usage text is printed.
struct ActionCase {
    const char* what;
    std::vector<const char*> words;
    int result;
    bool usage;
};

class Actions : public Ipv6Ctl, public ::testing::WithParamInterface<ActionCase> {};

// The usage goes to the real standard output, so the applet runs in a child whose output is
// captured. An exit status keeps eight bits, so -1 is compared as 255.
TEST_P(Actions, UsageOrNothing) {
    const sys::testing::program_run run =
        sys::testing::run_in_child([&] { return rc_ipv6(GetParam().words) & 0xff; });
    EXPECT_EQ(run.status, GetParam().result & 0xff);
    const std::string usage =
        "ipv6 [dhcp6c| lan6| 6to4| stateless| naptd| ipv6pppup| lan6_restart| radvd] [start| stop| "
        "restart]\n";
    EXPECT_EQ(run.out, GetParam().usage ? usage : "");
}

// A missing or unknown first word gives -1 and the usage. After a known sub-service, a missing
// word, an unknown one like "reload", or an operation the table leaves null gives 0 and prints
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Actions,
    ::testing::Values(ActionCase{"none", {}, -1, true}, ActionCase{"unknown", {"foo", "start"}, -1, true},
                      ActionCase{"lan6_without_word", {"lan6"}, 0, false},
                      ActionCase{"dhcp6c_reload", {"dhcp6c", "reload"}, 0, false},
                      ActionCase{"lan6_restart_stop", {"lan6_restart", "stop"}, 0, false}),
    sys::testing::case_name());

}  // namespace
