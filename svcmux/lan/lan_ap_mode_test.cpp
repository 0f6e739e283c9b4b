/*
 * Drives the rc_lan applet on a simulated router through access-point and AP-client bridge mode,
 * and checks the commands, runtime records, files and console text it leaves. Settings are changed
 * between calls, because a stop follows the recorded lan_mode while a start follows the settings.
 * The last part feeds the commands into a small model of the kernel, cuts a restart short after a
 * chosen command, runs it again and compares the end state with that of an uninterrupted change.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/sys/testing.h"
#include "platform/apcli/apcli.h"
#include "platform/testing/device.h"
#include "svcmux/lan/lan_testing.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Commands = std::vector<std::string>;
using lan::testing::rc_lan;

namespace {

// An empty process table of the test's own: the machine's DHCP clients are not the device's.
void no_processes(const platform::testing::device& dev) {
    // The placeholder file makes the directory exist without any process entry in it, so a search
    // for a running client finds none.
    dev.put("/kernel/proc/.keep", "");
    sys::set_kernel_root(sys::path("/kernel"));
}

// The start list holds only the access-point part of a restart, so it is compared with the tail of
// what ran; the stop list is compared whole.
const Commands kStartApDhcp1 =
    sys::testing::golden_lines("svcmux/lan/testdata/start_ap_dhcpc_group1.txt", {});
const Commands kStopApDhcp1 = sys::testing::golden_lines("svcmux/lan/testdata/stop_ap_dhcpc_group1.txt", {});

// A router (LAN 192.168.1.1/24, WAN 1 bridged in group 1) about to become an access point that learns
// group 1's address by DHCP, or takes the fixed 192.168.0.20/24 behind 192.168.0.1.
struct router_device : platform::testing::device {
    // No access-point switch is set here, so a plain start runs in router mode. The wifi_ap_
    // values already present take effect only once a test sets wifi_ap_mode.
    router_device()
        : device{{"groupn", "1"},
                 {"wan_num", "1"},
                 {"wan_group", "1"},
                 {"default_wan", "1"},
                 {"wan_mode", "bridge"},
                 {"lan_ipaddr", "192.168.1.1"},
                 {"lan_netmask", "255.255.255.0"},
                 {"wifi_ap_assign", "dhcpc"},
                 {"wifi_ap_ip", "192.168.0.20"},
                 {"wifi_ap_netmask", "255.255.255.0"},
                 {"wifi_ap_gateway", "192.168.0.1"}} {
        // policy_routing_up turns forwarding off and restores it, so the file needs a starting
        // value that can be compared afterwards.
        put("/proc/sys/net/ipv4/ip_forward", "1\n");
        put("/proc/uptime", "1234.56 4000.00\n");
        put("/usr/sbin/udhcpc", "");
        // A known earlier name, so that a test can tell a host name left alone from one that was
        // written.
        put("/proc/sys/kernel/hostname", "router");
        no_processes(*this);
        // The second number is the uptime that lan_ap_up records for the WAN, read back below as
        // 4321; it is separate from the /proc/uptime text above.
        clock.set(1700000000, 4321);
    }
};

class AccessPoint : public ::testing::Test, public router_device {
  protected:
    void become_access_point() { set_cfg("wifi_ap_mode", "1"); }
    // Hands over the commands so far and leaves the list empty, so the next check sees only what
    // ran after this call.
    Commands take_commands() { return std::exchange(runner.commands, {}); }
};

// The setting already says access point when the restart stops the LAN, but lan_mode still says
// router, so stop_router runs. The start then finds that same record and takes the routing
// services down before it launches the client.
TEST_F(AccessPoint, StartFromRouterModeRunsTheUpstreamClient) {
    rc_lan({"start"});
    become_access_point();
    take_commands();
    rc_lan({"restart"});
    Commands ran = take_commands();
    // The router stop comes first; the access-point start follows layer 2.
    ASSERT_GE(ran.size(), kStartApDhcp1.size());
    // The size check above keeps this iterator from pointing before the beginning of the list.
    EXPECT_THAT(Commands(ran.end() - kStartApDhcp1.size(), ran.end()), ElementsAreArray(kStartApDhcp1));
    EXPECT_EQ(rt("lan", "lan_mode", 1), "ap");
    EXPECT_EQ(rt("lan", "ap_assign", 1), "dhcpc");
    EXPECT_EQ(rt("lan", "ap_wan_num", 1), "1");
    EXPECT_THAT(ran, Contains("/usr/sbin/brctl stp group1 on"));
    EXPECT_THAT(ran, Contains("/usr/sbin/svcmux/rc_dhcpd stop 1"));
}

// The second start finds lan_mode already "ap", so it skips leave_routing_mode, and
// start_dhcp_client has to stop the client of the first start itself.
TEST_F(AccessPoint, AStartWithoutAStopStillRunsOneClient) {
    become_access_point();
    rc_lan({"start"});
    take_commands();
    rc_lan({"start"});
    Commands ran = take_commands();
    const auto kill = std::find(ran.begin(), ran.end(), "/usr/bin/killall udhcpc_1");
    const auto launch = std::find_if(ran.begin(), ran.end(),
                                     [](const std::string& c) { return c.starts_with("/var/w/udhcpc_1 "); });
    ASSERT_NE(launch, ran.end());
    // If no kill was issued, kill is the end iterator, which is not less than launch, so a missing
    // kill fails here too.
    EXPECT_LT(kill, launch) << "the earlier client is stopped before the new one starts";
    EXPECT_THAT(ran, Not(Contains(HasSubstr("rc_wan restart")))) << "no mode was left";
}

// With the mode still enabled, stop_lan_ap keeps the DNS hijack module loaded and skips the WAN
// and route restarts. The emptied method and the WAN number 0 mark the access point as undone.
TEST_F(AccessPoint, StopInAccessPointModeLeavesTheWanAlone) {
    become_access_point();
    rc_lan({"start"});
    take_commands();
    rc_lan({"stop"});
    EXPECT_THAT(take_commands(), ElementsAreArray(kStopApDhcp1));
    EXPECT_EQ(rt("lan", "ap_assign", 1), "");
    EXPECT_EQ(rt("lan", "ap_wan_num", 1), "0");
    EXPECT_EQ(rt("wan", "uptime_", 1), "0");
    EXPECT_THAT(console.take(), HasSubstr("not rmmod  dns_hijack_apcli since ap mode / apcli bridge is still "
                                          "enabled which need it\n"));
}

// The setting changes before the stop, yet the recorded lan_mode still leads to stop_lan_ap. Only
// its checks of the current setting differ: the hijack module is removed, and the WAN and routes
// are restarted as the last two commands.
TEST_F(AccessPoint, StopAfterLeavingAccessPointModeRestartsTheWanAndRoutes) {
    become_access_point();
    rc_lan({"start"});
    set_cfg("wifi_ap_mode", "0");
    take_commands();
    rc_lan({"stop"});
    Commands ran = take_commands();
    EXPECT_THAT(ran, Contains("/usr/bin/rmmod dns_hijack_apcli"));
    EXPECT_THAT(Commands(ran.end() - 2, ran.end()),
                ElementsAreArray({"/usr/sbin/svcmux/rc_wan restart 1", "/usr/sbin/svcmux/rc_route restart"}));
}

TEST_F(AccessPoint, FixedAddressWithoutGatewayWritesTheStatusFileAndAddsNoDefaultRoute) {
    become_access_point();
    // Only the first entry names std::pair; it fixes the element type of the list, and the bare
    // braces after it are converted to that type.
    for (auto [key, value] : {std::pair{"wifi_ap_assign", "ip"},
                              {"wifi_ap_ip", "192.168.0.20"},
                              {"wifi_ap_netmask", "255.255.255.0"},
                              {"wifi_ap_gateway", ""},
                              {"wifi_ap_dns2", "192.168.0.53"}})
        set_cfg(key, value);
    put("/proc/net/dns_hijack_apcli", "");  // the module's file
    rc_lan({"start"});
    // The empty gateway leaves "route " with its trailing space, and the unset first DNS server
    // gets no line at all. lan_ap_up reads this file back, so the route and resolver checks below
    // also cover that round trip.
    EXPECT_EQ(file("/tmp/w/info_1"), "route \ndns 192.168.0.53\nip 192.168.0.20\nsubnet 255.255.255.0\n");
    EXPECT_EQ(file("/proc/net/dns_hijack_apcli"), "group1 192.168.0.20\n");
    EXPECT_THAT(runner.commands,
                Contains("/sbin/ifconfig group1 192.168.0.20 netmask 255.255.255.0 broadcast 192.168.0.255"));
    EXPECT_THAT(runner.commands, Contains("/usr/sbin/svcmux/rc_dhcpd restart 1"));
    EXPECT_THAT(runner.commands,
                Contains("/usr/sbin/route add  -net 192.168.0.0 netmask 255.255.255.0 dev group1"));
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("ip route add to default"))));
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("udhcpc"))));
    EXPECT_EQ(rt("lan", "ap_assign", 1), "ip");
    EXPECT_EQ(rt("wan", "uptime_", 1), "4321");
    // No fixed DNS mode is set, so the server comes from the status file and not straight from the
    // settings.
    EXPECT_EQ(file("/etc/resolv.conf"), "nameserver 192.168.0.53\n");
}

// The refused address becomes an empty string, and lan_ap_set_static_ip returns on it before the
// ifconfig, the status file and lan_ap_up. The valid netmask alone therefore configures nothing.
TEST_F(AccessPoint, HostileFixedValuesGiveNoAddress) {
    become_access_point();
    for (auto [key, value] : {std::pair{"wifi_ap_assign", "ip"},
                              {"wifi_ap_ip", "192.168.0.20;reboot"},
                              {"wifi_ap_netmask", "255.255.255.0"},
                              {"wifi_ap_gateway", "192.168.0.1 &reboot"}})
        set_cfg(key, value);
    rc_lan({"start"});
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("reboot"))));
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("netmask 255.255.255.0 broadcast"))));
    EXPECT_THAT(console.take(), HasSubstr("address \"192.168.0.20;reboot\" refused"));
}

TEST_F(AccessPoint, AnUnknownAddressMethodRecordsNothing) {
    become_access_point();
    set_cfg("wifi_ap_assign", "carrier-pigeon");
    rc_lan({"start"});
    // The key must be absent, not just empty: start_lan_ap returns before it writes either record,
    // although lan_mode is already "ap" by then.
    EXPECT_FALSE(has_rt("lan", "ap_assign", 1));
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("udhcpc"))));
}

// This start is in router mode; the host name is set before the mode is looked at, so it does not
// depend on the access point.
TEST_F(AccessPoint, TheHostNameComesFromTheAccountName) {
    set_cfg("wan_account", "den-router");
    rc_lan({"start"});
    EXPECT_EQ(file("/proc/sys/kernel/hostname"), "den-router");
}

TEST_F(AccessPoint, NoAccountNameLeavesTheHostNameAndATooLongOneIsRefused) {
    rc_lan({"start"});
    EXPECT_EQ(file("/proc/sys/kernel/hostname"), "router");
    // One character over the limit of 64. The old name must survive whole, since a long name is
    // refused and not shortened.
    set_cfg("wan_account", std::string(65, 'h'));
    rc_lan({"start"});
    EXPECT_EQ(file("/proc/sys/kernel/hostname"), "router");
    EXPECT_THAT(console.take(), HasSubstr("host name \"hhhh"));
}

TEST_F(AccessPoint, ResetActionsResetTheSwitch) {
    EXPECT_EQ(rc_lan({"reset_lan"}), 0);
    EXPECT_EQ(rc_lan({"reset_switch", "7"}), 0);
    EXPECT_EQ(file("/tmp/lanport/calls"), "reset_lan_switch2 3\nreset_lan_switch\n");
    EXPECT_THAT(runner.commands, Contains("/sbin/ifconfig eth2 down"));
}

// ---- AP-client bridge mode ----

class ApcliBridge : public AccessPoint {
  protected:
    // All eight slots map to 0, which stands for group 1, so groups 2 and 3 get no wireless
    // interface. wifi_ap_mode stays unset: lan_bridge_enable alone leads a start to start_lan_ap.
    ApcliBridge() {
        set_cfg("lan_bridge_enable", "1");
        set_cfg("groupn", "3");
        set_cfg("lan_wlan_port_map", "0 0 0 0 0 0 0 0");
    }
};

struct ApcliCase {
    const char* what;
    const char* band;
    int group;
    const char* expected;  // a command the start of the group runs ("" for none)
    // Text that must appear in no command. It cannot be empty, because an empty substring is found
    // in any command and the check would fail.
    const char* unexpected;
};

class ApcliGroups : public ApcliBridge, public ::testing::WithParamInterface<ApcliCase> {};

// The fixed address is used only by the group of the configured band: "5G" gives group 3 the
// method "ip" and group 2 "dhcpc". Group 1 uses "ip" in this mode whatever the band, with the
// LAN's own address.
TEST_P(ApcliGroups, AddressMethodByBandAndGroup) {
    for (auto [key, value] : {std::pair{"apcli_wan_mode", "ip"},
                              {"apcli_remoteap_band", GetParam().band},
                              {"apcli_wan_fixipaddr", "10.9.8.7"},
                              {"apcli_wan_fixmask", "255.255.0.0"},
                              {"apcli_wan_fixgw", "10.9.0.1"}})
        set_cfg(key, value);
    // Without this start_apcli_uplink gives up before it looks at the band, and the apcli_start
    // expected for group 2 would not run.
    apcli_connect_mark_rc_ready();
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // while rc_lan runs.
    rc_lan({"start", std::to_string(GetParam().group).c_str()});
    if (*GetParam().expected) {
        EXPECT_THAT(runner.commands, Contains(GetParam().expected));
    }
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr(GetParam().unexpected))));
}

INSTANTIATE_TEST_SUITE_P(
    Bands, ApcliGroups,
    ::testing::Values(
        ApcliCase{"group3_fixed_on_5g", "5G", 3,
                  "/sbin/ifconfig group3 10.9.8.7 netmask 255.255.0.0 broadcast 10.9.255.255", "udhcpc"},
        ApcliCase{"group2_dhcp_on_5g", "5G", 2,
                  "/var/w/udhcpc_2 -i group2 -s /etc/udhcpc.apcli_repeater.script -w 2 -o /tmp/w/info_2&",
                  "10.9.8.7"},
        ApcliCase{"group2_fixed_on_2g", "2G", 2, "/bin/rc wan apcli_start 2", "udhcpc"},
        ApcliCase{"group3_on_2g_starts_no_apcli", "2G", 3, "", "apcli_start"},
        ApcliCase{"group1_fixed_lan_address", "2G", 1,
                  "/sbin/ifconfig group1 192.168.1.1 netmask 255.255.255.0 broadcast 192.168.1.255",
                  "udhcpc"}),
    sys::testing::case_name());

TEST_F(ApcliBridge, TheOtherBandsGroupSaysSo) {
    set_cfg("apcli_remoteap_band", "2G");
    apcli_connect_mark_rc_ready();
    rc_lan({"start", "3"});
    EXPECT_THAT(console.take(), HasSubstr("now only 2G configured, but want start the other band\n"));
}

// The band matches the group here, so readiness is the one condition that holds the start back.
TEST_F(ApcliBridge, NoUplinkStartBeforeTheServiceIsReady) {
    set_cfg("apcli_remoteap_band", "2G");
    rc_lan({"start", "2"});
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("apcli_start"))));
    EXPECT_THAT(console.take(), HasSubstr("rc not ready, not enqueue the apcli_start\n"));
}

TEST_F(ApcliBridge, InitGivesEachBridgeTheMacOfItsUplink) {
    // Any file below /sys/module/dummy makes the directory exist, which is how the code sees the
    // module as loaded; hence no insmod.
    put("/sys/module/dummy/refcnt", "0\n");
    // Only the uplinks of groups 1 and 3 get a MAC. apcli0, the uplink of group 2, has none, so
    // that group is skipped after its message while the loop goes on to group 3. Dummy numbers are
    // one below the group: group 3 uses dummy2.
    interfaces.set("eth2", {std::nullopt, std::nullopt, "00:1a:2b:3c:4d:5e", true});
    interfaces.set("apclii0", {std::nullopt, std::nullopt, "00:1a:2b:3c:4d:60", true});
    rc_lan({"init"});
    EXPECT_EQ(cfg("groupn"), "3");
    EXPECT_THAT(runner.commands, Contains("/bin/ifconfig group1 hw ether 00:1A:2B:3C:4D:5E"));
    EXPECT_THAT(runner.commands, Contains("/bin/brctl addif group1 dummy0"));
    EXPECT_THAT(runner.commands, Contains("/bin/ifconfig dummy2 hw ether 00:1A:2B:3C:4D:60"));
    EXPECT_THAT(runner.commands, Contains("/bin/brctl addif group3 dummy2"));
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("group2 hw ether"))));
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("insmod"))));
    EXPECT_THAT(console.take(),
                HasSubstr("!!!!!!can't get mac address for apcli0, is interface exist or rc wlan "
                          "restart before rc lan init?\n"));
}

// The recorded insmod creates no /sys/module/dummy, so the second look fails as well and the
// message is printed. That does not end init: the bridge of group 3 is still made.
TEST_F(ApcliBridge, InitWithoutTheDummyModuleTriesToLoadItAndGoesOn) {
    rc_lan({"init"});
    EXPECT_THAT(runner.commands,
                Contains("/bin/insmod /lib/modules/2.6.36/kernel/drivers/net/dummy.ko numdummies=3"));
    EXPECT_THAT(console.take(),
                HasSubstr("!!!!!!can't load dummy module, is it built and built as kernel module?\n"));
    EXPECT_THAT(runner.commands, Contains("/usr/sbin/brctl addbr group3"));
}

// ---- a mode change killed midway ----

// What the commands of a mode change leave in the kernel and the process table: group 1's members and
// address, the policy rules, the main table's routes, the DHCP client and server, forwarding, and the
// applets that were told to act.
struct kernel_model {
    std::set<std::string> members;
    std::string address;
    // A multiset, because a rule added twice must differ from one added once; a plain set would
    // hide a leftover copy.
    std::multiset<std::string> rules;
    std::multiset<std::string> routes;
    // A count and not a flag, so that a second client started beside the first shows up.
    int clients = 0;
    bool dhcp_server = false;
    std::set<std::string> applets;
    // Not derived from the commands: change_mode fills it from the ip_forward file at the end.
    std::string forwarding;

    bool operator==(const kernel_model&) const = default;

    // The caller must have checked that the command starts with the prefix.
    static std::string after(const std::string& command, const std::string& prefix) {
        return command.substr(prefix.size());
    }

    // Removes at most one entry, and does nothing when none matches. Matching by prefix lets a
    // deletion without a table find the full rule: "iif group1" removes "iif group1 table 101".
    void erase_first(std::multiset<std::string>& from, const std::string& selector) {
        const auto it = std::find_if(from.begin(), from.end(),
                                     [&](const std::string& entry) { return entry.starts_with(selector); });
        if (it != from.end()) from.erase(it);
    }

    // Matches the exact command text, including the double and triple spaces of the route
    // commands, so a change of wording there must be repeated here. Commands it does not know
    // leave the model as it was, among them the routes of table 101.
    void apply(const std::string& c) {
        if (c.starts_with("/usr/sbin/brctl addif group1 "))
            members.insert(after(c, "/usr/sbin/brctl addif group1 "));
        if (c.starts_with("/usr/sbin/brctl delif group1 "))
            members.erase(after(c, "/usr/sbin/brctl delif group1 "));
        // The test for " netmask " keeps the down, up and hardware address forms of ifconfig from
        // being taken for an address.
        if (c == "/sbin/ifconfig group1 0.0.0.0")
            address.clear();
        else if (c.starts_with("/sbin/ifconfig group1 ") && c.find(" netmask ") != std::string::npos)
            address = after(c, "/sbin/ifconfig group1 ");
        if (c.starts_with("/usr/sbin/ip rule add ")) rules.insert(after(c, "/usr/sbin/ip rule add "));
        if (c.starts_with("/usr/sbin/ip rule del ")) erase_first(rules, after(c, "/usr/sbin/ip rule del "));
        // The same network route is kept once however often it is added, while the rules above
        // pile up.
        if (c.starts_with("/usr/sbin/route add  -net ") &&
            !routes.contains(after(c, "/usr/sbin/route add  -net ")))
            routes.insert(after(c, "/usr/sbin/route add  -net "));
        if (c.starts_with("/usr/sbin/route del   -net "))
            erase_first(routes, after(c, "/usr/sbin/route del   -net "));
        if (c.starts_with("/usr/sbin/ip route add to default "))
            routes.insert("default " + after(c, "/usr/sbin/ip route add to default "));
        if (c.starts_with("/usr/sbin/ip route del to default")) erase_first(routes, "default ");
        if (c.starts_with("/var/w/udhcpc_1 ") && c.ends_with("&")) ++clients;
        // The ending is compared because the two callers use different paths, /bin/killall and
        // /usr/bin/killall. One killall ends all clients of that name, so the count drops to zero.
        if (c.ends_with("killall udhcpc_1") || c.ends_with("killall -9 udhcpc_1")) clients = 0;
        if (c == "/usr/sbin/svcmux/rc_dhcpd start 1" || c == "/usr/sbin/svcmux/rc_dhcpd restart 1")
            dhcp_server = true;
        if (c == "/usr/sbin/svcmux/rc_dhcpd stop 1") dhcp_server = false;
        // rc_dhcpd is left out because dhcp_server already tracks its effect. The whole command is
        // stored, so "rc_route stop" and "rc_route restart" are two entries.
        if (c.starts_with("/usr/sbin/svcmux/rc_") && !c.starts_with("/usr/sbin/svcmux/rc_dhcpd"))
            applets.insert(c);
    }
};

// Thrown from inside the runner to abandon rc_lan in the middle of its work.
struct killed {};

struct KillCase {
    const char* what;
    // Settings laid over those of router_device; an empty list means router mode.
    std::vector<std::pair<const char*, const char*>> from;  // the mode before the change
    std::vector<std::pair<const char*, const char*>> to;
};

class KilledModeChange : public ::testing::TestWithParam<KillCase> {};

struct change {
    kernel_model model;
    size_t commands;  // of the last restart
};

// The model of the kernel after the old mode's start and a restart into the new mode that is killed
// right after its command `kill_after` (0: not killed), then run again whole.
change change_mode(const KillCase& c, size_t kill_after) {
    // A fresh device for each call, so nothing from one kill point reaches the next.
    router_device dev;
    kernel_model model;
    size_t count = 0;
    bool armed = false;
    dev.runner.on_run = [&](const std::string& command) {
        model.apply(command);
        // The command is applied before the throw, so with kill_after 3 the third command has
        // taken effect and the fourth never runs. The count moves only while armed, which leaves
        // the first start and the final restart untouched.
        if (armed && ++count == kill_after) throw killed{};
    };
    for (const auto& [key, value] : c.from) dev.set_cfg(key, value);
    rc_lan({"start"});
    // Only applets told during the change matter; the members, address, rules and routes of the
    // old mode stay as its starting point.
    model.applets.clear();
    for (const auto& [key, value] : c.to) dev.set_cfg(key, value);
    if (kill_after > 0) {
        armed = true;
        try {
            rc_lan({"restart"});
        } catch (const killed&) {
        }
        armed = false;
    }
    // The list also holds the commands of the earlier runs, so the size at this point is
    // subtracted to count the last restart alone.
    const size_t before = dev.runner.commands.size();
    rc_lan({"restart"});
    // A kill inside policy_routing_up can fall between switching forwarding off and restoring it;
    // the file shows what the second run left.
    model.forwarding = dev.file("/proc/sys/net/ipv4/ip_forward");
    dev.console.take();
    return {model, dev.runner.commands.size() - before};
}

// The uninterrupted change gives both the reference state and the number of kill points, so the
// loop stops once after each of its commands.
TEST_P(KilledModeChange, RunAgainLeavesWhatAWholeChangeLeaves) {
    const auto [whole, commands] = change_mode(GetParam(), 0);
    // Guards against a restart that does almost nothing, which would leave the loop with hardly a
    // kill point to try.
    ASSERT_GT(commands, 10u);
    for (size_t kill_after = 1; kill_after <= commands; ++kill_after) {
        SCOPED_TRACE("killed after command " + std::to_string(kill_after));
        const kernel_model rerun = change_mode(GetParam(), kill_after).model;
        EXPECT_EQ(rerun.members, whole.members);
        EXPECT_EQ(rerun.address, whole.address);
        EXPECT_EQ(rerun.rules, whole.rules);
        EXPECT_EQ(rerun.routes, whole.routes);
        EXPECT_EQ(rerun.clients, whole.clients);
        EXPECT_EQ(rerun.dhcp_server, whole.dhcp_server);
        // A superset is enough, because the killed run and the rerun may take different paths.
        // Killed after lan_mode became "ap", a change from router to DHCP access point is stopped
        // through stop_lan_ap on the rerun, which adds "rc_dnrd restart" to what the whole change
        // tells. std::includes needs sorted ranges, which the sets provide.
        EXPECT_TRUE(std::includes(rerun.applets.begin(), rerun.applets.end(), whole.applets.begin(),
                                  whole.applets.end()))
            << "an applet the whole change tells to act was left out: "
            << ::testing::PrintToString(whole.applets) << " " << ::testing::PrintToString(rerun.applets);
        EXPECT_EQ(rerun.forwarding, whole.forwarding);
    }
}

// The changes back to router mode flip only wifi_ap_mode. The address method stays in the
// settings, but the stop goes by the recorded ap_assign and router mode does not read it.
INSTANTIATE_TEST_SUITE_P(
    Changes, KilledModeChange,
    ::testing::Values(KillCase{"router_to_ap_dhcp", {}, {{"wifi_ap_mode", "1"}, {"wifi_ap_assign", "dhcpc"}}},
                      KillCase{"router_to_ap_fixed", {}, {{"wifi_ap_mode", "1"}, {"wifi_ap_assign", "ip"}}},
                      KillCase{"ap_dhcp_to_router",
                               {{"wifi_ap_mode", "1"}, {"wifi_ap_assign", "dhcpc"}},
                               {{"wifi_ap_mode", "0"}}},
                      KillCase{"ap_fixed_to_router",
                               {{"wifi_ap_mode", "1"}, {"wifi_ap_assign", "ip"}},
                               {{"wifi_ap_mode", "0"}}}),
    sys::testing::case_name());

}  // namespace
