/*
 * Runs the proxy's configuration code on a simulated router and compares the written
 * /etc/totd.conf, the recorded commands and the console text with what each case expects. A test
 * first puts keys and files on the device, then parses the keys into an ip6_config, and calls
 * start_totd or totd_config last. The server table sets no LAN address and the name table offers
 * no servers, so each whole-file comparison sees one kind of line.
 */
#include "svcmux/ipv6/totd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/ipv6/ipv6_testing.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// A line in the format of /proc/net/if_inet6: the address without colons, interface index, prefix
// length 0x40 (64), scope 00 (global), flags and name. The digits read as
// fd00:64:1:1:211:22ff:fe33:4456, the address the redirect lines end in.
constexpr const char* kLanGlobal = "fd00006400010001021122fffe334456 05 40 00 80   group1\n";
const Lines kStart = {"/bin/killall -9 totd", "/usr/sbin/totd -6 -no4 -c /etc/totd.conf"};

// ip6dns tells two situations apart: a null pointer leaves /var/ip6dns absent, while "" creates it
// empty, which counts as a source without servers and still gives a start.
struct ServerCase {
    const char* what;
    Keys keys;
    const char* ip6dns;  // nullptr: no file
    Lines forwarders;
};

class TotdServers : public ::testing::TestWithParam<ServerCase> {};

TEST_P(TotdServers, AtMostTwoForwardersByTheFirstRuleThatApplies) {
    platform::testing::device dev{{"ip6_mode", "dhcp"}};
    for (const auto& [key, value] : GetParam().keys) dev.set_cfg(key, value);
    if (GetParam().ip6dns) dev.put("/var/ip6dns", GetParam().ip6dns);
    // Stands for an earlier daemon's pid file, so that the check after the start can show its
    // removal.
    dev.put("/var/run/totd.pid", "123\n");
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(start_totd(config), 0);
    Lines expected;
    for (const std::string& server : GetParam().forwarders)
        expected.push_back("forwarder " + server + " port 53");
    // With no /proc/net/if_inet6 put on this device there is no address to redirect names to, so
    // the file must hold the forwarder lines and nothing else.
    EXPECT_THAT(dev.file_lines("/etc/totd.conf"), ElementsAreArray(expected));
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(kStart));
    EXPECT_FALSE(dev.exists("/var/run/totd.pid"));
    EXPECT_THAT(dev.console.take(),
                HasSubstr("total get " + std::to_string(expected.size()) + " ipv6 dns\n"));
}

// The rules are tried in the order static, fixed, ISP file, and the first that applies decides
// even when it yields nothing: fixed servers switched on but left empty give no forwarder although
// the file offers fd00::8. The word ::1 with its line end has 4 characters and is passed over.
// FD00:0:0::A comes out as fd00::a because addresses are rewritten in compressed form.
INSTANTIATE_TEST_SUITE_P(
    Table, TotdServers,
    ::testing::Values(
        ServerCase{"static_one_server",
                   {{"ip6_mode", "static"}, {"ip6_fix_dns1", "2001:db8::53"}},
                   nullptr,
                   {"2001:db8::53"}},
        ServerCase{"static_before_fixed_and_isp",
                   {{"ip6_mode", "static"},
                    {"ip6_fix_dns2", "fd00::2"},
                    {"ip6_wan_use_fixed_dns", "1"},
                    {"ip6_wan_use_fixed_dns_server1", "fd00::9"}},
                   "fd00::8\n",
                   {"fd00::2"}},
        ServerCase{"fixed_before_isp",
                   {{"ip6_wan_use_fixed_dns", "1"},
                    {"ip6_wan_use_fixed_dns_server1", "fd00::9"},
                    {"ip6_wan_use_fixed_dns_server2", "FD00:0:0::A"}},
                   "fd00::8\n",
                   {"fd00::9", "fd00::a"}},
        ServerCase{"fixed_both_empty_still_restarts", {{"ip6_wan_use_fixed_dns", "1"}}, "fd00::8\n", {}},
        ServerCase{"fixed_with_a_command_refused",
                   {{"ip6_wan_use_fixed_dns", "1"}, {"ip6_wan_use_fixed_dns_server1", "fd00::9;reboot"}},
                   nullptr,
                   {}},
        ServerCase{
            "isp_6to4_file", {}, "2001:470:20::2\n2620:0:ccd::2\n", {"2001:470:20::2", "2620:0:ccd::2"}},
        ServerCase{"isp_three_lines_first_two", {}, "fd00::1\nfd00::2\nfd00::3\n", {"fd00::1", "fd00::2"}},
        ServerCase{
            "isp_two_on_one_line", {}, "2001:db8::53 2001:db8::54\n", {"2001:db8::53", "2001:db8::54"}},
        ServerCase{"isp_short_word_with_line_end_not_taken", {}, "fd00::1 ::1\n", {"fd00::1"}},
        ServerCase{"isp_last_line_without_line_end", {}, "fd00::1\nfd00::22", {"fd00::1", "fd00::22"}},
        ServerCase{
            "isp_word_not_an_address_skipped", {}, "fd00::1;reboot\nnameserver fd00::2\n", {"fd00::2"}},
        ServerCase{"isp_empty_file", {}, "", {}}),
    sys::testing::case_name());

TEST(Totd, RedirectsTheRouterNamesToTheLanGlobalAddress) {
    platform::testing::device dev{{"ip6_mode", "dhcp"}, {"storage_machine_name", "nas"}};
    dev.put("/var/ip6dns", "fd00:64::1\n");
    // The link-local line stands first, so the lookup has to pass over it and not take the LAN's
    // first address.
    dev.put("/proc/net/if_inet6", std::string(ipv6::testing::kLanLinkLocal) + kLanGlobal);
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(totd_config(config), 0);
    EXPECT_THAT(dev.file_lines("/etc/totd.conf"),
                ElementsAreArray(ipv6::testing::golden(
                    "totd_lan.conf",
                    {{"dns", "fd00:64::1"}, {"lan", "fd00:64:1:1:211:22ff:fe33:4456"}, {"share", "nas"}})));
}

struct NameCase {
    const char* what;
    Keys keys;
    Lines names;
};

class TotdNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(TotdNames, OnlyHostNamesAreRedirected) {
    platform::testing::device dev{{"ip6_mode", "dhcp"}};
    for (const auto& [key, value] : GetParam().keys) dev.set_cfg(key, value);
    // Present but empty: with no file and no configured servers totd_config would return -1 and
    // write nothing.
    dev.put("/var/ip6dns", "");
    dev.put("/proc/net/if_inet6", kLanGlobal);
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(totd_config(config), 0);
    Lines expected;
    for (const std::string& name : GetParam().names)
        expected.push_back("dnshj " + name + " fd00:64:1:1:211:22ff:fe33:4456");
    EXPECT_THAT(dev.file_lines("/etc/totd.conf"), ElementsAreArray(expected));
}

// A bad value removes each name built from it. In the last case the line break spoils the first
// domain and with it three names, and the blank in the share's name takes out the share under the
// second domain too, leaving two of six. With no keys set, the default domains give four names.
INSTANTIATE_TEST_SUITE_P(Table, TotdNames,
                         ::testing::Values(NameCase{"settings_of_their_own",
                                                    {{"local_web_domain", "router.home"},
                                                     {"local_web_domain2", "box.lan"},
                                                     {"storage_machine_name", "usb"}},
                                                    {"www.router.home", "router.home", "www.box.lan",
                                                     "box.lan", "usb.box.lan", "usb.router.home"}},
                                           NameCase{"share_without_a_name_left_out",
                                                    {},
                                                    {"www.myquorvel.com", "myquorvel.com",
                                                     "www.myquorvel.net", "myquorvel.net"}},
                                           NameCase{"a_line_break_would_add_a_forwarder",
                                                    {{"local_web_domain", "a.home\nforwarder 203.0.113.9"},
                                                     {"storage_machine_name", "nas x"}},
                                                    {"www.myquorvel.net", "myquorvel.net"}}),
                         sys::testing::case_name());

TEST(Totd, NoGlobalAddressNoRedirects) {
    platform::testing::device dev{{"ip6_mode", "dhcp"}, {"storage_machine_name", "nas"}};
    dev.put("/var/ip6dns", "fd00::1\n");
    // With just a link-local address the redirects are left out, but the forwarder is still
    // written and the call succeeds.
    dev.put("/proc/net/if_inet6", ipv6::testing::kLanLinkLocal);
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(totd_config(config), 0);
    EXPECT_THAT(dev.file_lines("/etc/totd.conf"), ElementsAre("forwarder fd00::1 port 53"));
}

// Having no source at all differs from having an empty file. totd_config fails without changing
// the old configuration, and start_totd returns before the kill, so the daemon keeps running with
// the settings it has.
TEST(Totd, NoServerSourceLeavesTheRunningProxyAlone) {
    platform::testing::device dev{{"ip6_mode", "dhcp"}};
    dev.put("/etc/totd.conf", "forwarder fd00::1 port 53\n");
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(start_totd(config), -1);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    EXPECT_EQ(dev.file("/etc/totd.conf"), "forwarder fd00::1 port 53\n");
    const std::string console = dev.console.take();
    EXPECT_THAT(console, HasSubstr("can't open /var/ip6dns\n"));
    EXPECT_THAT(console, HasSubstr("totd_config fail\n"));
    EXPECT_THAT(console, Not(HasSubstr("total get")));
}

TEST(Totd, StopKillsTheProxy) {
    platform::testing::device dev;
    EXPECT_EQ(stop_totd(), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAre("/bin/killall -9 totd"));
}

struct StripCase {
    const char* what;
    const char* text;
    std::string line;
};

class TotdStripLine : public ::testing::TestWithParam<StripCase> {};

TEST_P(TotdStripLine, UpToTheFirstLineEndAtMost99) {
    EXPECT_EQ(totd_strip_line(GetParam().text), GetParam().line);
}

// At namespace scope because the table keeps a bare pointer into it until the tests run; its 150
// characters go past the limit of 99.
const std::string kLong(150, 'a');

INSTANTIATE_TEST_SUITE_P(Table, TotdStripLine,
                         ::testing::Values(StripCase{"line_end", "fd00::1\nrest", "fd00::1"},
                                           StripCase{"no_line_end", "fd00::1", "fd00::1"},
                                           StripCase{"empty", "", ""}, StripCase{"null", nullptr, ""},
                                           StripCase{"long", kLong.c_str(), std::string(99, 'a')}),
                         sys::testing::case_name());

TEST(Totd, StripLineOverwritesItsBuffer) {
    const char* first = totd_strip_line("fd00::1\n");
    const char* second = totd_strip_line("fd00::2\n");
    // Char pointers are compared by address here: both calls return the same buffer, so the first
    // result now reads as the second text. A caller that still needs a line after the next call
    // has to copy it.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "fd00::2");
}

}  // namespace
