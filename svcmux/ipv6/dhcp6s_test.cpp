/*
 * Checks the LAN server's start in two groups on a simulated device: modes in which the server
 * must run, compared by the exact configuration file, and modes in which it must not, compared by
 * result, console text and commands. Each case supplies settings as key and value pairs, which are
 * stored before the configuration is parsed.
 */
#include "svcmux/ipv6/dhcp6s.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/ipv6/ipv6_testing.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// The lines that open the file in every served case: the LAN's link-local address as DNS server,
// then the one valid address from each server list.
const Lines kOptions = {"option domain-name-servers fe80::211:22ff:fe33:4456;",
                        "option sip-server-address fd00::5;", "option ntp-servers fd00::123;"};

// A null prefix_file leaves /var/ip6prefix out, as before any delegation; pool_lines are expected
// right after the options.
struct ServerCase {
    const char* what;
    Keys keys;
    const char* prefix_file;
    Lines pool_lines;
};

class Dhcp6s : public ::testing::TestWithParam<ServerCase> {};

TEST_P(Dhcp6s, OptionsAndThePoolOfTheStatefulLan) {
    // The LAN is stateful by default here; a case can override that because its keys are set
    // afterwards.
    platform::testing::device dev{{"wan_ifname", "eth3"}, {"ip6_lan_mode", "1"}};
    for (const auto& [key, value] : GetParam().keys) dev.set_cfg(key, value);
    dev.interfaces.set_ipv4("eth3", "203.0.113.5", "255.255.255.0");
    dev.put("/proc/net/if_inet6", ipv6::testing::kLanLinkLocal);
    // Both lists mix one usable line with one that must be skipped: a word that is no address
    // here, and an address followed by a command below.
    dev.put("/var/ip6sip", "not-an-address\nfd00::5 extra\n");
    dev.put("/var/ip6ntp", "fd00::123\nfd00::;reboot\n");
    if (GetParam().prefix_file) dev.put("/var/ip6prefix", GetParam().prefix_file);
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(start_dhcp6s(config), 0);
    Lines expected = kOptions;
    expected.insert(expected.end(), GetParam().pool_lines.begin(), GetParam().pool_lines.end());
    EXPECT_THAT(dev.file_lines("/etc/dhcp6s.conf"), ElementsAreArray(expected));
    // Only the last command is compared; the kill of the old server comes earlier.
    EXPECT_EQ(dev.runner.commands.back(), "/usr/sbin/dhcp6s -c /etc/dhcp6s.conf group1");
    EXPECT_EQ(dev.file("/tmp/lanport/calls"), "reset_lan_switch\n");
}

// The block expected for a pool, with the prefix given as address and length, such as
// "2001:db8:1::/64".
Lines pool(const std::string& prefix) {
    return {"interface group1 {", "\tallow rapid-commit;", "\taddress-pool pool1 3600;", "};",
            "pool pool1 { prefix " + prefix + " infinity; };"};
}

// The /48 delegation must be served as a /64, and the 6to4 pool follows from eth3's address
// 203.0.113.5. The stateless WAN without a prefix file still gets its server, with options only.
INSTANTIATE_TEST_SUITE_P(
    Cases, Dhcp6s,
    ::testing::Values(
        ServerCase{
            "stateless_lan_options_only", {{"ip6_mode", "dhcp"}, {"ip6_lan_mode", "2"}}, "fd00:1::/64", {}},
        ServerCase{"slash48_pool_as_64", {{"ip6_mode", "dhcp"}}, "2001:db8:1::/48", pool("2001:db8:1::/64")},
        ServerCase{"sixtofour_pool", {{"ip6_mode", "6to4"}}, nullptr, pool("2002:CB00:7105:E472::/64")},
        ServerCase{"stateless_wan_before_a_prefix", {{"ip6_mode", "stateless"}}, nullptr, {}},
        ServerCase{
            "static_pool",
            {{"ip6_mode", "static"}, {"ip6_fix_lan_ipaddr", "2001:db8:5:6::1"}, {"ip6_fix_lan_plen", "64"}},
            nullptr,
            pool("2001:db8:5:6::/64")}),
    sys::testing::case_name());

struct HeldCase {
    const char* what;
    Keys keys;
    int result;
    const char* console;
};

class Dhcp6sHeld : public ::testing::TestWithParam<HeldCase> {};

// The kill of the old server must be the only command, which rules out both a launch and a switch
// reset by command.
TEST_P(Dhcp6sHeld, NoDaemon) {
    platform::testing::device dev;
    for (const auto& [key, value] : GetParam().keys) dev.set_cfg(key, value);
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(start_dhcp6s(config), GetParam().result);
    EXPECT_THAT(dev.runner.commands, ElementsAre("/usr/bin/killall -9 dhcp6s"));
    EXPECT_THAT(dev.console.take(), HasSubstr(GetParam().console));
}

// Bridge mode is the one case that returns 0. The disabled mode gets as far as the pool choice
// because its LAN is stateful. The last case has no link-local address, no server files and a
// stateless LAN, so the rendered text is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, Dhcp6sHeld,
    ::testing::Values(
        HeldCase{"pppoe_before_a_prefix", {{"ip6_mode", "pppoe"}}, -1, "ipv6 wan isn't up, get pd fail"},
        HeldCase{"auto_without_detection", {{"ip6_mode", "auto"}}, -1, "unknown auto wan_mode"},
        HeldCase{"bridge", {{"ip6_mode", "bridge"}}, 0, "bridge mode does not support dhcp6s."},
        HeldCase{
            "stateful_disabled", {{"ip6_mode", "disabled"}, {"ip6_lan_mode", "1"}}, -1, "unknown wan_mode 0"},
        HeldCase{"nothing_to_serve_without_the_lan_link_local",
                 {{"ip6_mode", "static"}, {"ip6_lan_mode", "2"}},
                 -1,
                 "dhcp6s.conf has nothing to serve, dhcp6s not started."}),
    sys::testing::case_name());

}  // namespace
