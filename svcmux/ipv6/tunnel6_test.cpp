/*
 * Drives both tunnel modes on a simulated router and compares the exact command sequence, the undo
 * file and the console text. The router struct supplies a WAN on eth3 and a LAN bridge; a test
 * changes the interfaces as needed and then calls start, which parses the keys and hands the
 * result to start_6rd or start_6to4. The worked examples pair inputs with the addresses they must
 * give, while the refusal tables check that a start returning -1 has run and written nothing. The
 * last table goes through the rc action, where the mode decides whether IPv6 is restarted or
 * stopped.
 */
#include "svcmux/ipv6/tunnel6.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/ipv6/ipv6_testing.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;
using Commands = std::vector<std::string>;

// Its modified EUI-64 identifier is 0211:22ff:fe33:4455: the first byte turns from 00 to 02 and
// ff:fe goes into the middle. The expected LAN addresses end in it unless a case configures an
// identifier.
constexpr const char* kLanMac = "00:11:22:33:44:55";
// The first command must overwrite and the second append, or servers from an earlier WAN mode
// would stay in the file.
const Commands kResolvers = {"/bin/echo 2001:470:20::2 > /var/ip6dns",
                             "/bin/echo 2620:0:ccd::2 >> /var/ip6dns"};

Commands with_resolvers(Commands commands) {
    commands.insert(commands.end(), kResolvers.begin(), kResolvers.end());
    return commands;
}

// A router whose WAN 1 carries 192.0.2.1 on eth3 and whose LAN bridge has the MAC above.
struct router : platform::testing::device {
    // A test's own keys are set after these two defaults, so listing wan_ifname moves the WAN to
    // another interface while eth3 keeps its address.
    explicit router(const Keys& keys) : device{{"wan_ifname", "eth3"}, {"wan_l2_ifname", "eth3"}} {
        for (const auto& [key, value] : keys) set_cfg(key, value);
        interfaces.set_ipv4("eth3", "192.0.2.1", "255.255.255.0");
        interfaces.set("group1", {"192.168.1.1", "255.255.255.0", kLanMac, true});
    }
    int start(int (*operation)(const ip6_config&)) {
        // Parsed at the call and not in the constructor, so what a test changes in between takes
        // effect.
        ip6_config config;
        ip6_config_parser(&config);
        return operation(config);
    }
};

// ---- 6rd -------------------------------------------------------------------------------------------

Keys rd_keys(const char* prefix, const char* prefix_len, const char* mask_len, const char* relay) {
    return {{"ip6_mode", "6rd"},
            {"ip6_custom_6rd", "1"},
            {"ip6_custom_6rd_wan_ipaddr", prefix},
            {"ip6_custom_6rd_wan_plen", prefix_len},
            {"ip6_custom_6rd_ip4masklen", mask_len},
            {"ip6_custom_6rd_wan_BRipaddr", relay}};
}

Keys with(Keys keys, const Keys& more) {
    // The appended pairs are set last, so for a repeated key the value in more wins.
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

struct RdCase {
    const char* what;
    Keys keys;
    const char* wan;
    const char* lan_address;  // L/D
    const char* sixrd;        // the "tunnel 6rd" command's arguments after the 6rd prefix
    const char* tunnel_address;
    const char* relay;
};

class SixRd : public ::testing::TestWithParam<RdCase> {};

TEST_P(SixRd, AddressesAndCommands) {
    const RdCase& c = GetParam();
    router dev(c.keys);
    dev.interfaces.set_ipv4("eth3", c.wan, "255.255.255.0");
    EXPECT_EQ(dev.start(start_6rd), 0);
    // The comparison is ordered and exact, down to the blank after up: the tunnel must exist
    // before it gets its prefix and address, and must be up before the default route goes through
    // it.
    EXPECT_THAT(dev.runner.commands,
                ElementsAreArray(with_resolvers({
                    std::string("/sbin/ifconfig group1 add ") + c.lan_address,
                    std::string("/sbin/Ip tunnel add tun6rd mode sit local ") + c.wan + " ttl 255",
                    std::string("/sbin/Ip tunnel 6rd dev tun6rd 6rd-prefix ") + c.sixrd,
                    std::string("/sbin/Ip -6 addr add ") + c.tunnel_address + " dev tun6rd",
                    "/sbin/Ip link set dev tun6rd up ",
                    std::string("/sbin/Ip -6 route add ::/0 via ::") + c.relay + " dev tun6rd metric 1",
                })));
    EXPECT_EQ(dev.file("/tmp/ip6_stop_6rd"),
              std::string("/sbin/ifconfig group1 del ") + c.lan_address + "\n");
}

// P 32 and M 0 embed all 32 bits of the WAN address, so D is 64 and no subnet bits remain.
const Keys kExample = rd_keys("2001:db8::", "32", "0", "192.0.2.254");

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, SixRd,
    ::testing::Values(
        RdCase{"whole_ipv4_address", kExample, "192.0.2.1", "2001:db8:c000:201:211:22ff:fe33:4455/64",
               "2001:db8::/32", "2001:db8:c000:201::1/32", "192.0.2.254"},
        RdCase{"mask_8", rd_keys("2001:db8::", "32", "8", "10.0.0.1"), "10.1.2.3",
               "2001:db8:102:300:211:22ff:fe33:4455/56", "2001:db8::/32 6rd-relay_prefix 10.0.0.0/8",
               "2001:db8:102:300::1/32", "10.0.0.1"},
        RdCase{"ipv4_bits_across_a_byte_border", rd_keys("2001:db8::", "28", "8", "10.0.0.1"), "10.1.2.3",
               "2001:db8:1020:3000:211:22ff:fe33:4455/52", "2001:db8::/28 6rd-relay_prefix 10.0.0.0/8",
               "2001:db8:1020:3000::1/28", "10.0.0.1"},
        RdCase{"configured_identifier", with(kExample, {{"ip6_ifid_enable", "1"}, {"ip6_ifid", "0:0:0:1"}}),
               "192.0.2.1", "2001:db8:c000:201::1/64", "2001:db8::/32", "2001:db8:c000:201::1/32",
               "192.0.2.254"},
        RdCase{"mask_32_embeds_nothing", rd_keys("2001:db8::", "32", "32", "192.0.2.254"), "192.0.2.1",
               "2001:db8::211:22ff:fe33:4455/32", "2001:db8::/32 6rd-relay_prefix 192.0.2.254/32",
               "2001:db8::1/32", "192.0.2.254"},
        // The configured prefix's bits after P are kept and OR-ed with the WAN address.
        RdCase{"prefix_bits_after_p_kept", rd_keys("2001:db8:1::", "32", "0", "192.0.2.254"), "192.0.2.1",
               "2001:db8:c001:201:211:22ff:fe33:4455/64", "2001:db8:1::/32", "2001:db8:c001:201::1/32",
               "192.0.2.254"}),
    sys::testing::case_name());

struct TunnelRefusedCase {
    const char* what;
    Keys keys;
    bool wan_address;
    bool lan_mac;
    const char* console;
};

class SixRdRefused : public ::testing::TestWithParam<TunnelRefusedCase> {};

TEST_P(SixRdRefused, NothingRunsNothingWritten) {
    const TunnelRefusedCase& c = GetParam();
    router dev(c.keys);
    if (!c.wan_address) dev.interfaces.remove("eth3");
    // Setting the IPv4 address alone leaves the bridge without a hardware address, so this takes
    // the MAC away and keeps the address.
    if (!c.lan_mac) dev.interfaces.set_ipv4("group1", "192.168.1.1", "255.255.255.0");
    EXPECT_EQ(dev.start(start_6rd), -1);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    EXPECT_FALSE(dev.exists("/tmp/ip6_stop_6rd"));
    EXPECT_THAT(dev.console.take(), HasSubstr(c.console));
}

// A missing LAN hardware address refuses 6rd even with an identifier configured, where 6to4 would
// start. P 120 with M 8 would need 120 + 24 = 144 bits, more than an address has, and a mask of 33
// exceeds the 32 bits of an IPv4 address.
INSTANTIATE_TEST_SUITE_P(
    Cases, SixRdRefused,
    ::testing::Values(
        TunnelRefusedCase{"no_wan_address", kExample, false, true, "no wan ip address"},
        TunnelRefusedCase{"no_lan_mac", kExample, true, false, "failed to get group1's hardware address."},
        TunnelRefusedCase{"no_lan_mac_with_configured_identifier",
                          with(kExample, {{"ip6_ifid_enable", "1"}, {"ip6_ifid", "0:0:0:1"}}), true, false,
                          "failed to get group1's hardware address."},
        TunnelRefusedCase{"no_relay", rd_keys("2001:db8::", "32", "0", ""), true, true,
                          "no usable 6rd border relay"},
        TunnelRefusedCase{"relay_that_did_not_parse", rd_keys("2001:db8::", "32", "0", "192.0.2.x"), true,
                          true, "no usable 6rd border relay"},
        TunnelRefusedCase{"mask_over_32", rd_keys("2001:db8::", "32", "33", "192.0.2.254"), true, true,
                          "refused"},
        TunnelRefusedCase{"prefix_and_address_over_128", rd_keys("2001:db8::", "120", "8", "192.0.2.254"),
                          true, true, "refused"}),
    sys::testing::case_name());

// Over PPPoE the WAN's IPv4 address is on ppp1 (the key), not on the Ethernet device the record names:
// the tunnel starts from the key's interface, as the announced prefix does.
TEST(SixRdWan, AddressOfTheKeysInterface) {
    router dev(with(kExample, {{"wan_ifname", "ppp1"}, {"wan_l2_ifname", "eth3"}}));
    // A different address on the Ethernet device, so that reading the wrong interface would show
    // in the command.
    dev.interfaces.set_ipv4("eth3", "10.9.9.9", "255.255.255.0");
    dev.interfaces.set_ipv4("ppp1", "192.0.2.1", "255.255.255.255");
    EXPECT_EQ(dev.start(start_6rd), 0);
    ASSERT_GE(dev.runner.commands.size(), 2u);
    EXPECT_EQ(dev.runner.commands[1], "/sbin/Ip tunnel add tun6rd mode sit local 192.0.2.1 ttl 255");
}

TEST(SixRdWan, NoAddressOnTheKeysInterface) {
    router dev(with(kExample, {{"wan_ifname", "ppp1"}}));
    EXPECT_EQ(dev.start(start_6rd), -1);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

const Commands kStop6rd = {"/sbin/Ip -6 route flush dev tun6rd", "/sbin/Ip link set dev tun6rd down",
                           "/sbin/Ip tunnel del tun6rd"};

// No undo file exists here, so no /bin/sh command comes before the three removals.
TEST(SixRdStop, WithoutAStartRemovesTheTunnel) {
    platform::testing::device dev;
    EXPECT_EQ(stop_6rd(), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(kStop6rd));
}

TEST(SixRdStop, RunsAndRemovesTheUndoFileOfTheStart) {
    router dev(kExample);
    dev.start(start_6rd);
    struct stat st {};
    ASSERT_EQ(sys::stat("/tmp/ip6_stop_6rd", &st), 0);
    // Owner only: stop_6rd hands this file to /bin/sh, so whoever can write to it decides what
    // runs.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Drops the commands of the start so that the comparison below covers the stop alone.
    dev.runner.commands.clear();
    EXPECT_EQ(stop_6rd(), 0);
    Commands expected = {"/bin/sh /tmp/ip6_stop_6rd"};
    expected.insert(expected.end(), kStop6rd.begin(), kStop6rd.end());
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(expected));
    EXPECT_FALSE(dev.exists("/tmp/ip6_stop_6rd"));
}

// ---- 6to4 ------------------------------------------------------------------------------------------

Commands sixto4_commands(const std::string& lan, const std::string& lan_ipv4, const std::string& relay) {
    return with_resolvers({"/sbin/ifconfig group1 add " + lan,
                           "/sbin/ip tunnel add tun6to4 mode sit ttl 255 remote any local 192.0.2.1",
                           "/sbin/ip tunnel 6rd dev tun6to4 6rd-prefix 2002::/16",
                           "/sbin/ip link set dev tun6to4 up ",
                           "/sbin/ip -6 addr add 2002:C000:0201::1/48 dev tun6to4",
                           "/sbin/ip -6 addr add ::127.0.0.1/96 dev tun6to4",
                           "/sbin/ip -6 addr add ::" + lan_ipv4 + "/96 dev tun6to4",
                           "/sbin/ip -6 route add 2000::/3 via ::" + relay + " dev tun6to4 metric 1"});
}

struct SixToFourCase {
    const char* what;
    Keys keys;
    // At most one of these two flags can be false in a case, since taking the MAC away sets the
    // bridge's IPv4 address again.
    bool lan_bridge_address;
    bool lan_mac;
    const char* lan;
    const char* lan_ipv4;
    const char* relay;
};

class SixToFour : public ::testing::TestWithParam<SixToFourCase> {};

TEST_P(SixToFour, AddressesAndCommands) {
    const SixToFourCase& c = GetParam();
    router dev(with({{"ip6_mode", "6to4"}}, c.keys));
    if (!c.lan_bridge_address) dev.interfaces.set("group1", {std::nullopt, std::nullopt, kLanMac, true});
    if (!c.lan_mac) dev.interfaces.set_ipv4("group1", "192.168.1.1", "255.255.255.0");
    EXPECT_EQ(dev.start(start_6to4), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(sixto4_commands(c.lan, c.lan_ipv4, c.relay)));
    EXPECT_EQ(dev.file("/tmp/ip6_stop_6to4"), std::string("/sbin/ifconfig group1 del ") + c.lan + "\n");
}

constexpr const char* kEui64Lan = "2002:C000:0201:E472:0211:22FF:FE33:4455/64";

// The LAN's IPv4 address comes from the bridge if it has one, else from lan_ipaddr. When neither
// gives a valid address the start still succeeds and the command holds ::/96, as the last two
// cases expect. A configured identifier replaces the last four groups, so that case needs no
// hardware address.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, SixToFour,
    ::testing::Values(
        SixToFourCase{"eui64_default_relay", {}, true, true, kEui64Lan, "192.168.1.1", "192.88.99.1"},
        SixToFourCase{"configured_identifier_needs_no_mac",
                      {{"ip6_ifid_enable", "1"}, {"ip6_ifid", "0:0:0:1"}},
                      true,
                      false,
                      "2002:C000:0201:E472:0000:0000:0000:0001/64",
                      "192.168.1.1",
                      "192.88.99.1"},
        SixToFourCase{"custom_relay",
                      {{"ip6_custom_6to4router", "1"}, {"ip6_6to4router", "198.51.100.7"}},
                      true,
                      true,
                      kEui64Lan,
                      "192.168.1.1",
                      "198.51.100.7"},
        SixToFourCase{"configured_lan_address",
                      {{"lan_ipaddr", "192.168.7.1"}},
                      false,
                      true,
                      kEui64Lan,
                      "192.168.7.1",
                      "192.88.99.1"},
        SixToFourCase{"no_lan_ipv4", {}, false, true, kEui64Lan, "", "192.88.99.1"},
        SixToFourCase{"hostile_lan_address_left_out",
                      {{"lan_ipaddr", "1.2.3.4;reboot"}},
                      false,
                      true,
                      kEui64Lan,
                      "",
                      "192.88.99.1"}),
    sys::testing::case_name());

struct SixToFourRefusedCase {
    const char* what;
    Keys keys;
    bool wan_address;
    const char* console;
};

class SixToFourRefused : public ::testing::TestWithParam<SixToFourRefusedCase> {};

TEST_P(SixToFourRefused, NothingRunsNothingWritten) {
    const SixToFourRefusedCase& c = GetParam();
    router dev(with({{"ip6_mode", "6to4"}}, c.keys));
    if (!c.wan_address) dev.interfaces.remove("eth3");
    EXPECT_EQ(dev.start(start_6to4), -1);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    EXPECT_FALSE(dev.exists("/tmp/ip6_stop_6to4"));
    EXPECT_THAT(dev.console.take(), HasSubstr(c.console));
}

// With the custom relay switched on, an empty value is an error and does not bring back
// 192.88.99.1. A relay followed by more text is refused as a whole, so no part of it reaches a
// command. In the last case eth3 has an address, but the key names ppp1, which has none.
INSTANTIATE_TEST_SUITE_P(
    Cases, SixToFourRefused,
    ::testing::Values(
        SixToFourRefusedCase{
            "empty_custom_relay", {{"ip6_custom_6to4router", "1"}}, true, "invalid relay_router <>"},
        SixToFourRefusedCase{"hostile_custom_relay",
                             {{"ip6_custom_6to4router", "1"}, {"ip6_6to4router", "1.2.3.4;reboot"}},
                             true,
                             "invalid relay_router <1.2.3.4;reboot>"},
        SixToFourRefusedCase{"no_wan_address", {}, false, "invalid wan_ipaddr <null>"},
        SixToFourRefusedCase{"no_wan_address_on_the_keys_interface",
                             {{"wan_ifname", "ppp1"}},
                             true,
                             "invalid wan_ipaddr <null>"}),
    sys::testing::case_name());

// Kept apart because the refusal table has no column for the MAC. With no identifier configured,
// the hardware address is the sole source of one.
TEST(SixToFourRefusedMac, NoHardwareAddressWithoutAConfiguredIdentifier) {
    router dev(Keys{{"ip6_mode", "6to4"}});
    dev.interfaces.set_ipv4("group1", "192.168.1.1", "255.255.255.0");
    EXPECT_EQ(dev.start(start_6to4), -1);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    EXPECT_THAT(dev.console.take(), HasSubstr("failed to get group1's hardware address."));
}

TEST(SixToFourStop, RunsTheUndoFileThenRemovesTheTunnel) {
    router dev(Keys{{"ip6_mode", "6to4"}});
    dev.start(start_6to4);
    dev.runner.commands.clear();
    EXPECT_EQ(stop_6to4(), 0);
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/bin/sh /tmp/ip6_stop_6to4", "/sbin/ip -6 route flush dev tun6to4",
                            "/sbin/ip link set dev tun6to4 down", "/sbin/ip tunnel del tun6to4"));
    EXPECT_FALSE(dev.exists("/tmp/ip6_stop_6to4"));
}

struct HookCase {
    const char* what;
    const char* mode;
    // The word after the action name 6to4; that name stays the same when the mode is 6rd.
    const char* word;
    Commands commands;
};

class SixToFourAction : public ::testing::TestWithParam<HookCase> {};

TEST_P(SixToFourAction, OnlyTheTunnelModesRestartIpv6) {
    platform::testing::device dev{{"ip6_mode", GetParam().mode}};
    EXPECT_EQ(ipv6::testing::rc_ipv6({"6to4", GetParam().word}), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(GetParam().commands));
}

// Both modes that begin with 6 count as tunnel modes, while dhcp runs nothing and still returns 0.
// The word restart is a stop followed by a start, and the start itself runs ipv6 restart, hence
// two commands.
INSTANTIATE_TEST_SUITE_P(
    Cases, SixToFourAction,
    ::testing::Values(HookCase{"start_6to4", "6to4", "start", {"/bin/rc ipv6 restart"}},
                      HookCase{"start_6rd", "6rd", "start", {"/bin/rc ipv6 restart"}},
                      HookCase{"stop_6to4", "6to4", "stop", {"/bin/rc ipv6 stop"}},
                      HookCase{
                          "restart_6rd", "6rd", "restart", {"/bin/rc ipv6 stop", "/bin/rc ipv6 restart"}},
                      HookCase{"start_dhcp", "dhcp", "start", {}}, HookCase{"stop_dhcp", "dhcp", "stop", {}}),
    sys::testing::case_name());

}  // namespace
