/*
 * Drives the detection loop and the IPv6 bridge on a faked device, where a hook on the command
 * runner plays the detection tool and a fake clock adds up the sleeps. Most loop tests call
 * auto6::detect directly in the test process. The controller tests go through rc_ipv6 instead and
 * set the fork's result to play the parent, the failed fork or the child. What is checked is the
 * commands run, the files and settings left behind and the console text.
 */
#include "svcmux/ipv6/auto6.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/sys/testing.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/testing/device.h"
#include "svcmux/ipv6/ip6_config.h"
#include "svcmux/ipv6/ipv6_testing.h"

using ipv6::testing::rc_ipv6;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

constexpr const char* kVerdict = "/tmp/ipv6_wizard.out";
constexpr const char* kBridgeFile = "/proc/net/ipv6_br";

// The device is a base class, so tests use its files, settings, runner and clock as their own
// members.
class Auto6 : public ::testing::Test, public platform::testing::device {
  protected:
    // A WAN on eth3 with automatic IPv6 over a DHCP IPv4 WAN, which is a type the detection
    // supports. Tests override single keys with set_cfg.
    Auto6() : device{{"wan_l2_ifname", "eth3"}, {"ip6_mode", "auto"}, {"wan_mode", "dhcpc"}} {
        interfaces.set("eth3", {std::nullopt, std::nullopt, "00:11:22:33:44:55", true});
        // With the file present start_br6 takes the module for loaded and runs no insmod.
        put(kBridgeFile, "");
        // The tool: each start leaves the next verdict. Once none is left IPv6 is reconfigured, which
        // ends the loop, so that a loop that never acts cannot run for ever.
        runner.on_run = [this](const std::string& command) {
            // The killall that comes before each start also names the tool but begins differently,
            // so it uses up no verdict.
            if (!command.starts_with("/usr/sbin/ipv6_wizard")) return;
            if (next_ < verdicts.size()) {
                put(kVerdict, verdicts[next_++] + "\n");
                return;
            }
            // The "none" below is needed as well: detect looks at the configured mode only once a
            // verdict exists.
            set_cfg("ip6_mode", "disabled");
            put(kVerdict, "none\n");
        };
    }

    // Runs the loop without a fork, so its commands and sleeps land in this test's runner and
    // clock.
    int detect() {
        ip6_config config;
        ip6_config_parser(&config);
        const int result = auto6::detect(config, store::cfg("wan_mode"));
        ip6_config_free(&config);
        return result;
    }

    // The commands of the detection's own: the tool's, and what it runs once the configuration changed.
    std::vector<std::string> own_commands() const {
        // Leaves out what the started modes run, so the expected lists stay about the detection.
        // "/sbin/rc " is matched at the beginning, which keeps out commands under /usr/sbin/rc.
        std::vector<std::string> own;
        for (const std::string& command : runner.commands)
            if (command.find("ipv6_wizard") != std::string::npos || command.starts_with("/sbin/rc "))
                own.push_back(command);
        return own;
    }

    // One for each start of the tool, in order; set before detect() is called.
    std::vector<std::string> verdicts;

  private:
    size_t next_ = 0;
};

// The commands are compared as a full list in order, the console text only as a part of the
// output.
struct VerdictCase {
    const char* what;
    std::vector<std::string> verdicts;
    std::vector<std::string> own_commands;
    const char* console;
};

// Auto6 is already a test class, so only the parameter interface is added; TestWithParam would
// bring in a second test base.
class Verdicts : public Auto6, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(Verdicts, ToolRunsAndModeStarts) {
    verdicts = GetParam().verdicts;
    // If detect took it, DHCP would start at once and the list of the tool's commands would be
    // empty.
    put(kVerdict, "dhcp\n");  // an earlier detection's verdict is not taken
    EXPECT_EQ(detect(), 0);
    EXPECT_THAT(own_commands(), ElementsAreArray(GetParam().own_commands));
    EXPECT_THAT(console.take(), HasSubstr(GetParam().console));
}

// The 6to4 case needs two equal verdicts, and only its second run carries "-f 1". "none" leads to
// a plain fresh run instead. With no verdicts at all, the hook changes the configured mode on the
// first start, so the loop ends in an IPv6 restart.
INSTANTIATE_TEST_SUITE_P(
    Cases, Verdicts,
    ::testing::Values(VerdictCase{"bridge",
                                  {"bridge"},
                                  {"/usr/sbin/killall ipv6_wizard", "/usr/sbin/ipv6_wizard -m dhcpc &"},
                                  "detect IP6_BRIDGE"},
                      VerdictCase{"dhcp",
                                  {"dhcp"},
                                  {"/usr/sbin/killall ipv6_wizard", "/usr/sbin/ipv6_wizard -m dhcpc &"},
                                  "detect IP6_DHCP"},
                      VerdictCase{"6to4_is_asked_again_with_f_1",
                                  {"6to4", "6to4"},
                                  {"/usr/sbin/killall ipv6_wizard", "/usr/sbin/ipv6_wizard -m dhcpc &",
                                   "/usr/sbin/killall ipv6_wizard", "/usr/sbin/ipv6_wizard -m dhcpc -f 1 &"},
                                  "detect IP6_6TO4"},
                      VerdictCase{"nothing_then_dhcp",
                                  {"none", "dhcp"},
                                  {"/usr/sbin/killall ipv6_wizard", "/usr/sbin/ipv6_wizard -m dhcpc &",
                                   "/usr/sbin/killall ipv6_wizard", "/usr/sbin/ipv6_wizard -m dhcpc &"},
                                  "detect IP6_DHCP"},
                      VerdictCase{"6rd",
                                  {"6rd"},
                                  {"/usr/sbin/killall ipv6_wizard", "/usr/sbin/ipv6_wizard -m dhcpc &"},
                                  "detected IP6_6RD"},
                      VerdictCase{"mode_changed_while_waiting",
                                  {},
                                  {"/usr/sbin/killall ipv6_wizard", "/usr/sbin/ipv6_wizard -m dhcpc &",
                                   "/sbin/rc ipv6 restart"},
                                  "detect real mode, restart ipv6"}),
    sys::testing::case_name());

TEST_F(Auto6, FirstSixToFourWaitsTenSecondsAndSaysSo) {
    verdicts = {"6to4", "6to4"};
    EXPECT_EQ(detect(), 0);
    EXPECT_THAT(console.take(), HasSubstr("detected 6to4, try again 1  ..."));
    // Passes of 5 s, the tool's restarts 1 s each, and the 10 s before the second run.
    EXPECT_EQ(clock.slept_us / 1000000, 5 + 1 + 10 + 1 + 5);
}

TEST_F(Auto6, DhcpVerdictStartsTheClientOnTheWan) {
    verdicts = {"dhcp"};
    EXPECT_EQ(detect(), 0);
    // The interface comes from wan_l2_ifname in the fixture's settings, through the record given
    // to detect.
    EXPECT_THAT(file("/etc/dhcp6c.conf"), HasSubstr("interface eth3 {"));
}

TEST_F(Auto6, BridgeVerdictStopsRadvdAndLeavesNoWanInterface) {
    // A name is stored first, so that the empty value at the end proves it was cleared and not
    // merely never set.
    ASSERT_EQ(nvram_bcm_set("ipv6_wan_ifname", "eth3"), 0);
    verdicts = {"bridge"};
    EXPECT_EQ(detect(), 0);
    EXPECT_THAT(file(kBridgeFile), HasSubstr("addif=eth3\n"));
    EXPECT_THAT(runner.commands, Contains("/usr/bin/killall radvd"));
    EXPECT_EQ(store::taken(nvram_get_func("ipv6_wan_ifname", "/tmp/nvram.bcm")), "");
}

// The tool leaves the 6rd parameters with its verdict: the record the detection began with has none.
TEST_F(Auto6, SixRdVerdictReadsTheToolsParametersAfresh) {
    // While this file exists the record is printed on the console, which is how the test gets to
    // see the record parsed inside the loop.
    put("/tmp/dump_ipv6_config", "");
    // Replaces the fixture's hook, so the verdicts list plays no part here.
    runner.on_run = [this](const std::string& command) {
        if (!command.starts_with("/usr/sbin/ipv6_wizard")) return;
        put("/tmp/ip6_6rd_ce.conf",
            "IPv4MaskLen=8\n6rdPrefixLen=32\n6rdPrefix=2001:db8::\n6rdBRIPv4Address=10.0.0.1\n");
        put(kVerdict, "6rd\n");
    };
    EXPECT_EQ(detect(), 0);
    // The relay's address exists only after the tool has run, so it can come only from the second
    // parse.
    EXPECT_THAT(console.take(), HasSubstr("ip6_6rdBRIP4Addr = <10.0.0.1>"));
}

// idle_after tells the two restarts apart in the settings: it becomes "0" only when the link is
// switched.
struct OnDemandCase {
    const char* what;
    const char* v4_mode;
    const char* dod;
    const char* idle;
    std::vector<std::string> verdicts;
    const char* restart;
    const char* idle_after;
};

class AfterModeChange : public Auto6, public ::testing::WithParamInterface<OnDemandCase> {};

// Only a dial-on-demand PPPoE link whose last verdict was 6to4 is switched to always-on.
TEST_P(AfterModeChange, RestartsWanOrIpv6) {
    set_cfg("wan_mode", GetParam().v4_mode);
    set_cfg("wan_dod", GetParam().dod);
    set_cfg("pppoe_idle", GetParam().idle);
    verdicts = GetParam().verdicts;
    // The capture copies the fixture's hook before the assignment replaces it, so the verdict is
    // still written first and the mode changes after that. The next pass reads the verdict, finds
    // the mode no longer automatic and leaves the loop with that verdict as its last, without
    // starting it.
    runner.on_run = [this, inner = runner.on_run](const std::string& command) {
        inner(command);
        // The configuration changes after the first verdict arrived.
        if (command.starts_with("/usr/sbin/ipv6_wizard") && verdicts.size() == 1) set_cfg("ip6_mode", "dhcp");
    };
    EXPECT_EQ(detect(), 0);
    EXPECT_THAT(own_commands(), Contains(GetParam().restart));
    EXPECT_EQ(cfg("pppoe_idle"), GetParam().idle_after);
}

// The first case meets all the conditions for always-on. Each of the others changes one of them:
// the idle time, the on-demand flag, the IPv4 type or the verdict.
INSTANTIATE_TEST_SUITE_P(
    Cases, AfterModeChange,
    ::testing::Values(
        OnDemandCase{
            "pppoe_on_demand_after_6to4", "pppoe", "1", "300", {"6to4"}, "/sbin/rc wan restart", "0"},
        OnDemandCase{"always_on_already", "pppoe", "1", "0", {"6to4"}, "/sbin/rc ipv6 restart", "0"},
        OnDemandCase{"no_dial_on_demand", "pppoe", "0", "300", {"6to4"}, "/sbin/rc ipv6 restart", "300"},
        OnDemandCase{"dhcp_wan", "dhcpc", "1", "300", {"6to4"}, "/sbin/rc ipv6 restart", "300"},
        OnDemandCase{"last_verdict_not_6to4", "pppoe", "1", "300", {"none"}, "/sbin/rc ipv6 restart", "300"}),
    sys::testing::case_name());

TEST_F(Auto6, WanTypesWithoutDetectionStartNoProcess) {
    // An unset WAN type, the empty text, is turned down like the unsupported ones.
    for (const char* v4_mode : {"l2tp", "pppoa", "pptpc", ""}) {
        set_cfg("wan_mode", v4_mode);
        ip6_config config;
        ip6_config_parser(&config);
        EXPECT_EQ(start_auto6(config), 0) << v4_mode;
        ip6_config_free(&config);
        EXPECT_THAT(console.take(), HasSubstr(std::string("ipv4 wan mode '") + v4_mode +
                                              "' does not support ipv6 auto detect."));
    }
    // The refusal comes before the fork, so no process is left behind to do nothing.
    EXPECT_EQ(runner.forks, 0);
}

// The controller records the detection process as the second line of its pid file.
TEST_F(Auto6, ControllerRecordsTheDetectionProcess) {
    // A positive result makes the test process the parent: start_auto6 returns the id at once and
    // the loop never runs here, hence no commands of the tool.
    runner.fork_result = 4321;
    EXPECT_EQ(rc_ipv6({"start"}), 0);
    EXPECT_EQ(file("/var/run/ipv6.pid"), std::to_string(getpid()) + "\n4321\n");
    EXPECT_THAT(own_commands(), IsEmpty());
}

// A failed fork must not turn the controller into the detection loop: it says so and records nothing.
TEST_F(Auto6, FailedForkRunsNoLoopAndRecordsNothing) {
    // Only a result of 0 may lead into the loop. The pid file keeps its first line alone, because
    // 0 is what start_auto6 answers when there is no process to record.
    runner.fork_result = -1;
    EXPECT_EQ(rc_ipv6({"start"}), 0);
    EXPECT_EQ(file("/var/run/ipv6.pid"), std::to_string(getpid()) + "\n");
    EXPECT_THAT(own_commands(), IsEmpty());
    EXPECT_THAT(console.take(), HasSubstr("cannot start the detection process"));
}

// The detection process returns into the controller, which finishes its steps there.
TEST_F(Auto6, DetectionProcessFinishesTheControllersSteps) {
    // The test process now plays the child, so the whole loop runs inside rc_ipv6.
    runner.fork_result = 0;
    verdicts = {"dhcp"};
    EXPECT_EQ(rc_ipv6({"start"}), 0);
    // detect answers 0 once DHCP has started, which the controller takes as no second process, so
    // no second line is written.
    EXPECT_EQ(file("/var/run/ipv6.pid"), std::to_string(getpid()) + "\n");
    // This command comes from the controller after the mode has started, so it shows that the
    // child went on past the loop.
    EXPECT_EQ(runner.commands.back(), "/usr/sbin/rc wifi_isolation restart");
}

struct MarkerCase {
    const char* what;
    std::optional<std::string> listing;  // nullopt: ps cannot be run
    bool kept;
};

class StaleMarker : public Auto6, public ::testing::WithParamInterface<MarkerCase> {};

// The marker is put in place before the start, as a tool that died or is still probing would leave
// it.
TEST_P(StaleMarker, RemovedOnlyWhenNoToolRuns) {
    put("/tmp/ipv6_detecting", "");
    if (GetParam().listing)
        runner.answer("ps", *GetParam().listing);
    else
        runner.fail("ps");
    // Plays the parent, so start_auto6 returns before the loop and the marker's fate is decided by
    // the stale check alone.
    runner.fork_result = 99;
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(start_auto6(config), 99);
    ip6_config_free(&config);
    EXPECT_EQ(exists("/tmp/ipv6_detecting"), GetParam().kept);
}

// The name is searched for anywhere in the listing, so a line with the tool's full path and
// options counts as running.
INSTANTIATE_TEST_SUITE_P(
    Cases, StaleMarker,
    ::testing::Values(MarkerCase{"no_tool", "  PID USER  COMMAND\n  1 root  init\n", false},
                      MarkerCase{"tool_probing", "  1 root  init\n 77 root  /usr/sbin/ipv6_wizard -m dhcpc\n",
                                 true},
                      MarkerCase{"no_listing", std::nullopt, true}),
    sys::testing::case_name());

// ElementsAre also shows that stopping runs nothing else: neither a WAN nor an IPv6 restart.
TEST_F(Auto6, StopEndsTheToolAndRemovesTheMarker) {
    put("/tmp/ipv6_detecting", "");
    EXPECT_EQ(stop_auto6(), 0);
    EXPECT_THAT(runner.commands, ElementsAre("/usr/bin/killall ipv6_wizard 2>/dev/null"));
    EXPECT_FALSE(exists("/tmp/ipv6_detecting"));
}

// The settings go on top of the fixture's, so an empty list means a WAN on eth3 with no Wi-Fi
// enabled.
struct BridgeCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> config;
    std::string lines;
};

class Bridge : public Auto6, public ::testing::WithParamInterface<BridgeCase> {};

TEST_P(Bridge, AddsTheInterfacesInOrder) {
    for (const auto& [key, value] : GetParam().config) set_cfg(key, value);
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(start_br6(config), 0);
    ip6_config_free(&config);
    // Each write adds a line to the faked file, so its text is the order of the writes, with the
    // closing "1" last.
    EXPECT_EQ(file(kBridgeFile), GetParam().lines);
    EXPECT_THAT(runner.commands, ElementsAre("/sbin/fc config --ipv6 0"));
}

// In the Wi-Fi case number 1 has no suffix: "wifi_if_on1" is number 1 of the second group and
// gives rai0, not ra0, and "wifi_if_on14" is number 4 of that group and gives rai3. A refused WAN
// name drops the WAN only; the four ports and the closing line are still written.
INSTANTIATE_TEST_SUITE_P(
    Cases, Bridge,
    ::testing::Values(
        BridgeCase{"wan_and_ports", {}, "addif=eth3\naddif=eth1\naddif=eth2\naddif=eth3\naddif=eth4\n1\n"},
        BridgeCase{"vlan_wan_adds_its_base_first",
                   {{"wan_l2_ifname", "eth0.1"}},
                   "addif=eth0.1\naddif=eth0\naddif=eth1\naddif=eth2\naddif=eth3\naddif=eth4\n1\n"},
        BridgeCase{"dsl_wan",
                   {{"wan_l2_ifname", "ptm0.1"}},
                   "addif=ptm0.1\naddif=ptm0\naddif=eth1\naddif=eth2\naddif=eth3\naddif=eth4\n1\n"},
        BridgeCase{"enabled_ssids_only",
                   {{"wifi_if_on", "0"}, {"wifi_if_on2", "1"}, {"wifi_if_on1", "1"}, {"wifi_if_on14", "1"}},
                   "addif=eth3\naddif=eth1\naddif=eth2\naddif=eth3\naddif=eth4\naddif=rai0\naddif=ra1\naddif="
                   "rai3\n1\n"},
        BridgeCase{"refused_wan_left_out",
                   {{"wan_l2_ifname", "eth3;reboot"}},
                   "addif=eth1\naddif=eth2\naddif=eth3\naddif=eth4\n1\n"}),
    sys::testing::case_name());

TEST_F(Auto6, BridgeLoadsTheModuleOnlyWhenItsFileIsMissing) {
    sys::unlink(kBridgeFile);
    // Loading the module is what makes the file appear, so the hook creates it on exactly that
    // command and the later writes find it.
    runner.on_run = [this](const std::string& command) {
        if (command == "/sbin/insmod /lib/modules/ipv6_br.ko") put(kBridgeFile, "");
    };
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(start_br6(config), 0);
    ip6_config_free(&config);
    EXPECT_THAT(runner.commands,
                ElementsAre("/sbin/insmod /lib/modules/ipv6_br.ko", "/sbin/fc config --ipv6 0"));
    // The one second is the wait after insmod; when the module is already there, start_br6 does
    // not sleep.
    EXPECT_EQ(clock.slept_us / 1000000, 1u);
    EXPECT_THAT(file(kBridgeFile), HasSubstr("addif=eth3\n"));
}

TEST_F(Auto6, BridgeStopUnloadsAndGivesIpv6BackToTheFlowCache) {
    EXPECT_EQ(stop_br6(), 0);
    // The order counts: the module is unloaded before the flow cache gets IPv6 back.
    EXPECT_THAT(runner.commands, ElementsAre("/sbin/rmmod ipv6_br.ko", "/sbin/fc config --ipv6 1"));
}

}  // namespace
