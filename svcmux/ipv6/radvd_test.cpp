/*
 * Checks the radvd configuration and the commands around it on a simulated device. The
 * parameterised test sets store keys and files, parses the configuration as the program does, runs
 * start_radvd and compares the whole file with a golden one. Single tests cover a missing
 * link-local address, 6rd, bridge mode, the rc actions and stop. The last test gives the golden
 * files to a real radvd where there is one, so the expected texts are themselves checked against
 * the daemon's parser.
 */
#include "svcmux/ipv6/radvd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/ipv6/ipv6_testing.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;
using Keys = std::vector<std::pair<std::string, std::string>>;

// One start of radvd: the store keys and files it finds, then the file, return value and commands
// it must leave.
struct RadvdCase {
    const char* what;
    Keys keys;
    Files files;
    const char* golden;
    // Filled into the golden file, so that one file such as radvd_header.conf serves cases that
    // differ in the managed flag, default lifetime or MTU.
    sys::testing::golden_values values;
    int result;
    // False when only the first kill may run and no daemon is started.
    bool started;
};

// A current and a former prefix that differ, so the golden file shows which of them gets the zero
// lifetimes.
const Files kPrefixes = {{"/var/ip6prefix", "fd00:1:2:3::/64 pltime 3600 vltime 7200\n"},
                         {"/var/ip6prefix.old", "fd00:9:9:9::/64 pltime 3600 vltime 7200\n"}};
// The header values of a stateless LAN whose router offers itself as default; cases change single
// values through with().
const sys::testing::golden_values kStateless = {
    {"managed", "off"}, {"default_lifetime", "1800"}, {"mtu", "1500"}};

// Takes the map by value and returns the changed copy, so the shared kStateless keeps its values.
sys::testing::golden_values with(sys::testing::golden_values values, const std::string& name,
                                 const std::string& value) {
    values[name] = value;
    return values;
}

class Radvd : public ::testing::TestWithParam<RadvdCase> {};

TEST_P(Radvd, ConfigurationByModeAndLanMode) {
    platform::testing::device dev{{"wan_ifname", "eth3"}, {"ip6_lan_mode", "2"}};
    // The case's keys are set after the defaults and replace them: ip6_lan_mode "1" here turns the
    // stateless LAN into a stateful one.
    for (const auto& [key, value] : GetParam().keys) dev.set_cfg(key, value);
    // Gives the LAN interface a link-local address, without which the RDNSS block would be
    // missing.
    dev.put("/proc/net/if_inet6", ipv6::testing::kLanLinkLocal);
    for (const auto& [path, text] : GetParam().files) dev.put(path, text);
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(start_radvd(config), GetParam().result);
    // Compared for a failing start too: the disabled stateless case returns -1 and still leaves
    // the cut-short file.
    EXPECT_THAT(dev.file_lines("/etc/radvd.conf"),
                ElementsAreArray(ipv6::testing::golden(GetParam().golden, GetParam().values)));
    // The lists are exact and in order: one kill before the mode is looked at, one just before the
    // start. A start that is refused shows the first kill alone.
    if (GetParam().started)
        EXPECT_THAT(dev.runner.commands,
                    ElementsAreArray({"/usr/bin/killall -9 radvd", "/usr/bin/killall -9 radvd",
                                      "/usr/sbin/radvd -C /etc/radvd.conf &"}));
    else
        EXPECT_THAT(dev.runner.commands, ElementsAreArray({"/usr/bin/killall -9 radvd"}));
}

// Some cases work in pairs. Before its prefix arrives dhcp has a default lifetime of 0, while 6to4
// with the WAN down keeps 1800, as it waits for no delegated prefix. Disabled fails on a stateless
// LAN but starts on a stateful one, because prefix_blocks is asked only when lan_mode is 2. The
// two hostile cases expect the plain header: a refused interface name or prefix file counts as
// none at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, Radvd,
    ::testing::Values(
        RadvdCase{"dhcp_prefix_and_old_prefix",
                  {{"ip6_mode", "dhcp"}},
                  kPrefixes,
                  "radvd_dhcp.conf",
                  kStateless,
                  0,
                  true},
        RadvdCase{"stateful_route_only",
                  {{"ip6_mode", "dhcp"}, {"ip6_lan_mode", "1"}},
                  kPrefixes,
                  "radvd_stateful.conf",
                  with(kStateless, "managed", "on"),
                  0,
                  true},
        RadvdCase{"dhcp_before_the_prefix",
                  {{"ip6_mode", "dhcp"}},
                  {},
                  "radvd_header.conf",
                  with(kStateless, "default_lifetime", "0"),
                  0,
                  true},
        RadvdCase{"infinity_and_slash56_as_64",
                  {{"ip6_mode", "stateless"}},
                  {{"/var/ip6prefix", "fd00:1:2::/56 pltime -1 vltime -1"}},
                  "radvd_infinity.conf",
                  kStateless,
                  0,
                  true},
        RadvdCase{"sixtofour_wan_down", {{"ip6_mode", "6to4"}}, {}, "radvd_header.conf", kStateless, 0, true},
        RadvdCase{"sixtofour_wan_up",
                  {{"ip6_mode", "6to4"}},
                  {{"/tmp/wan_uptime", "100"}},
                  "radvd_6to4.conf",
                  kStateless,
                  0,
                  true},
        RadvdCase{"sixtofour_hostile_wan_name_neither_prefix_nor_route",
                  {{"ip6_mode", "6to4"}, {"wan_ifname", "eth3;\n}"}},
                  {{"/tmp/wan_uptime", "100"}},
                  "radvd_header.conf",
                  kStateless,
                  0,
                  true},
        RadvdCase{"pppoe_mtu",
                  {{"ip6_mode", "pppoe"}, {"ip6_lan_mode", "1"}},
                  {},
                  "radvd_header.conf",
                  {{"managed", "on"}, {"default_lifetime", "0"}, {"mtu", "1492"}},
                  0,
                  true},
        RadvdCase{
            "static_prefix",
            {{"ip6_mode", "static"}, {"ip6_fix_lan_ipaddr", "2001:db8:5:6::1"}, {"ip6_fix_lan_plen", "64"}},
            {},
            "radvd_static.conf",
            kStateless,
            0,
            true},
        RadvdCase{
            "auto_without_detection", {{"ip6_mode", "auto"}}, {}, "radvd_header.conf", kStateless, 0, true},
        RadvdCase{"disabled_stateless_not_started",
                  {{"ip6_mode", "disabled"}},
                  {},
                  "radvd_cut_short.conf",
                  kStateless,
                  -1,
                  false},
        RadvdCase{"disabled_stateful_started",
                  {{"ip6_mode", "disabled"}, {"ip6_lan_mode", "1"}},
                  {},
                  "radvd_header.conf",
                  with(kStateless, "managed", "on"),
                  0,
                  true},
        RadvdCase{"hostile_prefix_file_is_no_prefix",
                  {{"ip6_mode", "dhcp"}},
                  {{"/var/ip6prefix", "fd00:: };\tAdvOnLink off/64 pltime 1"}},
                  "radvd_header.conf",
                  with(kStateless, "default_lifetime", "0"),
                  0,
                  true}),
    sys::testing::case_name());

// No /proc/net/if_inet6 is put on the device, so the RDNSS block must be absent. There is no
// prefix file either, hence the default lifetime of 0.
TEST(RadvdFile, NoRdnssWithoutTheLansLinkLocalAddress) {
    platform::testing::device dev{{"ip6_mode", "dhcp"}, {"ip6_lan_mode", "2"}};
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(start_radvd(config), 0);
    EXPECT_THAT(dev.file_lines("/etc/radvd.conf"),
                ElementsAreArray(ipv6::testing::golden("radvd_no_linklocal.conf",
                                                       with(kStateless, "default_lifetime", "0"))));
}

// The 6rd prefix holds the WAN address already: radvd would put it over the first 48 bits again and
// announce a 2002: prefix that no tunnel serves.
TEST(RadvdFile, SixRdPrefixWithoutTheSixToFourBase) {
    platform::testing::device dev{{"ip6_mode", "6rd"},
                                  {"ip6_lan_mode", "2"},
                                  {"wan_ifname", "eth3"},
                                  {"ip6_custom_6rd", "1"},
                                  {"ip6_custom_6rd_wan_ipaddr", "2001:db8::"},
                                  {"ip6_custom_6rd_wan_plen", "32"},
                                  {"ip6_custom_6rd_ip4masklen", "0"},
                                  {"ip6_custom_6rd_wan_BRipaddr", "192.0.2.254"}};
    dev.interfaces.set_ipv4("eth3", "192.0.2.1", "255.255.255.0");
    // Without this file wan_up is false, and neither the 6rd prefix nor its route would be
    // written.
    dev.put("/tmp/wan_uptime", "100");
    dev.put("/proc/net/if_inet6", ipv6::testing::kLanLinkLocal);
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(start_radvd(config), 0);
    EXPECT_THAT(dev.file_lines("/etc/radvd.conf"),
                ElementsAreArray(ipv6::testing::golden("radvd_6rd.conf", kStateless)));
}

// The mode is auto and the detection result says bridge, so this also covers the step from
// configured to effective mode. start_radvd must return 0 before it reaches the file.
TEST(RadvdFile, BridgeModeWritesNothing) {
    platform::testing::device dev{{"ip6_mode", "auto"}};
    dev.put("/tmp/ipv6_wizard.out", "bridge\n");
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(start_radvd(config), 0);
    EXPECT_FALSE(dev.exists("/etc/radvd.conf"));
    EXPECT_THAT(dev.console.take(), HasSubstr("bridge mode does not need radvd."));
}

// The action stop rewrites and restarts radvd like start and restart.
TEST(RadvdAction, EveryWordRestartsTheDaemon) {
    for (const char* word : {"start", "stop", "restart"}) {
        // A new device for each word, so that a command recorded for an earlier word cannot
        // satisfy the check.
        platform::testing::device dev{{"ip6_mode", "dhcp"}};
        EXPECT_EQ(ipv6::testing::rc_ipv6({"radvd", word}), 0);
        EXPECT_THAT(dev.runner.commands, Contains("/usr/sbin/radvd -C /etc/radvd.conf &")) << word;
    }
}

// The content "x" does not matter, the file just has to exist. The exact command list also shows
// that stop uses killall without -9.
TEST(RadvdStop, KillsAndRemovesTheFile) {
    platform::testing::device dev;
    dev.put("/etc/radvd.conf", "x");
    EXPECT_EQ(stop_radvd(), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray({"/usr/bin/killall radvd"}));
    EXPECT_FALSE(dev.exists("/etc/radvd.conf"));
}

// Debian's radvd checks each complete variant, where it is installed (the lab's machines).
TEST(RadvdFile, EachVariantPassesTheDaemonsCheck) {
    if (access("/usr/sbin/radvd", X_OK) != 0) GTEST_SKIP() << "radvd is not installed";
    // radvd_cut_short.conf is not in the list, since its interface block is left open. The last
    // entry takes the managed flag "on" and MTU 1492, so that the daemon sees the PPPoE value as
    // well.
    const std::vector<std::pair<const char*, sys::testing::golden_values>> variants = {
        {"radvd_dhcp.conf", kStateless},
        {"radvd_stateful.conf", with(kStateless, "managed", "on")},
        {"radvd_infinity.conf", kStateless},
        {"radvd_header.conf", with(kStateless, "default_lifetime", "0")},
        {"radvd_6to4.conf", kStateless},
        {"radvd_6rd.conf", kStateless},
        {"radvd_static.conf", kStateless},
        {"radvd_no_linklocal.conf", {{"managed", "on"}, {"default_lifetime", "0"}, {"mtu", "1492"}}}};
    sys::testing::scoped_root root;
    for (const auto& [name, values] : variants) {
        std::string text;
        // golden() gives lines without their ends, so the newlines are put back.
        for (const std::string& line : ipv6::testing::golden(name, values)) text += line + "\n";
        root.put("/radvd.conf", text);
        // --configtest parses the file and exits without advertising anything; -m stderr sends the
        // complaints to where run.err picks them up. The first list element is the program's own
        // name.
        const sys::testing::program_run run = sys::testing::run_program(
            "/usr/sbin/radvd", {"radvd", "--configtest", "-m", "stderr", "-C", root.dir() + "/radvd.conf"});
        EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    }
}

}  // namespace
