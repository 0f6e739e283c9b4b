/*
 * Checks which ip route commands and which private-route list come out of the stored route lists.
 * A fake device supplies settings and interface addresses and records the commands, so the tests
 * compare exact command texts in order. The table of list cases covers a start in router and
 * access point form; single tests cover stop, the emptied LAN list, repeater mode and the lookup
 * from address to group.
 */
#include "svcmux/route/route.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

namespace {

// Fields are parted by \x02 and the record is closed by \x01, so records can simply be joined with
// + to make a list.
std::string record(const std::string& name, const std::string& dest, const std::string& mask,
                   const std::string& gw, const std::string& metric, const std::string& priv,
                   const std::string& active) {
    return name + '\x02' + dest + '\x02' + mask + '\x02' + gw + '\x02' + metric + '\x02' + priv + '\x02' +
           active + '\x01';
}

// Group 1 at 192.168.1.1/24, group 2 at 192.168.2.1/24; WAN 1 (group 1) on eth3 at 100.64.0.50/24.
class Routes : public ::testing::Test, public platform::testing::device {
  protected:
    // Only eth3 gets a live address. The LAN subnets come from the settings, and the interfaces of
    // the groups are not asked unless the access point is a DHCP client.
    Routes()
        : device{{"groupn", "2"},
                 {"wan_num", "1"},
                 {"wan_group", "1"},
                 {"lan_if", "group1"},
                 {"lan_if2", "group2"},
                 {"lan_ipaddr", "192.168.1.1"},
                 {"lan_netmask", "255.255.255.0"},
                 {"lan_ipaddr2", "192.168.2.1"},
                 {"lan_netmask2", "255.255.255.0"}} {
        set_rt("wan", "wanif_", 1, "eth3");
        interfaces.set_ipv4("eth3", "100.64.0.50", "255.255.255.0");
    }
};

// The commands are the complete expected sequence and sroute the complete file text; an empty
// ap_mode means router mode.
struct ListCase {
    const char* what;
    std::string lan_list;
    std::string wan_list;
    const char* ap_mode;
    Lines commands;
    const char* sroute;
};

class RouteLists : public Routes, public ::testing::WithParamInterface<ListCase> {};

TEST_P(RouteLists, StartCommandsAndPrivateList) {
    const ListCase& c = GetParam();
    set_cfg("rt_static_route", c.lan_list);
    set_cfg("rt_wan_static_route", c.wan_list);
    set_cfg("wifi_ap_mode", c.ap_mode);
    // Set for each case but read only when ap_mode is "1". As wifi_ap_assign is not set, the
    // access point then uses this fixed address.
    set_cfg("wifi_ap_ip", "192.168.1.5");
    set_cfg("wifi_ap_netmask", "255.255.255.0");
    // Skipped records do not count as a failure, so even the cases with bad fields return 0.
    EXPECT_EQ(start_static_route(), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(c.commands));
    EXPECT_EQ(file("/tmp/sroute"), c.sroute);
}

const ListCase kLists[] = {
    {"LAN gateway goes to its group's table",
     record("lab", "10.9.9.7", "255.255.255.0", "192.168.2.9", "2", "0", "1"),
     "",
     "",
     {"/usr/sbin/ip route del to 10.9.9.0/24 via 192.168.2.9 table 102",
      "/usr/sbin/ip route add to 10.9.9.0/24 via 192.168.2.9 metric 2 table 102"},
     ""},
    {"WAN gateway goes to the WAN's group",
     "",
     record("isp", "198.51.100.0", "255.255.255.0", "100.64.0.1", "1", "1", "1"),
     "",
     {"/usr/sbin/ip route del to 198.51.100.0/24 via 100.64.0.1 table 101",
      "/usr/sbin/ip route add to 198.51.100.0/24 via 100.64.0.1 metric 1 table 101"},
     "198.51.100.0/24 1 100.64.0.1\n"},
    {"inactive private route neither added nor listed",
     record("a", "10.1.0.0", "255.255.0.0", "192.168.1.9", "1", "1", "1") +
         record("b", "10.2.0.0", "255.255.0.0", "192.168.1.9", "1", "1", "0"),
     "",
     "",
     {"/usr/sbin/ip route del to 10.1.0.0/16 via 192.168.1.9 table 101",
      "/usr/sbin/ip route add to 10.1.0.0/16 via 192.168.1.9 metric 1 table 101"},
     "10.1.0.0/16 1 192.168.1.9\n"},
    {"access point form",
     record("a", "10.1.0.0", "255.255.0.0", "192.168.1.9", "3", "0", "1"),
     "",
     "1",
     {"/usr/sbin/ip route del to 10.1.0.0/16 via 192.168.1.9  ",
      "/usr/sbin/ip route add to 10.1.0.0/16 via 192.168.1.9 metric 3 "},
     ""},
    {"gateway on no subnet skipped",
     record("a", "10.1.0.0", "255.255.0.0", "192.168.1.9", "1", "0", "1") +
         record("b", "10.3.0.0", "255.255.0.0", "172.16.0.1", "1", "0", "1"),
     "",
     "",
     {"/usr/sbin/ip route del to 10.1.0.0/16 via 192.168.1.9 table 101",
      "/usr/sbin/ip route add to 10.1.0.0/16 via 192.168.1.9 metric 1 table 101"},
     ""},
    {"bad fields skipped",
     record("a", "10.1.0.0;reboot", "255.255.0.0", "192.168.1.9", "1", "0", "1") +
         record("b", "10.1.0.0", "255.0.255.0", "192.168.1.9", "1", "0", "1") +
         record("c", "10.1.0.0", "255.255.0.0", "192.168.1.9", "1 table 7", "0", "1") +
         record("d", "10.4.0.0", "255.255.0.0", "192.168.1.9", "4", "0", "1"),
     "",
     "",
     {"/usr/sbin/ip route del to 10.4.0.0/16 via 192.168.1.9 table 101",
      "/usr/sbin/ip route add to 10.4.0.0/16 via 192.168.1.9 metric 4 table 101"},
     ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, RouteLists, ::testing::ValuesIn(kLists), sys::testing::case_name());

// The line break in the metric is printed as a question mark, so a stored value cannot break up
// the log line.
TEST_F(Routes, ABadRecordIsSaidOnTheConsole) {
    set_cfg("rt_static_route", record("a", "10.1.0.0", "255.255.0.0", "192.168.1.9", "x\n", "0", "1"));
    start_static_route();
    EXPECT_THAT(console.take(), HasSubstr("metric x? refused"));
}

// A stated behaviour: the whole list goes when its first gateway is on no LAN subnet, uncommitted.
TEST_F(Routes, ALanListWhoseFirstGatewayIsOnNoLanIsErased) {
    // The second record would be good by itself: its gateway is in group 1. It still yields no
    // command, because the first gateway decides for the list.
    const std::string list = record("a", "10.3.0.0", "255.255.0.0", "172.16.0.1", "1", "0", "1") +
                             record("b", "10.1.0.0", "255.255.0.0", "192.168.1.9", "1", "0", "1");
    set_cfg("rt_static_route", list);
    start_static_route();
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_EQ(cfg("rt_static_route"), "");
}

// The stale line goes because the file is removed before the lists are read. Record b is inactive:
// its route is deleted all the same, but it is not listed.
TEST_F(Routes, StopDeletesActiveAndInactiveAndListsPrivateAgain) {
    set_cfg("rt_static_route", record("a", "10.1.0.0", "255.255.0.0", "192.168.1.9", "1", "1", "1") +
                                   record("b", "10.2.0.0", "255.255.0.0", "192.168.1.9", "1", "1", "0"));
    put("/tmp/sroute", "stale\n");
    stop_static_route();
    EXPECT_THAT(runner.commands,
                ElementsAre("/usr/sbin/ip route del to 10.1.0.0/16 via 192.168.1.9 table 101",
                            "/usr/sbin/ip route del to 10.2.0.0/16 via 192.168.1.9 table 101"));
    EXPECT_EQ(file("/tmp/sroute"), "10.1.0.0/16 1 192.168.1.9\n");
}

// The record is a valid one, so the missing commands are due to the mode alone.
TEST_F(Routes, NothingInWdsRepeaterMode) {
    set_cfg("wifi_wds", "1");
    set_cfg("wifi_wds_apmode", "repeater");
    set_cfg("rt_static_route", record("a", "10.1.0.0", "255.255.0.0", "192.168.1.9", "1", "0", "1"));
    start_static_route();
    EXPECT_THAT(runner.commands, IsEmpty());
}

TEST_F(Routes, GroupsOfAddresses) {
    EXPECT_EQ(get_idGroup_from_IP("192.168.2.77"), 2);
    EXPECT_EQ(get_idGroup_from_IP("100.64.0.1"), 0);
    EXPECT_EQ(get_idGroup_from_IP_WAN("100.64.0.1"), 1);
    EXPECT_EQ(get_idGroup_from_IP_WAN("192.168.2.77"), 0);
    set_cfg("wifi_ap_mode", "1");
    set_cfg("wifi_ap_assign", "dhcpc");
    interfaces.set_ipv4("group1", "10.0.0.8", "255.0.0.0");
    EXPECT_EQ(get_idGroup_from_IP("10.20.30.40"), 1);
}

TEST(RouteHelpers, MaskAndNetwork) {
    EXPECT_EQ(rt_mask_convert("255.255.255.0"), 24);
    EXPECT_EQ(rt_mask_convert("255.255.255.255"), 32);
    // 16 bytes is the size rt_get_net writes.
    char net[16] = "";
    EXPECT_EQ(rt_get_net("192.168.1.77", "255.255.255.0", net), 0);
    EXPECT_STREQ(net, "192.168.1.0");
    EXPECT_EQ(rt_get_net(nullptr, "255.255.255.0", net), -1);
}

TEST(RouteApplet, Usage) {
    platform::testing::device dev;
    EXPECT_EQ(sys::testing::call_applet(route_main, "rc_route", {}), -1);
    // An unknown word is an error here, unlike in the ripd applet, since route_main returns the
    // result of run_action.
    EXPECT_EQ(sys::testing::call_applet(route_main, "rc_route", {"bogus"}), -1);
}

}  // namespace
