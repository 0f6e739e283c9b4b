/*
 * Drives the init, start, stop and restart actions of the lan applet through rc_lan on a simulated
 * device, and compares the recorded commands, runtime values and console text with what each
 * configuration should give. The Lan fixture supplies a working router setup, which tests and
 * parameterised suites vary before they call an action. Start leaves records of mode, members,
 * address and mask, and later stops and starts work from these, so many tests run two actions in a
 * row and empty the command list between them. Full command sequences come from golden files
 * filled in with the addresses of the case.
 */
#include "svcmux/lan/lan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/store/nvram.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"
#include "svcmux/lan/lan_testing.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Commands = std::vector<std::string>;
using lan::testing::rc_lan;

namespace {

using platform::testing::flag_case;

const sys::testing::golden_values kLan1 = {{"ip", "192.168.1.1"},
                                           {"mask", "255.255.255.0"},
                                           {"broadcast", "192.168.1.255"},
                                           {"net", "192.168.1.0"},
                                           {"prefix", "24"}};
// Both command lists are built before main runs, in order of declaration, so kLan1 has to stay
// above them.
const Commands kStartRouter1 =
    sys::testing::golden_lines("svcmux/lan/testdata/start_router_group1.txt", kLan1);
const Commands kStopRouter1 = sys::testing::golden_lines("svcmux/lan/testdata/stop_router_group1.txt", kLan1);

// A router with LAN group 1 at 192.168.1.1/24, WAN 1 in group 1.
class Lan : public ::testing::Test, public platform::testing::device {
  protected:
    // WAN 1 is the default WAN and is not bridged here; tests that want it as a bridge member set
    // wan_mode to "bridge".
    Lan()
        : device{{"groupn", "1"},
                 {"wan_num", "1"},
                 {"wan_group", "1"},
                 {"default_wan", "1"},
                 {"wan_mode", "dhcpc"},
                 {"lan_ipaddr", "192.168.1.1"},
                 {"lan_netmask", "255.255.255.0"}} {
        put("/proc/sys/net/ipv4/ip_forward", "1\n");
        // Only the whole seconds of the first field are recorded, so lan_uptime reads "1234".
        put("/proc/uptime", "1234.56 4000.00\n");
    }

    // Hands over the commands recorded so far and leaves the list empty, so the next check sees
    // only what was issued later.
    Commands take_commands() { return std::exchange(runner.commands, {}); }
};

TEST_F(Lan, InitMakesTwoBridgesWhateverGroupnHolds) {
    // A count that differs from two shows that init does not take the number of bridges from
    // groupn.
    set_cfg("groupn", "5");
    EXPECT_EQ(rc_lan({"init"}), 0);
    EXPECT_THAT(runner.commands,
                ElementsAreArray({"/usr/sbin/brctl addbr group1", "/sbin/ifconfig group1 up",
                                  "/usr/sbin/brctl addbr group2", "/sbin/ifconfig group2 up"}));
    EXPECT_EQ(rt("lan", "lan_uptime", 1), "1234");
    EXPECT_EQ(rt("lan", "lan_uptime", 2), "1234");
}

class BridgeFlag : public Lan, public ::testing::WithParamInterface<flag_case> {};

// AP-client bridge mode is `lan_bridge_enable` "1" as a whole: init then makes its three bridges.
TEST_P(BridgeFlag, OnlyTheWholeText1IsAClientBridgeMode) {
    set_cfg("lan_bridge_enable", GetParam().value);
    rc_lan({"init"});
    // Counting, unlike Contains, also proves that the bridge is added no more than once.
    EXPECT_EQ(std::count(runner.commands.begin(), runner.commands.end(), "/usr/sbin/brctl addbr group3"),
              GetParam().on ? 1 : 0);
    // In client bridge mode init also writes groupn, so later actions without an index cover all
    // three bridges. Otherwise the fixture's "1" stays.
    EXPECT_EQ(cfg("groupn"), GetParam().on ? "3" : "1");
}

// " 1" and "10" would pass a trimmed or a prefix comparison; both count as off because the text
// has to match exactly.
const flag_case kBridgeFlags[] = {
    {"one", "1", true},         {"zero", "0", false}, {"empty", "", false}, {"ten", "10", false},
    {"blank_one", " 1", false}, {"two", "2", false},  {"t", "t", false},
};
INSTANTIATE_TEST_SUITE_P(Values, BridgeFlag, ::testing::ValuesIn(kBridgeFlags), sys::testing::case_name());

TEST_F(Lan, InitWithoutProcUptimeRecordsNoUptime) {
    // Removes the file the fixture wrote. has_rt is used below because the key must be absent, not
    // just empty.
    sys::unlink("/proc/uptime");
    rc_lan({"init"});
    EXPECT_FALSE(has_rt("lan", "lan_uptime", 1));
}

TEST_F(Lan, RouterStartOfGroup1) {
    // No index is given, so the range runs from 1 to groupn, which is group 1 alone.
    EXPECT_EQ(rc_lan({"start"}), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(kStartRouter1));
    EXPECT_EQ(rt("lan", "lan_mode", 1), "router");
    // Each member is appended with a blank before it, hence the leading blank.
    EXPECT_EQ(rt("lan", "lan_iflist", 1), " eth2");
    EXPECT_EQ(rt("lan", "lan_ip_old_", 1), "192.168.1.1");
    EXPECT_EQ(rt("lan", "lan_netmask_old_", 1), "255.255.255.0");
    EXPECT_EQ(file("/proc/sys/net/ipv4/ip_forward"), "1\n");
    EXPECT_THAT(console.take(), HasSubstr("index:1, wan:1 0 0\n"));
}

TEST_F(Lan, StopUndoesTheStartFromItsRecord) {
    rc_lan({"start", "1"});
    // Discards the commands of the start, so that the list compared below is the stop's own.
    take_commands();
    EXPECT_EQ(rc_lan({"stop", "1"}), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(kStopRouter1));
}

TEST_F(Lan, RestartWithANewSubnetReplacesTheOldRouteAndRestartsSyslogAndWebServer) {
    rc_lan({"start"});
    take_commands();
    set_cfg("lan_ipaddr", "10.1.0.1");
    set_cfg("lan_netmask", "255.255.0.0");
    rc_lan({"restart"});
    // A restart is a full stop followed by a full start, so the expected list begins with the stop
    // of the old setup.
    Commands expected = kStopRouter1;
    for (const auto& line : sys::testing::golden_lines("svcmux/lan/testdata/start_router_group1.txt",
                                                       {{"ip", "10.1.0.1"},
                                                        {"mask", "255.255.0.0"},
                                                        {"broadcast", "10.1.255.255"},
                                                        {"net", "10.1.0.0"},
                                                        {"prefix", "16"}})) {
        if (line.starts_with("/usr/sbin/ip route add to 10.1.0.0/16"))
            expected.push_back("/usr/sbin/ip route del to 192.168.1.0/24 table 101");
        expected.push_back(line);
    }
    // The services are restarted last, when the new address is in place.
    expected.push_back("/usr/sbin/svcmux/rc_syslogd restart");
    expected.push_back("/usr/sbin/svcmux/rc_httpd restart");
    EXPECT_THAT(runner.commands, ElementsAreArray(expected));
}

TEST_F(Lan, ANewAddressInTheSameSubnetRestartsOnlyTheWebServer) {
    rc_lan({"start"});
    set_cfg("lan_ipaddr", "192.168.1.2");
    take_commands();
    rc_lan({"start"});
    EXPECT_THAT(runner.commands, Contains("/usr/sbin/svcmux/rc_httpd restart"));
    EXPECT_THAT(runner.commands, Not(Contains("/usr/sbin/svcmux/rc_syslogd restart")));
    // The recorded route is deleted even though the subnet is the same.
    EXPECT_THAT(runner.commands, Contains("/usr/sbin/ip route del to 192.168.1.0/24 table 101"));
}

// The args are what rc_lan receives, action first. An empty bridges list means that no group may
// be started.
struct RangeCase {
    const char* what;
    const char* groupn;  // nullptr: the key is missing
    std::vector<const char*> args;
    Commands bridges;  // "group<g>" started, in order
};

class Range : public Lan, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(Range, StartsTheGroupsOfTheRange) {
    // A missing key and an empty one must stay distinct: the first falls back to one group, the
    // second gives none.
    if (GetParam().groupn)
        set_cfg("groupn", GetParam().groupn);
    else
        nvram_unset("groupn");
    rc_lan(GetParam().args);
    Commands started;
    for (const auto& c : runner.commands)
        if (c.starts_with("/usr/sbin/brctl setfd ")) started.push_back(c.substr(22, 6));
    EXPECT_THAT(started, ElementsAreArray(GetParam().bridges));
}

// With "start 0" the range is 0 to 0, but the loop begins at 1, so it ends before the first group.
// With "start 2" it is 2 to 2, whatever groupn holds.
INSTANTIATE_TEST_SUITE_P(Groups, Range,
                         ::testing::Values(RangeCase{"groupn missing", nullptr, {"start"}, {"group1"}},
                                           RangeCase{"groupn empty", "", {"start"}, {}},
                                           RangeCase{"groupn zero", "0", {"start"}, {}},
                                           RangeCase{"groupn two", "2", {"start"}, {"group1", "group2"}},
                                           RangeCase{"one group given", "2", {"start", "2"}, {"group2"}},
                                           RangeCase{"group zero given", "2", {"start", "0"}, {}}),
                         sys::testing::case_name());

TEST_F(Lan, OnlyGroup1GetsAnAddressInRouterMode) {
    set_cfg("groupn", "2");
    // Group 2 has a complete, valid address, so its absence from the commands is due to the group
    // number and not to missing configuration.
    set_cfg("lan_ipaddr2", "192.168.2.1");
    set_cfg("lan_netmask2", "255.255.255.0");
    rc_lan({"start", "2"});
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("192.168.2"))));
    EXPECT_EQ(rt("lan", "lan_mode", 2), "router");
}

// rc_dhcpd acts on group 1 whatever group it is given, so the stop of another group leaves it alone.
TEST_F(Lan, StoppingAnotherGroupLeavesGroup1sDhcpServer) {
    set_cfg("groupn", "2");
    rc_lan({"start"});
    take_commands();
    // With an index, both halves of the restart act on group 2 alone.
    rc_lan({"restart", "2"});
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("rc_dhcpd"))));
}

TEST_F(Lan, MembersFromThePortMappingAndTheBridgedWans) {
    set_cfg("groupn", "2");
    set_cfg("vlan_bridge_enable", "1");
    // The entries count groups from zero: 0 stands for group 1 and 1 for group 2.
    set_cfg("lan_wlan_port_map", "0 0 0 0 0 1 0 0");  // rai0 in group 2, the others in group 1
    set_cfg("wan_num", "2");
    set_cfg("wan_group2", "1");
    set_cfg("wan_mode2", "bridge");
    set_rt("wan", "wanif_", 2, "eth3.2");
    // Only these two interfaces are set up as present. ra0 therefore joins group 1, while ra1 is
    // reported as not enabled and left out.
    interfaces.set("ra0", {std::nullopt, std::nullopt, std::nullopt, true});
    interfaces.set("rai0", {std::nullopt, std::nullopt, std::nullopt, true});
    rc_lan({"start", "1"});
    // Wireless members come first, bridged WANs after them. rai0 is missing because the map puts
    // it in group 2.
    EXPECT_EQ(rt("lan", "lan_iflist", 1), " ra0 eth3.2");
    EXPECT_THAT(console.take(), HasSubstr("guest interface ra1 NOT enabled\n"));
    take_commands();
    rc_lan({"stop", "1"});
    // The stop takes out the same members that the start put in its list.
    EXPECT_THAT(runner.commands, Contains("/usr/sbin/brctl delif group1 ra0"));
    EXPECT_THAT(runner.commands, Contains("/usr/sbin/brctl delif group1 eth3.2"));
}

TEST_F(Lan, TheDefaultWanStaysOutOfTheBridgeInRepeaterMode) {
    // WAN 1 is the default WAN; bridged in router mode, it joins its group like any other member.
    set_cfg("wan_mode", "bridge");
    set_rt("wan", "wanif_", 1, "eth3");
    rc_lan({"start"});
    EXPECT_EQ(rt("lan", "lan_iflist", 1), " eth2 eth3");
    set_cfg("wifi_wds", "1");
    set_cfg("wifi_wds_apmode", "repeater");
    // A restart is needed because the member list is built by the start; changing the
    // configuration alone leaves the old list.
    rc_lan({"restart"});
    EXPECT_EQ(rt("lan", "lan_iflist", 1), " eth2");
}

// The config pairs are laid over the fixture's router setup; an empty list tests that setup as it
// is.
struct ModeCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> config;
    const char* mode;
    const char* stp;
    const char* address;  // the ifconfig line of group 1
};

class Mode : public Lan, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(Mode, StartsLayer3InItsMode) {
    for (const auto& [key, value] : GetParam().config) set_cfg(key, value);
    rc_lan({"start"});
    EXPECT_EQ(rt("lan", "lan_mode", 1), GetParam().mode);
    EXPECT_THAT(runner.commands, Contains(std::string("/usr/sbin/brctl stp group1 ") + GetParam().stp));
    // Contains matches whole commands, so address, mask and broadcast must all be right.
    EXPECT_THAT(runner.commands, Contains(GetParam().address));
}

// The repeater address is joined from four settings: 192, 168, 1 and 250 give 192.168.1.250. Mask
// and broadcast still follow lan_netmask.
INSTANTIATE_TEST_SUITE_P(
    Modes, Mode,
    ::testing::Values(
        ModeCase{"router",
                 {},
                 "router",
                 "off",
                 "/sbin/ifconfig group1 192.168.1.1 netmask 255.255.255.0 broadcast 192.168.1.255"},
        ModeCase{"repeater",
                 {{"wifi_wds", "1"},
                  {"wifi_wds_apmode", "repeater"},
                  {"wifi_repeaterip1", "192"},
                  {"wifi_repeaterip2", "168"},
                  {"wifi_repeaterip3", "1"},
                  {"wifi_repeaterip4", "250"}},
                 "repeater",
                 "on",
                 "/sbin/ifconfig group1 192.168.1.250 netmask 255.255.255.0 broadcast 192.168.1.255"}),
    sys::testing::case_name());

TEST_F(Lan, RepeaterStartStopsTheDhcpServer) {
    // The first entry names std::pair to fix the element type of the list; the plain braces after
    // it convert to that type.
    for (auto [key, value] : {std::pair{"wifi_wds", "1"},
                              {"wifi_wds_apmode", "repeater"},
                              {"wifi_repeaterip1", "192"},
                              {"wifi_repeaterip2", "168"},
                              {"wifi_repeaterip3", "1"},
                              {"wifi_repeaterip4", "250"}})
        set_cfg(key, value);
    rc_lan({"start"});
    // Only the last three commands are compared, which shows that the DHCP server is stopped after
    // the bridge has its address.
    Commands tail(runner.commands.end() - 3, runner.commands.end());
    EXPECT_THAT(tail,
                ElementsAreArray({"/sbin/ifconfig group1 192.168.1.250 netmask 255.255.255.0 broadcast "
                                  "192.168.1.255",
                                  "/usr/sbin/svcmux/rc_dhcpd stop 1", "/usr/sbin/svcmux/rc_httpd restart"}));
    EXPECT_EQ(rt("lan", "lan_ip_old_", 1), "192.168.1.250");
}

TEST_F(Lan, AfterAChangeOfModeTheStopIsTheOldModes) {
    rc_lan({"start"});
    // The configuration says repeater from here on, but lan_mode still holds "router" from the
    // start, and the stop goes by that record. Otherwise parts of the router setup would be left
    // in place.
    set_cfg("wifi_wds", "1");
    set_cfg("wifi_wds_apmode", "repeater");
    take_commands();
    rc_lan({"stop"});
    EXPECT_THAT(runner.commands, ElementsAreArray(kStopRouter1));
}

// The key is the setting to spoil; it is also the name expected in the console message.
struct HostileCase {
    const char* what;
    const char* key;
    const char* value;
};

class HostileAddress : public Lan, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileAddress, GivesNoAddressAndNoRules) {
    set_cfg(GetParam().key, GetParam().value);
    rc_lan({"start"});
    // The ifconfig line that sets an address contains "netmask", so its absence means that no
    // address was given. One bad half of the pair is enough to drop both.
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("netmask"))));
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("table 101"))));
    EXPECT_THAT(console.take(), HasSubstr(std::string(GetParam().key) + " \""));
}

// The last mask is a well-formed dotted number without extra text, but its one bits are not
// contiguous, so checking the notation alone would let it through.
INSTANTIATE_TEST_SUITE_P(
    Keys, HostileAddress,
    ::testing::Values(HostileCase{"address with a command", "lan_ipaddr", "192.168.1.1;reboot"},
                      HostileCase{"mask with a command", "lan_netmask", "255.255.255.0 &reboot"},
                      HostileCase{"mask with holes", "lan_netmask", "255.0.255.0"}),
    sys::testing::case_name());

TEST_F(Lan, AHostileBridgedWanInterfaceIsRefused) {
    set_cfg("wan_mode", "bridge");
    set_rt("wan", "wanif_", 1, "eth3;reboot");
    rc_lan({"start"});
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("reboot"))));
    // Only the refused name is left out; the start goes on and keeps its other member.
    EXPECT_EQ(rt("lan", "lan_iflist", 1), " eth2");
}

TEST_F(Lan, UsageForAMissingOrUnknownAction) {
    ::testing::internal::CaptureStdout();
    // The usage text goes to standard output through puts, not to the device console, so it has to
    // be captured. Each failing call prints it once, which gives the two lines below.
    EXPECT_EQ(rc_lan({}), -1);
    EXPECT_EQ(rc_lan({"sideways"}), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "lan start [index]\nlan start [index]\n");
    EXPECT_THAT(runner.commands, IsEmpty());
}

}  // namespace
