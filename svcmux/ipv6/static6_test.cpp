/*
 * Checks the static IPv6 set-up on a simulated device that records commands instead of running
 * them. static_router holds a valid configuration, and each test replaces the keys it is about.
 * The tests compare the exact commands and undo file of a good start, show that a refused value
 * leaves neither, and run stop with and without an undo file.
 */
#include "svcmux/ipv6/static6.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// A device with a complete valid static configuration, so a test that changes one key fails or
// passes for that key alone.
struct static_router : platform::testing::device {
    explicit static_router(const Keys& keys)
        : device{{"ip6_mode", "static"},
                 {"wan_mode", "dhcpc"},
                 {"wan_l2_ifname", "eth3"},
                 {"ip6_fix_wan_ipaddr", "2001:db8::2"},
                 {"ip6_fix_wan_plen", "64"},
                 {"ip6_fix_gw_ipaddr", "2001:db8::1"},
                 {"ip6_fix_lan_ipaddr", "2001:db8:1::1"},
                 {"ip6_fix_lan_plen", "64"}} {
        // Runs after the defaults are in place, so a given key replaces its default.
        for (const auto& [key, value] : keys) set_cfg(key, value);
    }
    // Parses anew at each call, which takes in the keys as they are at that moment.
    int start() {
        ip6_config config;
        ip6_config_parser(&config);
        return start_static6(config);
    }
};

// Both lists are exact and ordered. The LAN interface group1 comes from the parsed configuration,
// not from a key set here, and the undo line for the route names the gateway without device or
// metric.
TEST(Static6, AddressesRouteAndUndoFile) {
    static_router dev(Keys{});
    EXPECT_EQ(dev.start(), 0);
    EXPECT_THAT(
        dev.runner.commands,
        ElementsAre("/sbin/ifconfig eth3 add 2001:db8::2/64", "/sbin/ifconfig group1 add 2001:db8:1::1/64",
                    "/sbin/ip -6 route add default via 2001:db8::1 dev eth3 metric 1"));
    EXPECT_THAT(
        dev.file_lines("/tmp/ip6_stop_static"),
        ElementsAre("/sbin/ifconfig eth3 del 2001:db8::2/64", "/sbin/ifconfig group1 del 2001:db8:1::1/64",
                    "/sbin/ip -6 route del default via 2001:db8::1"));
}

TEST(Static6, NothingOverPppoa) {
    for (const char* mode : {"pppoa", "ipoa"}) {
        // The other settings stay valid, so it is the IPv4 mode alone that stops the set-up.
        static_router dev(Keys{{"wan_mode", mode}});
        EXPECT_EQ(dev.start(), 0);
        EXPECT_THAT(dev.runner.commands, IsEmpty());
        EXPECT_THAT(dev.console.take(), HasSubstr(std::string("wrong ipv4 wan mode:") + mode));
    }
}

// One bad setting and a part of the console text that must report it.
struct StaticRefusedCase {
    const char* what;
    Keys keys;
    const char* console;
};

class Static6Refused : public ::testing::TestWithParam<StaticRefusedCase> {};

// Each value reaches a root command line and the undo file that root runs at the next stop.
TEST_P(Static6Refused, NothingRunsNoUndoFile) {
    static_router dev(GetParam().keys);
    EXPECT_EQ(dev.start(), -1);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    // A leftover undo file would be run by the next stop although nothing had been set up.
    EXPECT_FALSE(dev.exists("/tmp/ip6_stop_static"));
    EXPECT_THAT(dev.console.take(), HasSubstr(GetParam().console));
}

// The lengths 129 and -1 lie just outside the allowed 0 to 128. An empty gateway is refused,
// whereas an empty DNS server is allowed, as the next test shows. The console text is matched as a
// part, so some cases give just the setting's name.
INSTANTIATE_TEST_SUITE_P(
    Values, Static6Refused,
    ::testing::Values(
        StaticRefusedCase{"gateway_with_a_command",
                          {{"ip6_fix_gw_ipaddr", "fd00::1;reboot"}},
                          "fixed_gw_ipaddr <fd00::1;reboot> refused"},
        StaticRefusedCase{"empty_gateway", {{"ip6_fix_gw_ipaddr", ""}}, "fixed_gw_ipaddr <> refused"},
        StaticRefusedCase{
            "wan_address_with_a_word", {{"ip6_fix_wan_ipaddr", "2001:db8::2 -x"}}, "fixed_wan_ipaddr"},
        StaticRefusedCase{"lan_address_ipv4", {{"ip6_fix_lan_ipaddr", "192.168.1.1"}}, "fixed_lan_ipaddr"},
        StaticRefusedCase{"wan_length_129", {{"ip6_fix_wan_plen", "129"}}, "fixed_wan_plen 129 refused"},
        StaticRefusedCase{"lan_length_negative", {{"ip6_fix_lan_plen", "-1"}}, "fixed_lan_plen -1 refused"},
        StaticRefusedCase{
            "dns_server_not_ipv6", {{"ip6_fix_dns1", "8.8.8.8"}}, "fixed_dns1 <8.8.8.8> refused"},
        StaticRefusedCase{
            "second_dns_server_with_a_command", {{"ip6_fix_dns2", "fd00::53`reboot`"}}, "fixed_dns2"},
        StaticRefusedCase{
            "wan_interface_with_a_command", {{"wan_l2_ifname", "eth3;reboot"}}, "WAN interface"},
        StaticRefusedCase{
            "control_characters_shown_printable", {{"ip6_fix_gw_ipaddr", "fd00::1\n\33[2J"}}, "refused"}),
    sys::testing::case_name());

// Counterpart to the refused DNS cases: one valid server and one left empty must both pass.
TEST(Static6, FixedDnsServersMayBeEmptyOrIpv6) {
    static_router dev(Keys{{"ip6_fix_dns1", "2001:db8::53"}, {"ip6_fix_dns2", ""}});
    EXPECT_EQ(dev.start(), 0);
}

TEST(Static6Stop, RunsAndRemovesTheUndoFile) {
    static_router dev(Keys{});
    dev.start();
    // Drops the commands of the start, so that the list below holds those of stop alone.
    dev.runner.commands.clear();
    EXPECT_EQ(stop_static6(), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAre("/bin/sh /tmp/ip6_stop_static"));
    EXPECT_FALSE(dev.exists("/tmp/ip6_stop_static"));
}

// Stop may come without an earlier start; it then succeeds and runs no command.
TEST(Static6Stop, WithoutAnUndoFileDoesNothing) {
    platform::testing::device dev;
    EXPECT_EQ(stop_static6(), 0);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

}  // namespace
