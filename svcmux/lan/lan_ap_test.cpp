/*
 * Runs the ap_up and ap_down actions through rc_lan on a simulated device and checks what they
 * leave behind: the commands issued, the resolver file, the runtime values and the console text.
 * The fixture's constructor prepares WAN 1 with upstream data, and a test changes configuration or
 * that data before the event, because the event reads both when it runs. A parameterised suite
 * reuses the fixture to check which source the DNS servers come from. Tests of ap_down that follow
 * an ap_up clear the recorded commands in between.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"
#include "svcmux/lan/lan.h"
#include "svcmux/lan/lan_testing.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Commands = std::vector<std::string>;
using lan::testing::rc_lan;

namespace {

// An access point whose group 1 (WAN 1) learnt 192.168.0.20/24 behind 192.168.0.1 from upstream.
class AccessPointEvents : public ::testing::Test, public platform::testing::device {
  protected:
    // Access point mode is on from the start, so a case that needs it off has to set wifi_ap_mode
    // to "0" itself.
    AccessPointEvents()
        : device{{"groupn", "1"}, {"wan_num", "1"}, {"wan_group", "1"}, {"wifi_ap_mode", "1"}} {
        // The second number is the uptime in seconds: ap_up stores it as "777" in uptime_, so the
        // two must change together.
        clock.set(1700000000, 777);
        put("/tmp/w/info_1",
            "route 192.168.0.1\ndns 192.168.0.53\ndns 192.168.0.54\nip 192.168.0.20\n"
            "subnet 255.255.255.0\n");
        // This server is in no expected result, so comparing the whole file also proves that old
        // content is replaced and not appended to.
        put("/etc/resolv.conf", "nameserver 192.0.2.99\n");
    }
};

TEST_F(AccessPointEvents, UpTakesTheUpstreamAddressRoutesAndServers) {
    EXPECT_EQ(rc_lan({"ap_up", "1"}), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(sys::testing::golden_lines(
                                     "svcmux/lan/testdata/ap_up_wan1.txt", {{"ip", "192.168.0.20"},
                                                                            {"net", "192.168.0.0"},
                                                                            {"mask", "255.255.255.0"},
                                                                            {"gateway", "192.168.0.1"}})));
    EXPECT_EQ(file("/etc/resolv.conf"), "nameserver 192.168.0.53\nnameserver 192.168.0.54\n");
    // These are the same records an ordinary start keeps of the address and mask in use.
    EXPECT_EQ(rt("lan", "lan_ip_old_", 1), "192.168.0.20");
    EXPECT_EQ(rt("lan", "lan_netmask_old_", 1), "255.255.255.0");
    EXPECT_EQ(rt("wan", "uptime_", 1), "777");
    EXPECT_THAT(console.take(), HasSubstr("ip:192.168.0.20, mask:255.255.255.0\n"));
}

TEST_F(AccessPointEvents, UpWithoutAWanNumberDoesNothing) {
    // Without an argument ap_event passes WAN 0, for which no command is issued; the status is 0
    // because ap_event returns that for any event.
    EXPECT_EQ(rc_lan({"ap_up"}), 0);
    EXPECT_THAT(runner.commands, IsEmpty());
}

TEST_F(AccessPointEvents, UpWithoutAGatewayAddsNoDefaultRoute) {
    // The route key is present but has no value, while address and mask stay usable.
    put("/tmp/w/info_1", "route\nip 192.168.0.20\nsubnet 255.255.255.0\n");
    rc_lan({"ap_up", "1"});
    // The old default route is removed even when there is no new gateway to put in its place.
    EXPECT_THAT(runner.commands, Contains("/usr/sbin/ip route del to default"));
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("ip route add to default"))));
}

// Values of the upstream DHCP server never reach a command line or the resolver file unchecked.
TEST_F(AccessPointEvents, HostileUpstreamValuesAreRefused) {
    // Good and bad values are mixed on purpose: refusal works value by value, so the second dns
    // line survives while the first is dropped.
    put("/tmp/w/info_1",
        "route 192.168.0.1;reboot\ndns 1.1.1.1;reboot\ndns 192.168.0.54\nip 192.168.0.20&reboot\n"
        "subnet 255.255.255.0\n");
    rc_lan({"ap_up", "1"});
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("reboot"))));
    // The network would be derived from the address, so a refused address leaves no network to
    // route, although the mask is valid.
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("-net"))));
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("ip route add"))));
    // Contains compares the whole string, so the trailing blank counts: the value that would
    // follow it is empty.
    EXPECT_THAT(runner.commands, Contains("rc zNebra apworkaround_start "));
    EXPECT_EQ(file("/etc/resolv.conf"), "nameserver 192.168.0.54\n");
    EXPECT_EQ(rt("lan", "lan_ip_old_", 1), "");
    std::string out = console.take();
    EXPECT_THAT(out, HasSubstr("wan1: gateway \"192.168.0.1;reboot\" is not an IPv4 address, refused"));
    EXPECT_THAT(out, HasSubstr("wan1: address \"192.168.0.20&reboot\" is not an IPv4 address, refused"));
}

// The config pairs are laid over the fixture's configuration, and resolv is the complete expected
// text of the resolver file.
struct DnsCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> config;
    const char* resolv;
};

class AccessPointDns : public AccessPointEvents, public ::testing::WithParamInterface<DnsCase> {};

TEST_P(AccessPointDns, ServersByTheFirstRuleThatApplies) {
    // The values must be in place before the event, which picks the servers while it runs.
    for (const auto& [key, value] : GetParam().config) set_cfg(key, value);
    rc_lan({"ap_up", "1"});
    EXPECT_EQ(file("/etc/resolv.conf"), GetParam().resolv);
}

// The two modes spell their setting differently: "fixed" for an access point, "fix" for the client
// bridge. If neither rule applies, the learnt servers are used. A missing first server gives no
// empty nameserver line, as the second case shows.
INSTANTIATE_TEST_SUITE_P(
    Rules, AccessPointDns,
    ::testing::Values(
        DnsCase{"learnt", {}, "nameserver 192.168.0.53\nnameserver 192.168.0.54\n"},
        DnsCase{"fixed with only the second",
                {{"wifi_ap_dns_assign", "fixed"}, {"wifi_ap_dns2", "9.9.9.9"}},
                "nameserver 9.9.9.9\n"},
        DnsCase{"fixed outside access point mode is not used",
                {{"wifi_ap_mode", "0"}, {"wifi_ap_dns_assign", "fixed"}, {"wifi_ap_dns1", "9.9.9.9"}},
                "nameserver 192.168.0.53\nnameserver 192.168.0.54\n"},
        DnsCase{"ap client bridge fixed",
                {{"wifi_ap_mode", "0"},
                 {"lan_bridge_enable", "1"},
                 {"apcli_wan_dns_mode", "fix"},
                 {"apcli_wan_fixdns1", "8.8.8.8"},
                 {"apcli_wan_fixdns2", "8.8.4.4"}},
                "nameserver 8.8.8.8\nnameserver 8.8.4.4\n"},
        DnsCase{"ap client bridge is the whole text 1 only",
                {{"wifi_ap_mode", "0"},
                 {"lan_bridge_enable", "10"},
                 {"apcli_wan_dns_mode", "fix"},
                 {"apcli_wan_fixdns1", "8.8.8.8"}},
                "nameserver 192.168.0.53\nnameserver 192.168.0.54\n"}),
    sys::testing::case_name());

TEST_F(AccessPointEvents, DownForgetsTheUptimeAndTheDefaultRoute) {
    rc_lan({"ap_up", "1"});
    // Drops what ap_up issued, so that the exact list below holds the commands of ap_down alone.
    runner.commands.clear();
    EXPECT_EQ(rc_lan({"ap_down", "1"}), 0);
    EXPECT_THAT(
        runner.commands,
        ElementsAreArray({"rc zNebra apworkaround_stop", "/usr/sbin/ip route del to default 2>/dev/null",
                          "/usr/sbin/svcmux/rc_dnrd restart", "/usr/sbin/svcmux/rc_httpd restart",
                          "/usr/sbin/svcmux/rc_smb restart", "/usr/sbin/svcmux/rc_smb event ap_down"}));
    // The uptime is set to "0", not removed.
    EXPECT_EQ(rt("wan", "uptime_", 1), "0");
}

// As stated: a down is taken for any WAN, also one that never came up.
TEST_F(AccessPointEvents, DownOfAWanThatNeverCameUpStillZeroesItsUptime) {
    // The fixture configures one WAN and has upstream data for WAN 1 only, so nothing was prepared
    // for WAN 2.
    rc_lan({"ap_down", "2"});
    EXPECT_EQ(rt("wan", "uptime_", 2), "0");
    EXPECT_THAT(runner.commands, Contains("rc zNebra apworkaround_stop"));
}

}  // namespace
