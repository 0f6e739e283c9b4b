/*
 * Drives the WAN applet through wan_main() on a simulated device and checks what an up, down,
 * demand up or intranet call leaves behind: command lines in order, runtime keys, files, syslog
 * and console. A test first writes the configuration and the status files under /tmp/w, runs an
 * action, then compares the recorded commands with a list or with the golden traces. Layer 3 state
 * passes from an up to the following down through the runtime keys, so tests of a down run an up
 * first and discard its commands. The later tests swap in other command runners to observe
 * forwarding during a run, or to break a run off and check the repair against a model of the
 * kernel's rules.
 */
#include "svcmux/wan/wan_l3.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/factory/factory_testing.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"
#include "svcmux/wan/wan.h"

using sys::testing::recording_runner;
using sys::testing::test_clock;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Commands = std::vector<std::string>;

namespace {

// Sample status file, one "key value" pair per line. The "dns" lines fill dns1_, dns2_ and dns3_
// in order, so two of them leave dns3_ empty; tests append a third line when they need the last
// slot. "lease" and "serverid" end up in lease_ and dhcpser_.
const char* const kStatus =
    "ip\nip 10.0.0.2\nsubnet 255.255.255.0\nroute 10.0.0.1\ndns 10.0.0.53\ndns 10.0.0.54\nlease 86400\n"
    "serverid 10.0.0.1\n";

// The command traces of WAN 1's up and down, shared with the lab's scenario: here the WAN is
// 10.0.0.2/24 behind 10.0.0.1.
const sys::testing::golden_values kWan1Addresses = {
    {"ip", "10.0.0.2"}, {"subnet", "10.0.0.0"}, {"gateway", "10.0.0.1"}};
const Commands kUpWan1 = sys::testing::golden_lines("svcmux/wan/testdata/up_wan1.txt", kWan1Addresses);

// What a plain down of WAN 1 runs. Optional work, such as the undo script or the 6to4 withdrawal,
// comes after these commands, which is why some tests compare only the tail behind
// kDownWan1.size().
const Commands kDownWan1 = sys::testing::golden_lines("svcmux/wan/testdata/down_wan1.txt", kWan1Addresses);

// Fixture with two WANs: WAN 1 is the default, on eth3 in LAN group 1, and WAN 2 is on apcli0 in
// group 2. Their policy tables are therefore 101 and 102. The command recorder, clock, file tree,
// interfaces and console that the tests use come from the device base class.
class WanLayer3 : public ::testing::Test, public platform::testing::device {
  protected:
    // Also called by hand in the killed-run test to fill a fresh device, so it must set up all the
    // state that an up of either WAN needs and not count on what an earlier test left.
    void SetUp() override {
        // The second number is the uptime: an up at this moment records 4242 under uptime_.
        clock.set(1700000000, 4242);
        nvram_set("default_wan", "1");
        nvram_set("groupn", "2");
        // The group key of WAN 1 has no number while that of WAN 2 ends in 2. No such key exists
        // for WAN 3, which therefore gets group 0 in the tests that use it.
        nvram_set("wan_group", "1");
        nvram_set("wan_group2", "2");
        nvram_set("wan_enable", "1");
        nvram_set("wan_mode", "dhcpc");
        nvram_set("wan_mtu", "1500");
        // Starts non-empty so that the test of the default WAN's up can see the key being emptied.
        nvram_set("qvl_ddns_usb", "1");
        nv_set("wan", "wanif_", 1, "eth3");
        nv_set("wan", "wan_mode_", 1, "dhcpc");
        nv_set("wan", "wanif_", 2, "apcli0");
        nv_set("wan", "wan_mode_", 2, "dhcpc");
        interfaces.set_ipv4("eth3", "10.0.0.2", "255.255.255.0");
        interfaces.set_ipv4("apcli0", "192.168.8.20", "255.255.255.0");
        root.put("/tmp/w/info_1", kStatus);
        root.put("/tmp/w/info_2", "ip 192.168.8.20\nroute 192.168.8.1\ndns 192.168.8.1\n");
        // Forwarding starts switched on, so a run that leaves "0" behind is caught by the later
        // comparisons with "1\n".
        root.put("/proc/sys/net/ipv4/ip_forward", "1\n");
        // A recognizable earlier content: finding it unchanged proves that a run did not write the
        // file.
        root.put("/etc/resolv.conf", "nameserver 192.0.2.99\n");
    }

    // The applet as the DHCP client script runs it: "rc wan <action> <n>".
    int rc_wan(const char* action, const char* n) {
        // Laid out like a real argument vector, with a null pointer at the end that the count of 3
        // passed to wan_main() does not include.
        std::vector<char*> argv = {const_cast<char*>("rc_wan"), const_cast<char*>(action),
                                   const_cast<char*>(n), nullptr};
        return wan_main(3, argv.data());
    }

    // Returns the commands recorded so far and leaves the recorder empty, so the next action can
    // be compared with a complete list of its own. Syslog lines are kept apart and have to be
    // cleared separately.
    Commands take_commands() { return std::exchange(runner.commands, {}); }

    // Tells a key that was never written from one that was emptied. After a down, dns1_ reads "";
    // after an up that was refused early, uptime_ reads "<absent>".
    std::string runtime(const char* name, int n) const {
        return has_rt("wan", name, n) ? rt("wan", name, n) : "<absent>";
    }
    std::string config(const char* key) const { return has_cfg(key) ? cfg(key) : "<absent>"; }
};

// Checks the full effect of an up on the default WAN, beyond its command trace. The recorded
// address and netmask matter later, because the down builds its rule and route deletions from
// wan_ip_old_ and wan_netmask_.
TEST_F(WanLayer3, UpOfTheDefaultWan) {
    EXPECT_EQ(rc_wan("up", "1"), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(kUpWan1));

    EXPECT_EQ(runtime("uptime_", 1), "4242");
    EXPECT_EQ(runtime("demand_up_", 1), "0");
    EXPECT_EQ(runtime("group_id_", 1), "1");
    EXPECT_EQ(runtime("dns1_", 1), "10.0.0.53");
    EXPECT_EQ(runtime("dns2_", 1), "10.0.0.54");
    // The unused slot is written as an empty string, not left out, so a third server from an
    // earlier connection cannot survive there.
    EXPECT_EQ(runtime("dns3_", 1), "");
    EXPECT_EQ(runtime("gw_", 1), "10.0.0.1");
    EXPECT_EQ(runtime("lease_", 1), "86400");
    EXPECT_EQ(runtime("dhcpser_", 1), "10.0.0.1");
    EXPECT_EQ(runtime("wan_ip_old_", 1), "10.0.0.2");
    EXPECT_EQ(runtime("wan_netmask_", 1), "255.255.255.0");
    EXPECT_EQ(config("qvl_ddns_usb"), "");

    EXPECT_EQ(root.get("/etc/resolv.conf"), "nameserver 10.0.0.53\nnameserver 10.0.0.54\n");
    EXPECT_THAT(runner.syslog_lines, ElementsAre("03 00[Internet connected] IP address: 10.0.0.2"));
    // The file also reads "1\n" if forwarding was never touched;
    // ForwardingIsOffOnlyWhileRoutesChange checks the interval in between.
    EXPECT_EQ(root.get("/proc/sys/net/ipv4/ip_forward"), "1\n");
    std::string out = console.take();
    EXPECT_THAT(out, HasSubstr("entering wan1\n"));
    EXPECT_THAT(out, HasSubstr("dns1=10.0.0.53,dns2=10.0.0.54,dns3=,gw=10.0.0.1,domain=\n"));
}

// A down has to reset what the up recorded, or the next run would take old values for current
// ones.
TEST_F(WanLayer3, DownUndoesTheUp) {
    rc_wan("up", "1");
    take_commands();
    runner.syslog_lines.clear();
    // Created by hand because the up is not what this test relies on for the marker; the down must
    // remove it.
    root.put("/tmp/ntp_start", "");

    EXPECT_EQ(rc_wan("down", "1"), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(kDownWan1));
    // Textual keys go back to the empty string and numeric ones to "0". Neither kind is unset, so
    // a reader finds the key present after a down.
    for (const char* name : {"dns1_", "dns2_", "dns3_", "gw_", "dhcpser_", "wan_ip_old_", "wan_netmask_"})
        EXPECT_EQ(runtime(name, 1), "") << name;
    for (const char* name : {"uptime_", "lease_", "group_id_"}) EXPECT_EQ(runtime(name, 1), "0") << name;
    EXPECT_FALSE(sys::exists("/tmp/ntp_start"));
    EXPECT_THAT(runner.syslog_lines, ElementsAre("04 00[Internet disconnected]"));
    EXPECT_EQ(root.get("/proc/sys/net/ipv4/ip_forward"), "1\n");
}

// The reason for a disconnection is taken from the global g_auto_reset, which changes the log line
// from code 04 to 27.
TEST_F(WanLayer3, DownAfterAScheduledResetIsLoggedAsTheDailyOne) {
    rc_wan("up", "1");
    runner.syslog_lines.clear();
    g_auto_reset = 1;
    rc_wan("down", "1");
    // The flag is a process-wide global, so leaving it at 1 would change the log line of later
    // tests in the same process.
    g_auto_reset = 0;
    EXPECT_THAT(runner.syslog_lines,
                ElementsAre("27 00[Internet disconnected] 24hr automatic disconnected "));
}

// An up on a WAN that is already up must not stack a second set of rules on the first, so the
// complete down trace comes before the complete up trace, and both events are logged.
TEST_F(WanLayer3, SecondUpRunsAFullDownFirst) {
    rc_wan("up", "1");
    take_commands();
    runner.syslog_lines.clear();
    // Moves the uptime from 4242 to 4302, so the last check can tell a newly recorded start from
    // the one kept from the first up.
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
    // Order matters inside the table: the blackhole goes in first and the real gateway then
    // replaces it, so traffic of the group has no moment in which it falls through to another
    // table for want of a default.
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

// The conditional notifications of an up: what runs between the syslog restart and the IGMP start.
TEST_F(WanLayer3, ConditionalNotificationsOfAnUp) {
    // Each condition is tested on its own and the two hijack conditions also together. They are
    // independent of each other, so with both present rc_dnshj is restarted twice. The check_fw
    // step depends on wan_enable being exactly "1"; the word "TRUE" counts as disabled.
    const std::string ipv6 = "/usr/sbin/svcmux/rc_ipv6 restart";
    const std::string cloud = "/usr/sbin/svcmux/rc_zNebra restart";
    const std::string hijack = "/usr/sbin/svcmux/rc_dnshj restart";
    const std::string check_fw = "/usr/sbin/svcmux/rc_check_fw start";
    const struct {
        const char* what;
        Commands config;  // key=value
        bool lan_moved;   // /tmp/lan_ip_auto_changed exists
        Commands between;
    } cases[] = {
        {"plain", {}, false, {cloud, check_fw}},
        {"ipv6_6to4", {"ip6_mode=6to4"}, false, {ipv6, cloud, check_fw}},
        {"ipv6_6rd", {"ip6_mode=6rd"}, false, {ipv6, cloud, check_fw}},
        {"ipv6_dhcp", {"ip6_mode=dhcp6"}, false, {cloud, check_fw}},
        {"lan_address_moved", {}, true, {cloud, hijack, check_fw}},
        {"vpn_hijack", {"openvpn_hijack=1"}, false, {cloud, hijack, check_fw}},
        {"both_hijacks", {"openvpn_hijack=1"}, true, {cloud, hijack, hijack, check_fw}},
        {"vpn_hijack_off", {"openvpn_hijack=0"}, false, {cloud, check_fw}},
        {"wan_disabled", {"wan_enable=0"}, false, {cloud}},
        {"wan_enable_true_word", {"wan_enable=TRUE"}, false, {cloud}},
    };
    // The cases share one device, so each pass has to put back what it changed before the next one
    // starts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Splits at the first '=': "ip6_mode=6to4" sets ip6_mode to 6to4.
        for (const std::string& kv : c.config)
            nvram_set(kv.substr(0, kv.find('=')).c_str(), kv.substr(kv.find('=') + 1).c_str());
        if (c.lan_moved) root.put("/tmp/lan_ip_auto_changed", "");
        rc_wan("up", "1");
        Commands ran = take_commands();
        auto from = std::find(ran.begin(), ran.end(), "/usr/sbin/svcmux/rc_syslogd restart");
        auto to = std::find(ran.begin(), ran.end(), "/usr/sbin/svcmux/rc_igmp start");
        // Guards the slice below: with a boundary command missing or the two in reverse order, the
        // range would be invalid.
        ASSERT_TRUE(from != ran.end() && to != ran.end() && from < to);
        // Both boundary commands are left out; starting at from + 1 skips the syslog restart
        // itself.
        EXPECT_THAT(Commands(from + 1, to), ElementsAreArray(c.between));
        for (const std::string& kv : c.config) nvram_unset(kv.substr(0, kv.find('=')).c_str());
        sys::unlink("/tmp/lan_ip_auto_changed");
        // Needed after the unset above, because two cases overrode wan_enable and the following
        // cases expect the fixture's value.
        nvram_set("wan_enable", "1");
        // Takes the WAN down again, since an up on a running WAN would put a full down before the
        // commands that the next case looks at.
        rc_wan("down", "1");
        take_commands();
    }
}

// The marker means "the default WAN is up", yet any WAN going down removes it; kept as designed.
TEST_F(WanLayer3, DownOfAnyWanRemovesTheUptimeMarkerAndLogsTheDisconnection) {
    // WAN 2 is not the default, so its down must leave the main default route and the UPnP applet
    // alone, although it does remove the marker and log the event.
    rc_wan("up", "2");
    take_commands();
    runner.syslog_lines.clear();
    rc_wan("down", "2");
    EXPECT_THAT(runner.commands, testing::Contains("/bin/rm -f /tmp/wan_uptime"));
    EXPECT_THAT(runner.commands, Not(testing::Contains("/usr/sbin/ip route del default")));
    EXPECT_THAT(runner.commands, Not(testing::Contains("/usr/sbin/svcmux/rc_upnp kick")));
    EXPECT_THAT(runner.syslog_lines, ElementsAre("04 00[Internet disconnected]"));
}

// The router advertisements carry the 6to4 prefix only while the WAN is up: the down has the IPv6
// applet rewrite them without it (the lab's 6to4 scenario reads the file). Other IPv6 modes leave
// radvd alone (the down's own list above).
TEST_F(WanLayer3, DownIn6to4ModeWithdrawsThePrefix) {
    nvram_set("ip6_mode", "6to4");
    nvram_set("wan_ifname", "eth3");
    rc_wan("up", "1");
    take_commands();
    rc_wan("down", "1");
    // Checked first because the tail starts at that offset; with fewer commands the iterator would
    // lie beyond the end.
    ASSERT_GE(runner.commands.size(), kDownWan1.size());
    Commands tail(runner.commands.begin() + static_cast<long>(kDownWan1.size()), runner.commands.end());
    EXPECT_THAT(tail, ElementsAre("/usr/sbin/svcmux/rc_ipv6 radvd restart"));
}

// With no recorded up there are no rules or routes to take back, so the call succeeds, runs just
// the IGMP stop and logs no disconnection. Tests of a real down therefore need an up first.
TEST_F(WanLayer3, DownOfAWanThatIsNotUpOnlyStopsIgmp) {
    EXPECT_EQ(rc_wan("down", "1"), 0);
    EXPECT_THAT(runner.commands, ElementsAre("/usr/sbin/svcmux/rc_igmp stop"));
    EXPECT_THAT(runner.syslog_lines, IsEmpty());
}

// Without an address there is no subnet route and no "from" rule; without a gateway there is no
// "via" route. The blackhole then stays as the default of table 101, and the main default route is
// deleted without a new one.
TEST_F(WanLayer3, UpWithoutGatewayOrAddress) {
    root.put("/tmp/w/info_1", "dns 10.0.0.53\n");
    interfaces.set("eth3", {});
    rc_wan("up", "1");
    ASSERT_GE(runner.commands.size(), 8u);
    // Commands 3 to 7, the five that follow the up's first three.
    Commands routes(runner.commands.begin() + 3, runner.commands.begin() + 8);
    EXPECT_THAT(routes,
                ElementsAre("/usr/sbin/ip route replace to blackhole default table 101",
                            "/usr/sbin/ip rule add iif eth3 table 101", "/usr/sbin/ip route del default",
                            "/usr/sbin/svcmux/rc_route restart", "/usr/sbin/svcmux/rc_ripd restart"));
    EXPECT_EQ(runtime("wan_ip_old_", 1), "");
    EXPECT_EQ(runtime("gw_", 1), "");
}

// A WAN in no group has no policy table and one without an interface has nothing to route through,
// so the up gives up before its first command. It still returns 0: the refusal shows only on the
// console and in the absent uptime_ key.
TEST_F(WanLayer3, MissingGroupOrInterfaceStopsBeforeAnythingRuns) {
    nv_set("wan", "wanif_", 3, "apclii0");
    nv_set("wan", "wan_mode_", 3, "dhcpc");
    EXPECT_EQ(rc_wan("up", "3"), 0);
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_EQ(runtime("uptime_", 3), "<absent>");
    EXPECT_THAT(console.take(), HasSubstr("invalid idGroup = 0, wan_if = apclii0 \n"));

    // WAN 1 does have a group, so this second half isolates the empty interface name as the
    // reason.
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

// Control characters from the peer could drive the terminal that shows the console, so each is
// replaced by '?'. Here the escape (0x1b) and the bell (0x07) turn into the two question marks,
// and the printable text around them stays.
TEST_F(WanLayer3, PeerDomainReachesTheConsoleInPrintableCharactersOnly) {
    root.put("/tmp/w/info_1", std::string(kStatus) + "domain isp\x1b]0;owned\x07.example\n");
    rc_wan("up", "1");
    std::string out = console.take();
    EXPECT_THAT(out, HasSubstr(",domain=isp?]0;owned?.example\n"));
    EXPECT_THAT(out, Not(HasSubstr("\x1b")));
}

// Unlike a bad gateway, a bad interface name ends the whole up: the device name is part of the
// routes and rules, so nothing useful could be set without it. uptime_ stays absent, and the WAN
// does not count as up.
TEST_F(WanLayer3, HostileInterfaceNameRunsNothing) {
    nv_set("wan", "wanif_", 1, "eth3;reboot");
    rc_wan("up", "1");
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_EQ(runtime("uptime_", 1), "<absent>");
    EXPECT_THAT(console.take(), HasSubstr("interface name \"eth3;reboot\" refused\n"));
}

// Group numbers of 0 and below are refused before the file is opened for writing, so the earlier
// content survives. For a valid group the two empty servers produce no "nameserver" line.
TEST_F(WanLayer3, GroupResolvConfNeedsAGroup) {
    const char* const servers[3] = {"10.0.0.53", "", ""};
    EXPECT_EQ(write_group_resolv_conf(0, servers), -1);
    EXPECT_EQ(write_group_resolv_conf(-2, servers), -1);
    EXPECT_EQ(root.get("/etc/resolv.conf"), "nameserver 192.0.2.99\n");
    // Group contexts of this platform hold no files of their own: the group writes the device's file.
    EXPECT_EQ(write_group_resolv_conf(1, servers), 0);
    EXPECT_EQ(root.get("/etc/resolv.conf"), "nameserver 10.0.0.53\n");
}

// One runtime key that is overwritten between an up and a down, with a value that must not reach a
// command line.
struct RecordedCase {
    const char* what;
    const char* name;
    const char* value;
    const char* never_runs;  // no command begins with this once the value is refused
};

// Runs one up and down per RecordedCase on the normal fixture.
class HostileRecordedValue : public WanLayer3, public ::testing::WithParamInterface<RecordedCase> {};

// What the up recorded in the runtime store is checked again before the down pastes it into a command.
TEST_P(HostileRecordedValue, DownRefusesIt) {
    rc_wan("up", "1");
    // Changed only after the up has recorded its own values, so the down is the first to read the
    // altered key.
    nv_set("wan", GetParam().name, 1, GetParam().value);
    take_commands();
    rc_wan("down", "1");
    for (const std::string& c : runner.commands) {
        EXPECT_THAT(c, Not(HasSubstr("reboot")));
        EXPECT_THAT(c, Not(testing::StartsWith(GetParam().never_runs)));
    }
    // Shows how far a refusal reaches. A bad address or netmask drops only the deletion built from
    // it and the down carries on to the firewall, once. A bad interface name stops the down before
    // that point, so the firewall command is expected zero times.
    EXPECT_THAT(runner.commands, testing::Contains("/usr/sbin/svcmux/rc_firewall wan 1 down")
                                     .Times(std::string(GetParam().name) == "wanif_" ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HostileRecordedValue,
    ::testing::Values(RecordedCase{"address", "wan_ip_old_", "10.0.0.2;reboot", "/usr/sbin/ip rule del from"},
                      RecordedCase{"netmask", "wan_netmask_", "255.255.255.0 table 1;reboot",
                                   "/usr/sbin/ip route del to"},
                      RecordedCase{"interface", "wanif_", "eth3 reboot", "/usr/sbin/ip"}),
    sys::testing::case_name());

// One mode and configured MTU, with the ifconfig command that should follow.
struct MtuCase {
    const char* what;
    const char* mode;
    const char* mtu;
    const char* command;  // nullptr: no MTU command
};

// Varies the WAN mode and wan_mtu on top of the normal fixture.
class WanMtu : public WanLayer3, public ::testing::WithParamInterface<MtuCase> {};

// Looks only at ifconfig commands and ignores the rest of the up, so changes to the trace do not
// affect these cases.
TEST_P(WanMtu, OnlyAnIntegerInRangeIsSet) {
    nv_set("wan", "wan_mode_", 1, GetParam().mode);
    nvram_set("wan_mtu", GetParam().mtu);
    rc_wan("up", "1");
    Commands mtu_commands;
    // rfind() with position 0 matches only at the start of the string, which makes it a prefix
    // test.
    for (const std::string& c : runner.commands)
        if (c.rfind("/sbin/ifconfig", 0) == 0) mtu_commands.push_back(c);
    if (GetParam().command != nullptr) {
        EXPECT_THAT(mtu_commands, ElementsAre(GetParam().command));
    } else {
        EXPECT_THAT(mtu_commands, IsEmpty());
    }
}

// The accepted range is 68 to 1500 with both ends included, so 67 and 1501 are the nearest refused
// values. The whole text must be a decimal number: "1492abc" is refused instead of being read as
// 1492, and "0x5dc" is refused although it equals 1500. In pppoe and bridge mode a valid number is
// ignored too.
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
    sys::testing::case_name());

// Arming sets up routes before any connection exists, so demand_up_ becomes "1" while uptime_
// stays absent. The remote address serves as the gateway, both in the group's table and in the
// main table because WAN 1 is the default. The firewall is told last, once the routes are in
// place.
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

// A status file without a "remote" line is not an error: the key is stored empty and the WAN is
// armed, but the blackhole stays in table 101 and the deleted main default route is not replaced.
TEST_F(WanLayer3, DemandUpWithAnEmptyRemoteKeepsTheBlackhole) {
    root.put("/tmp/w/demand_1", "local 10.64.64.64\n");
    rc_wan("demand_up", "1");
    EXPECT_THAT(runner.commands,
                ElementsAre("/usr/sbin/ip route replace to blackhole default table 101",
                            "/usr/sbin/ip route del default", "/usr/sbin/svcmux/rc_upnp kick",
                            "/usr/sbin/svcmux/rc_firewall wan 1 demand_up"));
    EXPECT_EQ(runtime("demand_remote_", 1), "");
}

// A refused remote ends up as an empty demand_remote_, just like a missing one.
TEST_F(WanLayer3, DemandUpRefusesAHostileRemote) {
    root.put("/tmp/w/demand_1", "local 10.64.64.64\nremote `reboot`\n");
    rc_wan("demand_up", "1");
    for (const std::string& c : runner.commands) EXPECT_THAT(c, Not(HasSubstr("reboot")));
    EXPECT_EQ(runtime("demand_remote_", 1), "");
}

// For WAN 2 only table 102 and the firewall are touched; there is no change to the main default
// route and no UPnP kick.
TEST_F(WanLayer3, DemandUpOfAWanThatIsNotTheDefault) {
    root.put("/tmp/w/demand_2", "remote 10.112.112.112\n");
    rc_wan("demand_up", "2");
    EXPECT_THAT(runner.commands,
                ElementsAre("/usr/sbin/ip route replace to blackhole default table 102",
                            "/usr/sbin/ip route replace to default via 10.112.112.112 dev apcli0 table 102",
                            "/usr/sbin/svcmux/rc_firewall wan 2 demand_up"));
}

// Describes an undo file by its permissions, by whether it is reached through a symbolic link and
// by its owner. With a link, the mode is that of the target.
struct UndoCase {
    const char* what;
    mode_t mode;
    bool symlink;
    bool other_owner;
    bool runs;
};

// Places one undo file between an up and a down, per UndoCase.
class DhcpRouteUndo : public WanLayer3, public ::testing::WithParamInterface<UndoCase> {};

// The DHCP client script's undo file lies in world-writable /tmp and runs as root.
TEST_P(DhcpRouteUndo, RunsOnlyAFileOfOursClosedToOthers) {
    const UndoCase& c = GetParam();
    // Only root may change a file's owner, so this case cannot be built under an ordinary account.
    if (c.other_owner && ::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    const char* path = "/tmp/dhcpc_route_related_options_del1";
    // Needed because a down without an earlier up stops IGMP and returns before it would look at
    // the undo file.
    rc_wan("up", "1");
    take_commands();
    // The target belongs to the test's own user and has mode 0600, so the link itself is the only
    // reason left for refusing it.
    if (c.symlink) {
        root.put("/tmp/elsewhere", "/usr/sbin/ip route del 172.16.0.0/12\n");
        sys::chmod("/tmp/elsewhere", c.mode);
        // The link's target has to be a path in the real file system, so it goes through
        // sys::path(), as does the path given to ::chown() below. The link's own name is a device
        // path that the sys wrapper translates.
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
        // The route applet is restarted after the script, since the script may have deleted routes
        // that the static configuration still wants.
        EXPECT_THAT(tail, ElementsAre("/bin/sh /tmp/dhcpc_route_related_options_del1 2>/dev/null",
                                      "/usr/sbin/svcmux/rc_route restart"));
    } else {
        EXPECT_THAT(tail, IsEmpty());
        EXPECT_THAT(console.take(), HasSubstr("removed without running it"));
    }
    struct stat st {};
    // lstat() looks at the link itself; stat() would follow it and could not tell whether the link
    // was removed.
    EXPECT_NE(sys::lstat(path, &st), 0) << "the undo file is gone either way";
    if (c.symlink) {
        // Removing a refused link must not delete the file that it points to.
        EXPECT_TRUE(sys::exists("/tmp/elsewhere"));
    }
}

// What counts is write permission for others, not read permission: 0644 runs, while 0664 (group
// may write) and 0602 (everybody may write) are refused.
INSTANTIATE_TEST_SUITE_P(Files, DhcpRouteUndo,
                         ::testing::Values(UndoCase{"ours_0600", 0600, false, false, true},
                                           UndoCase{"ours_0644", 0644, false, false, true},
                                           UndoCase{"group_writable", 0664, false, false, false},
                                           UndoCase{"world_writable", 0602, false, false, false},
                                           UndoCase{"symlink_to_ours", 0600, true, false, false},
                                           UndoCase{"someone_elses", 0600, false, true, false}),
                         sys::testing::case_name());

// The base case for the tests above: without an undo file the down is exactly the golden trace,
// with no extra route restart at the end.
TEST_F(WanLayer3, DownWithoutAnUndoFileRunsNoScript) {
    rc_wan("up", "1");
    take_commands();
    rc_wan("down", "1");
    EXPECT_THAT(runner.commands, ElementsAreArray(kDownWan1));
}

// Settings for one intranet call and the single route expected from it.
struct IntranetCase {
    const char* what;
    const char* wan;
    Commands config;    // key=value
    const char* route;  // nullptr: nothing runs
};

// Gives the fixture an intranet side before it applies the settings of the case.
class IntranetUp : public WanLayer3, public ::testing::WithParamInterface<IntranetCase> {};

TEST_P(IntranetUp, SubnetRouteOfTheIntranetSide) {
    interfaces.set_ipv4("vlan2", "172.16.5.9", "255.255.0.0");
    // This interface exists but has no address, so no subnet can be worked out from it.
    interfaces.set("vlan9", {});
    nvram_set("wan_l2_ifname", "eth3");
    nvram_set("intranet_ifname", "vlan2");
    // Applied after the defaults above, so a case can override them; "intranet_ifname=" yields an
    // empty value and clears the name.
    for (const std::string& kv : GetParam().config) {
        size_t eq = kv.find('=');
        // The region is the factory's, not a configuration key.
        if (kv.substr(0, eq) == "factory_region") {
            factory::testing::set_region(kv.substr(eq + 1));
            continue;
        }
        nvram_set(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str());
    }
    // The call returns 0 even in the cases where no route is added, so only the command list tells
    // the outcomes apart.
    EXPECT_EQ(rc_wan("intranet", GetParam().wan), 0);
    if (GetParam().route != nullptr) {
        EXPECT_THAT(runner.commands, ElementsAre(GetParam().route));
    } else {
        EXPECT_THAT(runner.commands, IsEmpty());
    }
}

// PPTP gets the route without further conditions. L2TP needs either l2tp_supported=1 or the region
// RU, PPPoE needs the region RU, and plain DHCP gets none even there. The last cases keep PPTP and
// spoil the interface instead.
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
    sys::testing::case_name());

// The arguments that follow the program name in one refused call.
struct UsageCase {
    const char* what;
    std::vector<const char*> args;
};

// Calls wan_main() directly, because rc_wan() can pass only an action together with a WAN number.
class WanUsage : public WanLayer3, public ::testing::WithParamInterface<UsageCase> {};

// A refused call returns -1, unlike an up that fails on its configuration, which returns 0. The
// usage text goes to standard output and not to the device console, hence the separate capture.
TEST_P(WanUsage, RefusedWithTheUsageLines) {
    std::vector<char*> argv = {const_cast<char*>("rc_wan")};
    for (const char* a : GetParam().args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    // The final null pointer is not counted: {"up", "0"} makes a vector of four entries and an
    // argument count of 3.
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

// A WAN number has to be a positive integer: 0, -1 and the word "one" all end in the same usage
// text as a missing number or an unknown action.
INSTANTIATE_TEST_SUITE_P(Args, WanUsage,
                         ::testing::Values(UsageCase{"no_action", {}}, UsageCase{"up_without_wan", {"up"}},
                                           UsageCase{"up_wan_zero", {"up", "0"}},
                                           UsageCase{"down_negative", {"down", "-1"}},
                                           UsageCase{"intranet_word", {"intranet", "one"}},
                                           UsageCase{"unknown_action", {"sideways", "1"}}),
                         sys::testing::case_name());

// Forwarding is off while the routes and rules change, and back to what it was afterwards: the
// commands that ran while it was off, in order.
class ForwardWatch final : public sys::command_runner {
  public:
    // Installs itself and keeps the runner it displaced, which the destructor puts back. While it
    // lives, the fixture's own recorder receives no commands.
    ForwardWatch() : previous_(sys::set_runner(this)) {}
    ~ForwardWatch() override { sys::set_runner(previous_); }
    // Reads the switch at the moment a command is issued, so the list shows which commands fell
    // inside the interval and not just that there was one.
    void run(const std::string& command) override {
        if (sys::read_file("/proc/sys/net/ipv4/ip_forward") == "0\n") while_off.push_back(command);
    }
    int read(const std::string&, std::string&) override { return 0; }
    int signal(pid_t, int) override { return 0; }
    void reboot() override {}
    void syslog(int, const std::string&) override {}
    Commands while_off;

  private:
    sys::command_runner* previous_;
};

// The expected ranges are slices of the golden traces: commands 3 to 11 of the up and 2 to 6 of
// the down. For demand_up the list ends before the firewall call, which runs with forwarding
// already restored.
TEST_F(WanLayer3, ForwardingIsOffOnlyWhileRoutesChange) {
    root.put("/tmp/w/demand_1", "local 10.64.64.64\nremote 10.112.112.112\n");
    const struct {
        const char* action;
        Commands while_off;
    } cases[] = {
        {"up", Commands(kUpWan1.begin() + 3, kUpWan1.begin() + 12)},
        {"down", Commands(kDownWan1.begin() + 2, kDownWan1.begin() + 7)},
        {"demand_up",
         {"/usr/sbin/ip route replace to blackhole default table 101",
          "/usr/sbin/ip route replace to default via 10.112.112.112 dev eth3 table 101",
          "/usr/sbin/ip route del default", "/usr/sbin/svcmux/rc_upnp kick",
          "/usr/sbin/ip route add to default via 10.112.112.112 dev eth3"}},
    };
    // The order of the rows matters: the down needs the WAN that the first row brought up, and
    // demand_up then starts from a WAN that is down.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // Created anew in each pass, so the list starts empty and the previous runner is back in
        // place before the next action.
        ForwardWatch watch;
        rc_wan(c.action, "1");
        EXPECT_THAT(watch.while_off, ElementsAreArray(c.while_off));
        EXPECT_EQ(root.get("/proc/sys/net/ipv4/ip_forward"), "1\n");
    }
}

// With /tmp full the runtime keys cannot be recorded: rules added then could never be removed by a
// down, so the up stops before it touches the routes.
TEST_F(WanLayer3, AFullTmpLeavesLayer3DownRatherThanHalfDone) {
    // The present size of the runtime store's file becomes the limit below, so a write that makes
    // the file longer fails as it would on a full disk.
    struct stat st {};
    ASSERT_EQ(sys::stat("/tmp/nv/wan", &st), 0);
    // Done in a child process, because the lowered limit and the ignored signal would otherwise
    // stay in force for the tests that follow.
    sys::testing::program_run run = sys::testing::run_in_child([&] {
        // By default this signal ends a process that writes beyond its file size limit. Ignored,
        // it lets the write fail with an error that the applet can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit full {
            static_cast<rlim_t>(st.st_size), static_cast<rlim_t>(st.st_size)
        };
        ::setrlimit(RLIMIT_FSIZE, &full);
        rc_wan("up", "1");
        // The child's recorder is a copy in its own memory, so the commands are handed back to the
        // parent as text on standard output.
        for (const std::string& c : runner.commands) std::printf("%s\n", c.c_str());
        return 0;
    });
    // Only the address check ran; no route, rule or later notification followed the failed
    // recording.
    EXPECT_EQ(run.out, "/usr/sbin/svcmux/rc_ip_assign_chk start\n");
    EXPECT_THAT(console.take(),
                HasSubstr("wan1: the runtime store cannot record the connection, layer 3 stays down\n"));
    EXPECT_EQ(runtime("uptime_", 1), "<absent>");
    EXPECT_EQ(root.get("/proc/sys/net/ipv4/ip_forward"), "1\n");
}

// The policy rules as the kernel keeps them: each "ip rule add" adds one, even a copy of one that
// is there, and each "ip rule del SELECTOR" removes the first that matches.
class RuleTable {
  public:
    // Replays commands in the order they ran, across several calls if needed. Commands other than
    // rule additions and deletions have no effect on the model.
    void apply(const Commands& commands) {
        for (const std::string& c : commands) {
            static const std::string add = "/usr/sbin/ip rule add ";
            static const std::string del = "/usr/sbin/ip rule del ";
            if (c.rfind(add, 0) == 0) rules_.push_back(c.substr(add.size()));
            if (c.rfind(del, 0) == 0) remove(c.substr(del.size()));
        }
    }
    const Commands& rules() const { return rules_; }

  private:
    void remove(const std::string& selector) {
        for (auto it = rules_.begin(); it != rules_.end(); ++it) {
            if (it->rfind(selector + " ", 0) == 0) {
                rules_.erase(it);
                return;
            }
        }
    }
    Commands rules_;
};

// A runner whose process is killed as it is about to run its command number `at`.
struct Killed {};
class KillingRunner final : public sys::command_runner {
  public:
    // With at = 0 the run ends before its first command.
    explicit KillingRunner(size_t at) : at_(at), previous_(sys::set_runner(this)) {}
    ~KillingRunner() override { sys::set_runner(previous_); }
    void run(const std::string& command) override {
        // Thrown before the command is recorded, so the list holds exactly the commands that took
        // effect before the break.
        if (commands.size() == at_) throw Killed{};
        commands.push_back(command);
    }
    // Counts as a command as well, so a run can also be broken off where it reads a program's
    // output.
    int read(const std::string& command, std::string&) override {
        run(command);
        return 0;
    }
    int signal(pid_t, int) override { return 0; }
    void reboot() override {}
    void syslog(int, const std::string&) override {}
    Commands commands;

  private:
    size_t at_;
    sys::command_runner* previous_;
};

// The link monitor or a client script killed midway through an up or a down, at any command: the
// next down and up leave each rule once and forwarding as it was before the killed run.
TEST_F(WanLayer3, ARunKilledAtAnyPointIsRepairedByTheNextDownAndUp) {
    const Commands kRulesOfWan1 = {"from 10.0.0.2 table 101", "iif eth3 table 101"};
    for (const char* action : {"up", "down"}) {
        const size_t steps =
            std::string(action) == "up" ? kDownWan1.size() + kUpWan1.size() : kDownWan1.size();
        for (size_t at = 0; at < steps; ++at) {
            SCOPED_TRACE(std::string(action) + " killed before command " + std::to_string(at));
            // Created inside the loop so that keys or files left by one broken run cannot
            // influence the next break point. The configuration is reloaded from the new root
            // before SetUp() writes its keys.
            sys::testing::scoped_root fresh;  // a fresh device with the same two WANs
            put("/etc/default", "");
            nvram_load();
            SetUp();
            RuleTable kernel;
            rc_wan("up", "1");
            {
                KillingRunner killer(at);
                // Also proves that the break point was reached: if a run issued fewer commands
                // than the golden traces say, nothing would be thrown and the check would fail.
                EXPECT_THROW(rc_wan(action, "1"), Killed);
                // The recorder still holds the first, complete up, so it has to be replayed before
                // the commands of the broken run; the other order would delete rules that the
                // model does not have yet.
                kernel.apply(take_commands());
                kernel.apply(killer.commands);
            }
            rc_wan("down", "1");
            kernel.apply(take_commands());
            // A leftover rule here would mean that the broken run had added something without
            // recording enough for the down to remove it.
            EXPECT_THAT(kernel.rules(), IsEmpty());
            // The broken run may have stopped while the switch read "0", so the down has to
            // restore the value from before that run, not the one it finds.
            EXPECT_EQ(root.get("/proc/sys/net/ipv4/ip_forward"), "1\n");
            rc_wan("up", "1");
            kernel.apply(take_commands());
            // The exact list also rules out duplicates, which the model would keep as separate
            // entries.
            EXPECT_THAT(kernel.rules(), ElementsAreArray(kRulesOfWan1));
            EXPECT_EQ(root.get("/proc/sys/net/ipv4/ip_forward"), "1\n");
        }
    }
}

}  // namespace
