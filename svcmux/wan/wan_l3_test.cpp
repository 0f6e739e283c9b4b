#include "svcmux/wan/wan_l3.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "svcmux/wan/wan.h"
#include "svcmux/wan/wan_test_support.h"

using sys::testing::RecordingRunner;
using sys::testing::TestClock;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using wan_testing::ScratchDevice;
using Commands = std::vector<std::string>;

namespace {

const char* const kStatus =
    "ip\nip 10.0.0.2\nsubnet 255.255.255.0\nroute 10.0.0.1\ndns 10.0.0.53\ndns 10.0.0.54\nlease 86400\n"
    "serverid 10.0.0.1\n";

// WAN 1, the default WAN in group 1, comes up on eth3 as 10.0.0.2/24 behind 10.0.0.1.
const Commands kUpWan1 = {
    "/usr/sbin/svcmux/rc_ip_assign_chk start",
    "/bin/cp /proc/uptime /tmp/wan_uptime",
    "/sbin/ifconfig eth3 mtu 1500",
    "/usr/sbin/ip route add to 10.0.0.0/24 dev eth3 table 101",
    "/usr/sbin/ip route replace to blackhole default table 101",
    "/usr/sbin/ip route replace to default via 10.0.0.1 dev eth3 table 101",
    "/usr/sbin/ip rule add from 10.0.0.2 table 101",
    "/usr/sbin/ip rule add iif eth3 table 101",
    "/usr/sbin/ip route del default",
    "/usr/sbin/ip route add to default via 10.0.0.1 dev eth3 ",
    "/usr/sbin/svcmux/rc_route restart",
    "/usr/sbin/svcmux/rc_ripd restart",
    "/usr/sbin/svcmux/rc_traffic_meter wan 1 up",
    "/usr/sbin/svcmux/rc_firewall wan 1 up",
    "/usr/sbin/svcmux/rc_check_conn wan 1 up",
    "/usr/sbin/svcmux/rc_dnrd restart 1",
    "/usr/sbin/svcmux/rc_ddns restart",
    "/bin/killall -SIGUSR2 miniupnpd",
    "/usr/sbin/svcmux/rc_upnp kick",
    "/usr/sbin/svcmux/rc_ntp restart",
    "/usr/sbin/svcmux/rc_syslogd restart",
    "/usr/sbin/svcmux/rc_zNebra restart",
    "/usr/sbin/svcmux/rc_check_fw start",
    "/usr/sbin/svcmux/rc_igmp start",
    "/bin/killall internet_checkforpot",
    "/bin/internet_checkforpot &",
    "/usr/sbin/svcmux/rc_qos start",
    "/usr/sbin/svcmux/rc_down_manage restart",
};

const Commands kDownWan1 = {
    "/usr/sbin/svcmux/rc_igmp stop",
    "/bin/rm -f /tmp/wan_uptime",
    "/usr/sbin/ip rule del from 10.0.0.2",
    "/usr/sbin/ip rule del iif eth3",
    "/usr/sbin/ip route del to 10.0.0.0/24 dev eth3 table 101",
    "/usr/sbin/ip route replace to blackhole default table 101",
    "/usr/sbin/ip route del default",
    "/usr/sbin/svcmux/rc_firewall wan 1 down",
    "/usr/sbin/svcmux/rc_check_conn wan 1 down",
    "/usr/sbin/svcmux/rc_route restart",
    "/usr/sbin/svcmux/rc_ripd restart",
    "/usr/sbin/svcmux/rc_qos stop",
    "/usr/sbin/svcmux/rc_upnp kick",
    "/usr/sbin/svcmux/rc_zNebra stop",
    "/usr/sbin/svcmux/rc_traffic_meter wan 1 down",
};

std::string runtime(const char* name, int n) {
    return store::taken(nv_get("wan", name, n)).value_or("<absent>");
}

std::string config(const char* key) {
    return store::taken(nvram_get(key)).value_or("<absent>");
}

class WanLayer3 : public ::testing::Test {
  protected:
    void SetUp() override {
        nvram_set("default_wan", "1");
        nvram_set("groupn", "2");
        nvram_set("wan_group", "1");
        nvram_set("wan_group2", "2");
        nvram_set("wan_enable", "1");
        nvram_set("wan_mode", "dhcpc");
        nvram_set("wan_mtu", "1500");
        nvram_set("qvl_ddns_usb", "1");
        nv_set("wan", "wanif_", 1, "eth3");
        nv_set("wan", "wan_mode_", 1, "dhcpc");
        nv_set("wan", "wanif_", 2, "apcli0");
        nv_set("wan", "wan_mode_", 2, "dhcpc");
        interfaces.set("eth3", "10.0.0.2", "255.255.255.0");
        interfaces.set("apcli0", "192.168.8.20", "255.255.255.0");
        root.put("/tmp/w/info_1", kStatus);
        root.put("/tmp/w/info_2", "ip 192.168.8.20\nroute 192.168.8.1\ndns 192.168.8.1\n");
        root.put("/proc/sys/net/ipv4/ip_forward", "1\n");
        root.put("/etc/resolv.conf", "nameserver 192.0.2.99\n");
    }

    // The applet as the DHCP client script runs it: "rc wan <action> <n>".
    int rc_wan(const char* action, const char* n) {
        std::vector<char*> argv = {const_cast<char*>("rc_wan"), const_cast<char*>(action),
                                   const_cast<char*>(n), nullptr};
        return wan_main(3, argv.data());
    }

    Commands take_commands() { return std::exchange(runner.commands, {}); }

    ScratchDevice root;
    RecordingRunner runner;
    TestClock clock{1700000000, 4242};
    wan_testing::ConsoleCapture console;
    wan_testing::FakeInterfaces interfaces;
};

TEST_F(WanLayer3, UpOfTheDefaultWan) {
    EXPECT_EQ(rc_wan("up", "1"), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(kUpWan1));

    EXPECT_EQ(runtime("uptime_", 1), "4242");
    EXPECT_EQ(runtime("demand_up_", 1), "0");
    EXPECT_EQ(runtime("group_id_", 1), "1");
    EXPECT_EQ(runtime("dns1_", 1), "10.0.0.53");
    EXPECT_EQ(runtime("dns2_", 1), "10.0.0.54");
    EXPECT_EQ(runtime("dns3_", 1), "");
    EXPECT_EQ(runtime("gw_", 1), "10.0.0.1");
    EXPECT_EQ(runtime("lease_", 1), "86400");
    EXPECT_EQ(runtime("dhcpser_", 1), "10.0.0.1");
    EXPECT_EQ(runtime("wan_ip_old_", 1), "10.0.0.2");
    EXPECT_EQ(runtime("wan_netmask_", 1), "255.255.255.0");
    EXPECT_EQ(config("qvl_ddns_usb"), "");

    EXPECT_EQ(root.get("/etc/resolv.conf"), "nameserver 10.0.0.53\nnameserver 10.0.0.54\n");
    EXPECT_THAT(runner.syslog_lines, ElementsAre("03 00[Internet connected] IP address: 10.0.0.2"));
    EXPECT_EQ(root.get("/proc/sys/net/ipv4/ip_forward"), "1\n");
    std::string out = console.take();
    EXPECT_THAT(out, HasSubstr("entering wan1\n"));
    EXPECT_THAT(out, HasSubstr("dns1=10.0.0.53,dns2=10.0.0.54,dns3=,gw=10.0.0.1,domain=\n"));
}

TEST_F(WanLayer3, DownUndoesTheUp) {
    rc_wan("up", "1");
    take_commands();
    runner.syslog_lines.clear();
    root.put("/tmp/ntp_start", "");

    EXPECT_EQ(rc_wan("down", "1"), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(kDownWan1));
    for (const char* name : {"dns1_", "dns2_", "dns3_", "gw_", "dhcpser_", "wan_ip_old_", "wan_netmask_"})
        EXPECT_EQ(runtime(name, 1), "") << name;
    for (const char* name : {"uptime_", "lease_", "group_id_"}) EXPECT_EQ(runtime(name, 1), "0") << name;
    EXPECT_FALSE(sys::exists("/tmp/ntp_start"));
    EXPECT_THAT(runner.syslog_lines, ElementsAre("04 00[Internet disconnected]"));
    EXPECT_EQ(root.get("/proc/sys/net/ipv4/ip_forward"), "1\n");
}

TEST_F(WanLayer3, DownAfterAScheduledResetIsLoggedAsTheDailyOne) {
    rc_wan("up", "1");
    runner.syslog_lines.clear();
    g_auto_reset = 1;
    rc_wan("down", "1");
    g_auto_reset = 0;
    EXPECT_THAT(runner.syslog_lines,
                ElementsAre("27 00[Internet disconnected] 24hr automatic disconnected "));
}

TEST_F(WanLayer3, SecondUpRunsAFullDownFirst) {
    rc_wan("up", "1");
    take_commands();
    runner.syslog_lines.clear();
    clock.advance(60);

    rc_wan("up", "1");
    Commands expected = kDownWan1;
    expected.insert(expected.end(), kUpWan1.begin(), kUpWan1.end());
    EXPECT_THAT(runner.commands, ElementsAreArray(expected));
    EXPECT_THAT(runner.syslog_lines, ElementsAre("04 00[Internet disconnected]",
                                                 "03 00[Internet connected] IP address: 10.0.0.2"));
    EXPECT_EQ(runtime("uptime_", 1), "4302");
}

TEST_F(WanLayer3, NewAddressReplacesTheOldSourceRule) {
    // The address changed under a running connection whose keys still name the old one.
    nv_set("wan", "wan_ip_old_", 1, "10.0.0.77");
    rc_wan("up", "1");
    EXPECT_THAT(runner.commands, testing::Contains("/usr/sbin/ip rule del from 10.0.0.77"));
    EXPECT_EQ(runtime("wan_ip_old_", 1), "10.0.0.2");
}

TEST_F(WanLayer3, FixedDnsReplacesAllThreeSlots) {
    root.put("/tmp/w/info_1", std::string(kStatus) + "dns 10.0.0.55\n");
    nvram_set("wan_fix_dns", "1");
    nvram_set("wan_dns1", "1.1.1.1");
    nvram_set("wan_dns2", "");
    rc_wan("up", "1");
    EXPECT_EQ(runtime("dns1_", 1), "1.1.1.1");
    EXPECT_EQ(runtime("dns2_", 1), "");
    EXPECT_EQ(runtime("dns3_", 1), "");
    EXPECT_EQ(root.get("/etc/resolv.conf"), "nameserver 1.1.1.1\n");
}

TEST_F(WanLayer3, UpOfAWanThatIsNotTheDefault) {
    root.put("/tmp/wan_uptime", "1.00 1.00\n");
    EXPECT_EQ(rc_wan("up", "2"), 0);
    EXPECT_THAT(
        runner.commands,
        ElementsAre("/usr/sbin/svcmux/rc_ip_assign_chk start",
                    "/usr/sbin/ip route add to 192.168.8.0/24 dev apcli0 table 102",
                    "/usr/sbin/ip route replace to blackhole default table 102",
                    "/usr/sbin/ip route replace to default via 192.168.8.1 dev apcli0 table 102",
                    "/usr/sbin/ip rule add from 192.168.8.20 table 102",
                    "/usr/sbin/ip rule add iif apcli0 table 102", "/usr/sbin/svcmux/rc_route restart",
                    "/usr/sbin/svcmux/rc_ripd restart", "/usr/sbin/svcmux/rc_traffic_meter wan 2 up",
                    "/usr/sbin/svcmux/rc_firewall wan 2 up", "/usr/sbin/svcmux/rc_check_conn wan 2 up",
                    "/usr/sbin/svcmux/rc_dnrd restart 2", "/usr/sbin/svcmux/rc_ddns restart",
                    "/usr/sbin/svcmux/rc_zNebra restart", "/usr/sbin/svcmux/rc_igmp start",
                    "/bin/killall internet_checkforpot", "/bin/internet_checkforpot &",
                    "/usr/sbin/svcmux/rc_qos start", "/usr/sbin/svcmux/rc_down_manage restart"));
    EXPECT_EQ(root.get("/etc/resolv.conf"), "nameserver 192.0.2.99\n");
    EXPECT_THAT(runner.syslog_lines, IsEmpty());
    EXPECT_EQ(runtime("group_id_", 2), "2");
}

// The marker means "the default WAN is up", yet any WAN going down removes it; kept as designed.
TEST_F(WanLayer3, DownOfAnyWanRemovesTheUptimeMarkerAndLogsTheDisconnection) {
    rc_wan("up", "2");
    take_commands();
    runner.syslog_lines.clear();
    rc_wan("down", "2");
    EXPECT_THAT(runner.commands, testing::Contains("/bin/rm -f /tmp/wan_uptime"));
    EXPECT_THAT(runner.commands, Not(testing::Contains("/usr/sbin/ip route del default")));
    EXPECT_THAT(runner.commands, Not(testing::Contains("/usr/sbin/svcmux/rc_upnp kick")));
    EXPECT_THAT(runner.syslog_lines, ElementsAre("04 00[Internet disconnected]"));
}

TEST_F(WanLayer3, DownOfAWanThatIsNotUpOnlyStopsIgmp) {
    EXPECT_EQ(rc_wan("down", "1"), 0);
    EXPECT_THAT(runner.commands, ElementsAre("/usr/sbin/svcmux/rc_igmp stop"));
    EXPECT_THAT(runner.syslog_lines, IsEmpty());
}

TEST_F(WanLayer3, UpWithoutGatewayOrAddress) {
    root.put("/tmp/w/info_1", "dns 10.0.0.53\n");
    interfaces.set("eth3", "", "");
    rc_wan("up", "1");
    ASSERT_GE(runner.commands.size(), 8u);
    Commands routes(runner.commands.begin() + 3, runner.commands.begin() + 8);
    EXPECT_THAT(routes,
                ElementsAre("/usr/sbin/ip route replace to blackhole default table 101",
                            "/usr/sbin/ip rule add iif eth3 table 101", "/usr/sbin/ip route del default",
                            "/usr/sbin/svcmux/rc_route restart", "/usr/sbin/svcmux/rc_ripd restart"));
    EXPECT_EQ(runtime("wan_ip_old_", 1), "");
    EXPECT_EQ(runtime("gw_", 1), "");
}

TEST_F(WanLayer3, MissingGroupOrInterfaceStopsBeforeAnythingRuns) {
    nv_set("wan", "wanif_", 3, "apclii0");
    EXPECT_EQ(rc_wan("up", "3"), 0);
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_EQ(runtime("uptime_", 3), "<absent>");
    EXPECT_THAT(console.take(), HasSubstr("invalid idGroup = 0, wan_if = apclii0 \n"));

    nv_set("wan", "wanif_", 1, "");
    EXPECT_EQ(rc_wan("up", "1"), 0);
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_THAT(console.take(), HasSubstr("invalid idGroup = 1, wan_if =  \n"));
}

// Values from the peer, the configuration and the runtime store reach a command line only in their
// checked form; a refused one is reported and runs nothing.
TEST_F(WanLayer3, HostileGatewayIsRefused) {
    root.put("/tmp/w/info_1", "route 10.0.0.1;reboot\ndns 10.0.0.53\n");
    rc_wan("up", "1");
    for (const std::string& c : runner.commands) {
        EXPECT_THAT(c, Not(HasSubstr("reboot")));
        EXPECT_THAT(c, Not(HasSubstr("via")));
    }
    EXPECT_THAT(runner.commands,
                testing::Contains("/usr/sbin/ip route replace to blackhole default table 101"));
    EXPECT_EQ(runtime("gw_", 1), "");
    EXPECT_THAT(console.take(), HasSubstr("gateway \"10.0.0.1;reboot\" is not an IPv4 address, refused\n"));
}

TEST_F(WanLayer3, HostileDnsServersNeverReachResolvConf) {
    root.put("/tmp/w/info_1", "route 10.0.0.1\ndns 10.0.0.53 x\ndns $(reboot)\ndns 10.0.0.54\n");
    rc_wan("up", "1");
    EXPECT_EQ(root.get("/etc/resolv.conf"), "nameserver 10.0.0.54\n");
    EXPECT_EQ(runtime("dns1_", 1), "");
    EXPECT_EQ(runtime("dns2_", 1), "");
    EXPECT_EQ(runtime("dns3_", 1), "10.0.0.54");
}

TEST_F(WanLayer3, PeerDomainReachesTheConsoleInPrintableCharactersOnly) {
    root.put("/tmp/w/info_1", std::string(kStatus) + "domain isp\x1b]0;owned\x07.example\n");
    rc_wan("up", "1");
    std::string out = console.take();
    EXPECT_THAT(out, HasSubstr(",domain=isp?]0;owned?.example\n"));
    EXPECT_THAT(out, Not(HasSubstr("\x1b")));
}

TEST_F(WanLayer3, HostileInterfaceNameRunsNothing) {
    nv_set("wan", "wanif_", 1, "eth3;reboot");
    rc_wan("up", "1");
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_EQ(runtime("uptime_", 1), "<absent>");
    EXPECT_THAT(console.take(), HasSubstr("interface name \"eth3;reboot\" refused\n"));
}

TEST_F(WanLayer3, GroupResolvConfNeedsAGroup) {
    const char* const servers[3] = {"10.0.0.53", "", ""};
    EXPECT_EQ(write_group_resolv_conf(0, servers), -1);
    EXPECT_EQ(write_group_resolv_conf(-2, servers), -1);
    EXPECT_EQ(root.get("/etc/resolv.conf"), "nameserver 192.0.2.99\n");
    // Group contexts of this platform hold no files of their own: the group writes the device's file.
    EXPECT_EQ(write_group_resolv_conf(1, servers), 0);
    EXPECT_EQ(root.get("/etc/resolv.conf"), "nameserver 10.0.0.53\n");
}

struct RecordedCase {
    const char* what;
    const char* name;
    const char* value;
    const char* never_runs;  // no command begins with this once the value is refused
};

class HostileRecordedValue : public WanLayer3, public ::testing::WithParamInterface<RecordedCase> {};

// What the up recorded in the runtime store is checked again before the down pastes it into a command.
TEST_P(HostileRecordedValue, DownRefusesIt) {
    rc_wan("up", "1");
    nv_set("wan", GetParam().name, 1, GetParam().value);
    take_commands();
    rc_wan("down", "1");
    for (const std::string& c : runner.commands) {
        EXPECT_THAT(c, Not(HasSubstr("reboot")));
        EXPECT_THAT(c, Not(testing::StartsWith(GetParam().never_runs)));
    }
    EXPECT_THAT(runner.commands, testing::Contains("/usr/sbin/svcmux/rc_firewall wan 1 down")
                                     .Times(std::string(GetParam().name) == "wanif_" ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HostileRecordedValue,
    ::testing::Values(RecordedCase{"address", "wan_ip_old_", "10.0.0.2;reboot", "/usr/sbin/ip rule del from"},
                      RecordedCase{"netmask", "wan_netmask_", "255.255.255.0 table 1;reboot",
                                   "/usr/sbin/ip route del to"},
                      RecordedCase{"interface", "wanif_", "eth3 reboot", "/usr/sbin/ip"}),
    wan_testing::case_name<RecordedCase>);

struct MtuCase {
    const char* what;
    const char* mode;
    const char* mtu;
    const char* command;  // nullptr: no MTU command
};

class WanMtu : public WanLayer3, public ::testing::WithParamInterface<MtuCase> {};

TEST_P(WanMtu, OnlyAnIntegerInRangeIsSet) {
    nv_set("wan", "wan_mode_", 1, GetParam().mode);
    nvram_set("wan_mtu", GetParam().mtu);
    rc_wan("up", "1");
    Commands mtu_commands;
    for (const std::string& c : runner.commands)
        if (c.rfind("/sbin/ifconfig", 0) == 0) mtu_commands.push_back(c);
    if (GetParam().command != nullptr) {
        EXPECT_THAT(mtu_commands, ElementsAre(GetParam().command));
    } else {
        EXPECT_THAT(mtu_commands, IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, WanMtu,
    ::testing::Values(MtuCase{"dhcp_1500", "dhcpc", "1500", "/sbin/ifconfig eth3 mtu 1500"},
                      MtuCase{"static_576", "ip", "576", "/sbin/ifconfig eth3 mtu 576"},
                      MtuCase{"ipoa_smallest", "ipoa", "68", "/sbin/ifconfig eth3 mtu 68"},
                      MtuCase{"none_configured", "dhcpc", "", nullptr},
                      MtuCase{"below_range", "dhcpc", "67", nullptr},
                      MtuCase{"above_range", "dhcpc", "1501", nullptr},
                      MtuCase{"trailing_word", "dhcpc", "1492abc", nullptr},
                      MtuCase{"command_appended", "dhcpc", "1500;reboot", nullptr},
                      MtuCase{"hexadecimal", "dhcpc", "0x5dc", nullptr},
                      MtuCase{"ppp_sets_its_own", "pppoe", "1492", nullptr},
                      MtuCase{"bridge_has_no_layer3", "bridge", "1500", nullptr}),
    wan_testing::case_name<MtuCase>);

TEST_F(WanLayer3, DemandUpWithARemoteAddress) {
    root.put("/tmp/w/demand_1", "local 10.64.64.64\nremote 10.112.112.112\n");
    EXPECT_EQ(rc_wan("demand_up", "1"), 0);
    EXPECT_THAT(runner.commands,
                ElementsAre("/usr/sbin/ip route replace to blackhole default table 101",
                            "/usr/sbin/ip route replace to default via 10.112.112.112 dev eth3 table 101",
                            "/usr/sbin/ip route del default", "/usr/sbin/svcmux/rc_upnp kick",
                            "/usr/sbin/ip route add to default via 10.112.112.112 dev eth3",
                            "/usr/sbin/svcmux/rc_firewall wan 1 demand_up"));
    EXPECT_EQ(runtime("demand_up_", 1), "1");
    EXPECT_EQ(runtime("group_id_", 1), "1");
    EXPECT_EQ(runtime("demand_local_", 1), "10.64.64.64");
    EXPECT_EQ(runtime("demand_remote_", 1), "10.112.112.112");
    EXPECT_EQ(runtime("uptime_", 1), "<absent>");
    EXPECT_THAT(console.take(), HasSubstr("local=10.64.64.64,remote=10.112.112.112\n"));
}

TEST_F(WanLayer3, DemandUpWithAnEmptyRemoteKeepsTheBlackhole) {
    root.put("/tmp/w/demand_1", "local 10.64.64.64\n");
    rc_wan("demand_up", "1");
    EXPECT_THAT(runner.commands,
                ElementsAre("/usr/sbin/ip route replace to blackhole default table 101",
                            "/usr/sbin/ip route del default", "/usr/sbin/svcmux/rc_upnp kick",
                            "/usr/sbin/svcmux/rc_firewall wan 1 demand_up"));
    EXPECT_EQ(runtime("demand_remote_", 1), "");
}

TEST_F(WanLayer3, DemandUpRefusesAHostileRemote) {
    root.put("/tmp/w/demand_1", "local 10.64.64.64\nremote `reboot`\n");
    rc_wan("demand_up", "1");
    for (const std::string& c : runner.commands) EXPECT_THAT(c, Not(HasSubstr("reboot")));
    EXPECT_EQ(runtime("demand_remote_", 1), "");
}

TEST_F(WanLayer3, DemandUpOfAWanThatIsNotTheDefault) {
    root.put("/tmp/w/demand_2", "remote 10.112.112.112\n");
    rc_wan("demand_up", "2");
    EXPECT_THAT(runner.commands,
                ElementsAre("/usr/sbin/ip route replace to blackhole default table 102",
                            "/usr/sbin/ip route replace to default via 10.112.112.112 dev apcli0 table 102",
                            "/usr/sbin/svcmux/rc_firewall wan 2 demand_up"));
}

struct UndoCase {
    const char* what;
    mode_t mode;
    bool symlink;
    bool other_owner;
    bool runs;
};

class DhcpRouteUndo : public WanLayer3, public ::testing::WithParamInterface<UndoCase> {};

// The DHCP client script's undo file lies in world-writable /tmp and runs as root.
TEST_P(DhcpRouteUndo, RunsOnlyAFileOfOursClosedToOthers) {
    const UndoCase& c = GetParam();
    if (c.other_owner && ::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    const char* path = "/tmp/dhcpc_route_related_options_del1";
    rc_wan("up", "1");
    take_commands();
    if (c.symlink) {
        root.put("/tmp/elsewhere", "/usr/sbin/ip route del 172.16.0.0/12\n");
        sys::chmod("/tmp/elsewhere", c.mode);
        sys::symlink(sys::path("/tmp/elsewhere"), path);
    } else {
        root.put(path, "/usr/sbin/ip route del 172.16.0.0/12\n");
        sys::chmod(path, c.mode);
        if (c.other_owner) {
            ASSERT_EQ(::chown(sys::path(path).c_str(), 65534, 65534), 0);
        }
    }

    rc_wan("down", "1");
    ASSERT_GE(runner.commands.size(), kDownWan1.size());
    Commands tail(runner.commands.begin() + static_cast<long>(kDownWan1.size()), runner.commands.end());
    if (c.runs) {
        EXPECT_THAT(tail, ElementsAre("/bin/sh /tmp/dhcpc_route_related_options_del1 2>/dev/null",
                                      "/usr/sbin/svcmux/rc_route restart"));
    } else {
        EXPECT_THAT(tail, IsEmpty());
        EXPECT_THAT(console.take(), HasSubstr("removed without running it"));
    }
    struct stat st {};
    EXPECT_NE(sys::lstat(path, &st), 0) << "the undo file is gone either way";
    if (c.symlink) {
        EXPECT_TRUE(sys::exists("/tmp/elsewhere"));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DhcpRouteUndo,
                         ::testing::Values(UndoCase{"ours_0600", 0600, false, false, true},
                                           UndoCase{"ours_0644", 0644, false, false, true},
                                           UndoCase{"group_writable", 0664, false, false, false},
                                           UndoCase{"world_writable", 0602, false, false, false},
                                           UndoCase{"symlink_to_ours", 0600, true, false, false},
                                           UndoCase{"someone_elses", 0600, false, true, false}),
                         wan_testing::case_name<UndoCase>);

TEST_F(WanLayer3, DownWithoutAnUndoFileRunsNoScript) {
    rc_wan("up", "1");
    take_commands();
    rc_wan("down", "1");
    EXPECT_THAT(runner.commands, ElementsAreArray(kDownWan1));
}

struct IntranetCase {
    const char* what;
    const char* wan;
    Commands config;    // key=value
    const char* route;  // nullptr: nothing runs
};

class IntranetUp : public WanLayer3, public ::testing::WithParamInterface<IntranetCase> {};

TEST_P(IntranetUp, SubnetRouteOfTheIntranetSide) {
    interfaces.set("vlan2", "172.16.5.9", "255.255.0.0");
    interfaces.set("vlan9", "", "");
    nvram_set("wan_l2_ifname", "eth3");
    nvram_set("intranet_ifname", "vlan2");
    for (const std::string& kv : GetParam().config) {
        size_t eq = kv.find('=');
        nvram_set(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str());
    }
    EXPECT_EQ(rc_wan("intranet", GetParam().wan), 0);
    if (GetParam().route != nullptr) {
        EXPECT_THAT(runner.commands, ElementsAre(GetParam().route));
    } else {
        EXPECT_THAT(runner.commands, IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, IntranetUp,
    ::testing::Values(
        IntranetCase{
            "pptp", "1", {"wan_mode=pptpc"}, "/usr/sbin/ip route add to 172.16.0.0/16 dev vlan2 table 101"},
        IntranetCase{"l2tp_supported",
                     "1",
                     {"wan_mode=l2tp", "l2tp_supported=1"},
                     "/usr/sbin/ip route add to 172.16.0.0/16 dev vlan2 table 101"},
        IntranetCase{"l2tp_not_offered", "1", {"wan_mode=l2tp"}, nullptr},
        IntranetCase{"l2tp_russia",
                     "1",
                     {"wan_mode=l2tp", "factory_region=RU"},
                     "/usr/sbin/ip route add to 172.16.0.0/16 dev vlan2 table 101"},
        IntranetCase{"pppoe_elsewhere", "1", {"wan_mode=pppoe", "factory_region=WW"}, nullptr},
        IntranetCase{"pppoe_russia",
                     "1",
                     {"wan_mode=pppoe", "factory_region=RU"},
                     "/usr/sbin/ip route add to 172.16.0.0/16 dev vlan2 table 101"},
        IntranetCase{"dhcpc_russia", "1", {"wan_mode=dhcpc", "factory_region=RU"}, nullptr},
        IntranetCase{"hidden_intranet_vlan",
                     "1",
                     {"wan_mode=pptpc", "vlan_intranet_hidden=1"},
                     "/usr/sbin/ip route add to 10.0.0.0/24 dev eth3 table 101"},
        // The group is not tested: a WAN without one uses table 100.
        IntranetCase{"wan_without_group",
                     "3",
                     {"wan_mode=pptpc"},
                     "/usr/sbin/ip route add to 172.16.0.0/16 dev vlan2 table 100"},
        IntranetCase{"interface_without_address", "1", {"wan_mode=pptpc", "intranet_ifname=vlan9"}, nullptr},
        IntranetCase{"no_interface_named", "1", {"wan_mode=pptpc", "intranet_ifname="}, nullptr},
        IntranetCase{"hostile_interface", "1", {"wan_mode=pptpc", "intranet_ifname=vlan2;reboot"}, nullptr}),
    wan_testing::case_name<IntranetCase>);

struct UsageCase {
    const char* what;
    std::vector<const char*> args;
};

class WanUsage : public WanLayer3, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(WanUsage, RefusedWithTheUsageLines) {
    std::vector<char*> argv = {const_cast<char*>("rc_wan")};
    for (const char* a : GetParam().args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    int rc = wan_main(static_cast<int>(argv.size()) - 1, argv.data());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(out,
              "wan: argument error\nrc wan adslmode|atmqos \nrc wan auto devid\nrc wan start|stop|restart "
              "[wanid] \n"
              "rc wan up|down wanid \nrc wan apcli_start wanid \nrc wan apcli_stop wanid \n"
              "rc wan apcli_service_up wanid \nrc wan apcli_service_down wanid \n");
    EXPECT_THAT(runner.commands, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Args, WanUsage,
                         ::testing::Values(UsageCase{"no_action", {}}, UsageCase{"up_without_wan", {"up"}},
                                           UsageCase{"up_wan_zero", {"up", "0"}},
                                           UsageCase{"down_negative", {"down", "-1"}},
                                           UsageCase{"intranet_word", {"intranet", "one"}},
                                           UsageCase{"unknown_action", {"sideways", "1"}}),
                         wan_testing::case_name<UsageCase>);

// Forwarding is off while the routes and rules change, and back to what it was afterwards.
class ForwardWatch final : public sys::Runner {
  public:
    ForwardWatch() : previous_(sys::set_runner(this)) {}
    ~ForwardWatch() override { sys::set_runner(previous_); }
    void run(const std::string& command) override {
        seen.push_back(command.substr(0, 14) +
                       " forward=" + sys::read_file("/proc/sys/net/ipv4/ip_forward").value_or("?"));
    }
    int read(const std::string&, std::string&) override { return 0; }
    int signal(pid_t, int) override { return 0; }
    void reboot() override {}
    void syslog(int, const std::string&) override {}
    std::vector<std::string> seen;

  private:
    sys::Runner* previous_;
};

TEST_F(WanLayer3, ForwardingIsOffOnlyWhileRoutesChange) {
    ForwardWatch watch;
    rc_wan("up", "1");
    ASSERT_GE(watch.seen.size(), 13u);
    EXPECT_EQ(watch.seen[2], "/sbin/ifconfig forward=1\n");
    for (size_t i = 3; i <= 11; ++i) EXPECT_THAT(watch.seen[i], HasSubstr("forward=0\n")) << i;
    EXPECT_EQ(watch.seen[12], "/usr/sbin/svcm forward=1\n");
    EXPECT_EQ(root.get("/proc/sys/net/ipv4/ip_forward"), "1\n");
}

}  // namespace
