/*
 * These tests run the configuration parser and the shared IPv6 helpers against a simulated device,
 * whose store keys, files, interfaces and console they set up and read back. Behaviour with many
 * inputs is driven by tables: a case struct, a parameterised fixture, one test body and an
 * instantiation listing the rows. The parser and helpers take no device argument, so a test that
 * needs keys, files or interfaces must create its device before the first call. Several tests
 * change the device halfway and call again, which shows that each call reads the current state.
 */
#include "svcmux/ipv6/ip6_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Needs a live device in the calling test. The status is checked with EXPECT because the ASSERT
// macros only work in functions returning void, and this one must hand the record back.
ip6_config parsed() {
    ip6_config config;
    EXPECT_EQ(ip6_config_parser(&config), 0);
    return config;
}

// The diagnostic flag is separate from the mode because IP6_DISABLED is the answer both for texts
// accepted silently and for texts reported as unknown.
struct ModeCase {
    const char* what;
    const char* ip6_mode;
    unsigned mode;
    bool diagnostic;
};

class Ip6Mode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(Ip6Mode, FirstCharactersPickTheMode) {
    platform::testing::device dev{{"ip6_mode", GetParam().ip6_mode}};
    EXPECT_EQ(parsed().wan_mode, GetParam().mode);
    const std::string console = dev.console.take();
    if (GetParam().diagnostic)
        EXPECT_THAT(console, HasSubstr("unknown ip6_mode"));
    else
        EXPECT_THAT(console, Not(HasSubstr("unknown ip6_mode")));
}

// A known first character is enough to avoid the message: "6xyz" and "stat" give the disabled mode
// silently, while "" and "xyz" give the same mode with it. "static" and "stateless" share their
// first four letters, so the parser has to look past them to tell the two apart.
INSTANTIATE_TEST_SUITE_P(Cases, Ip6Mode,
                         ::testing::Values(ModeCase{"disabled", "disabled", IP6_DISABLED, false},
                                           ModeCase{"dhcp", "dhcp", IP6_DHCP, false},
                                           ModeCase{"empty", "", IP6_DISABLED, true},
                                           ModeCase{"six_other", "6xyz", IP6_DISABLED, false},
                                           ModeCase{"stat_is_not_static", "stat", IP6_DISABLED, false},
                                           ModeCase{"static", "static", IP6_STATIC, false},
                                           ModeCase{"stateless", "stateless", IP6_STATELESS, false},
                                           ModeCase{"sixtofour", "6to4", IP6_6TO4, false},
                                           ModeCase{"sixrd", "6rd", IP6_6RD, false},
                                           ModeCase{"pppoe", "pppoe", IP6_PPPOE, false},
                                           ModeCase{"bridge", "bridge", IP6_BRIDGE, false},
                                           ModeCase{"auto", "auto", IP6_AUTO, false},
                                           ModeCase{"other_letter", "xyz", IP6_DISABLED, true}),
                         sys::testing::case_name());

// With no ip6_lan_mode key set the result is 2, and the key "1" turns the next parse to 1. The
// test never sets a LAN interface name, so "group1" is what the simulated device supplies by
// default.
TEST(Ip6Config, LanModeIsStatelessUnlessItBeginsWithOne) {
    platform::testing::device dev{{"ip6_mode", "dhcp"}};
    EXPECT_EQ(parsed().lan_mode, 2u);
    dev.set_cfg("ip6_lan_mode", "1");
    EXPECT_EQ(parsed().lan_mode, 1u);
    EXPECT_EQ(parsed().lan_ifname, "group1");
}

// In the PPPoE mode with one shared session the IPv4 session's name, service and password become the
// IPv6 ones, written to the store as well; the key means nothing in another mode.
TEST(Ip6Config, SharedSessionCopiesTheIpv4KeysInPppoeModeOnly) {
    // The IPv6 user name starts as "bob", different from the IPv4 name, so a copy that did not
    // happen would show.
    platform::testing::device dev{{"ip6_mode", "pppoe"},       {"ipv6ipv4ppp_one_session", "1"},
                                  {"pppoe_username", "alice"}, {"pppoe_password", "s3cret"},
                                  {"pppoe_service", "isp"},    {"ip6_pppoe_username", "bob"}};
    ip6_config config = parsed();
    EXPECT_STREQ(config.wan_ppp_ifname, "ppp1");
    EXPECT_EQ(config.pppoe_username, "alice");
    EXPECT_EQ(dev.cfg("ip6_pppoe_username"), "alice");
    EXPECT_EQ(dev.cfg("ip6_pppoe_passwd"), "s3cret");
    EXPECT_EQ(dev.cfg("ip6_pppoe_service"), "isp");

    // The one-session key is still "1" here; only the mode changes. "bob" has to be put back
    // because the first parse overwrote it in the store. The record must then report 0 for the
    // shared session, and the key must keep "bob".
    dev.set_cfg("ip6_mode", "dhcp");
    dev.set_cfg("ip6_pppoe_username", "bob");
    config = parsed();
    EXPECT_STREQ(config.wan_ppp_ifname, "ppp6");
    EXPECT_EQ(config.ipv6ipv4ppp_one_session, 0);
    EXPECT_EQ(dev.cfg("ip6_pppoe_username"), "bob");
}

TEST(Ip6Config, DumpNeverShowsThePassword) {
    platform::testing::device dev{
        {"ip6_mode", "pppoe"}, {"ip6_pppoe_passwd", "s3cret"}, {"ip6_pppoe_username", "u"}};
    parsed();
    EXPECT_THAT(dev.console.take(), HasSubstr("ignore dump ipv6 config"));
    // The existence of the file switches the dump on, so empty content is enough.
    dev.put("/tmp/dump_ipv6_config", "");
    parsed();
    const std::string dump = dev.console.take();
    // Finding the user name proves that a dump was written, so the missing password below is not
    // just the result of a missing dump.
    EXPECT_THAT(dump, HasSubstr("pppoe_username = <u>"));
    EXPECT_THAT(dump, Not(HasSubstr("s3cret")));
}

// An all-zero server counts as none and becomes the empty text. The second server stays in its own
// slot and does not move up to the first.
TEST(Ip6Config, FixedDnsServersAndTheAllZeroServer) {
    platform::testing::device dev{{"ip6_wan_use_fixed_dns", "1"},
                                  {"ip6_wan_use_fixed_dns_server1", "0:0:0:0:0:0:0:0"},
                                  {"ip6_wan_use_fixed_dns_server2", "fd00::53"}};
    ip6_config config = parsed();
    EXPECT_EQ(config.wan_use_fixed_dns_server1, "");
    EXPECT_EQ(config.wan_use_fixed_dns_server2, "fd00::53");
    // The server keys are still in the store; switching the option off alone makes the parser
    // leave the fields empty.
    dev.set_cfg("ip6_wan_use_fixed_dns", "0");
    EXPECT_EQ(parsed().wan_use_fixed_dns_server2, "");
}

// The router text has 16 characters and loses its final "x", which leaves the longest dotted IPv4
// form, 15 characters. The LAN text goes from 80 to 63.
TEST(Ip6Config, FixedTextsAreCutToTheirWidth) {
    platform::testing::device dev{{"ip6_6to4router", "192.168.100.100x"},
                                  {"ip6_fix_lan_ipaddr", std::string(80, 'a')}};
    ip6_config config = parsed();
    EXPECT_EQ(config.relay_router, "192.168.100.100");
    EXPECT_EQ(config.fixed_lan_ipaddr.size(), 63u);
}

// The bytes count only when the result is 0; for a refused text the test compares with the earlier
// content instead.
struct IfidCase {
    const char* what;
    const char* text;
    int result;
    std::array<uint8_t, 8> bytes;
};

class Ifid : public ::testing::TestWithParam<IfidCase> {};

TEST_P(Ifid, FourGroupsOrNothing) {
    // The filler is nonzero so that an array left untouched can be told from one that was cleared.
    std::array<uint8_t, 8> ifid{9, 9, 9, 9, 9, 9, 9, 9};
    const std::array<uint8_t, 8> before = ifid;
    EXPECT_EQ(ip6_parse_ifid(ifid, GetParam().text), GetParam().result);
    EXPECT_EQ(ifid, GetParam().result == 0 ? GetParam().bytes : before);
}

// Empty groups are skipped, so a leading "::" does not stand for zeros as it would in an address:
// "::1:2:3:4" reads as the groups 1, 2, 3, 4. A group keeps its low 16 bits, so 12345 becomes
// 0x2345, stored as 0x23, 0x45. Whatever follows the fourth group is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, Ifid,
    ::testing::Values(IfidCase{"one", "0:0:0:1", 0, {0, 0, 0, 0, 0, 0, 0, 1}},
                      IfidCase{"three_groups", "1:2:3", -1, {}},
                      IfidCase{"empty_groups_skipped", "::1:2:3:4", 0, {0, 1, 0, 2, 0, 3, 0, 4}},
                      IfidCase{
                          "low_sixteen_bits", "12345:ffff:0:a", 0, {0x23, 0x45, 0xff, 0xff, 0, 0, 0, 0x0a}},
                      IfidCase{"rest_ignored", "1:2:3:4:5", 0, {0, 1, 0, 2, 0, 3, 0, 4}}),
    sys::testing::case_name());

// The expected value follows the field order of delegated_prefix, where vltime comes before
// pltime. A line saying "pltime 3600 vltime 7200" is therefore written {..., 48, 7200, 3600}.
struct PrefixCase {
    const char* what;
    const char* line;
    bool found;
    delegated_prefix pd;
};

class PrefixFile : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixFile, FirstLineGivesPrefixLengthAndLifetimes) {
    platform::testing::device dev;
    dev.put("/var/ip6prefix", GetParam().line);
    const std::optional<delegated_prefix> pd = get_pd();
    ASSERT_EQ(pd.has_value(), GetParam().found);
    // Rows that expect no prefix end here, since an empty optional must not be dereferenced.
    if (!pd) {
        return;
    }
    EXPECT_EQ(pd->prefix, GetParam().pd.prefix);
    EXPECT_EQ(pd->plen, GetParam().pd.plen);
    EXPECT_EQ(pd->pltime, GetParam().pd.pltime);
    EXPECT_EQ(pd->vltime, GetParam().pd.vltime);
}

// Lifetimes are found by their word, so their order is free and a missing one is 0. Text after the
// digits of the length is dropped, so "fd00::/64;reboot" still gives length 64, whereas the same
// text before the slash spoils the address and refuses the line. The pltime on a second line must
// not leak into the first, hence the zeros in that row.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrefixFile,
    ::testing::Values(
        PrefixCase{"both_lifetimes",
                   "2001:db8:1::/48 pltime 3600 vltime 7200\n",
                   true,
                   {"2001:db8:1::", 48, 7200, 3600}},
        PrefixCase{"words_in_any_order",
                   "fd00:1:2:3::/64 vltime 200 pltime 100",
                   true,
                   {"fd00:1:2:3::", 64, 200, 100}},
        PrefixCase{"no_words_zero_lifetimes", "2001:db8:1::/48\n", true, {"2001:db8:1::", 48, 0, 0}},
        PrefixCase{"infinity", "fd00::/64 pltime -1 vltime -1", true, {"fd00::", 64, -1, -1}},
        PrefixCase{"second_line_ignored", "fd00::/64\nfd01::/64 pltime 5", true, {"fd00::", 64, 0, 0}},
        PrefixCase{"no_slash", "fd00::", false, {}}, PrefixCase{"no_length", "fd00::/ pltime 3", false, {}},
        PrefixCase{"length_too_long", "fd00::/129", false, {}},
        PrefixCase{"shell_in_prefix", "fd00::;reboot/64", false, {}},
        PrefixCase{"shell_after_length", "fd00::/64;reboot", true, {"fd00::", 64, 0, 0}},
        PrefixCase{"overlong_prefix", "fd00:0000:0000:0000:0000:0000:0000:0000:0000:0000:0000/64", false, {}},
        PrefixCase{"empty", "", false, {}}),
    sys::testing::case_name());

// The prefix holds an escape character, which a terminal would act on if it were printed raw. The
// refusal must be reported without that byte. A plain TEST can share the name PrefixFile because
// the parameterised suite is registered as Cases/PrefixFile.
TEST(PrefixFile, RefusedLineIsSaidPrintably) {
    platform::testing::device dev;
    dev.put("/var/ip6prefix", "fd00::\x1b[2J/64");
    EXPECT_FALSE(get_pd());
    const std::string console = dev.console.take();
    EXPECT_THAT(console, HasSubstr("refused prefix"));
    EXPECT_THAT(console, Not(HasSubstr("\x1b")));
}

// Three states in turn: no file, a file with a word but no colon, and a real prefix line. The
// lifetimes are present only to show that they do not disturb the prefix and length.
TEST(PrefixFile, OldPrefixCountsOnlyWithAColon) {
    platform::testing::device dev;
    EXPECT_FALSE(get_old_pd());
    dev.put("/var/ip6prefix.old", "none\n");
    EXPECT_FALSE(get_old_pd());
    dev.put("/var/ip6prefix.old", "fd00:1::/56 pltime 10 vltime 20\n");
    ASSERT_TRUE(get_old_pd());
    EXPECT_EQ(get_old_pd()->prefix, "fd00:1::");
    EXPECT_EQ(get_old_pd()->plen, 56);
}

// A null file means that no file is created, which is a different case from an empty one.
struct AutoCase {
    const char* what;
    const char* file;
    int mode;
};

class AutoMode : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutoMode, FirstWordOfTheDetection) {
    platform::testing::device dev;
    if (GetParam().file) dev.put("/tmp/ipv6_wizard.out", GetParam().file);
    EXPECT_EQ(ip6_get_auto_mode(), GetParam().mode);
}

// "dxyz" gives IP6_DISABLED, which is 0, because its first letter is known, while "none", an empty
// file and a missing file give -1. Callers must keep the two apart: 0 is a mode, -1 means nothing
// was detected.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoMode,
    ::testing::Values(AutoCase{"dhcp", "dhcp\n", IP6_DHCP}, AutoCase{"dxyz", "dxyz", IP6_DISABLED},
                      AutoCase{"sixtofour", "6to4", IP6_6TO4}, AutoCase{"sixrd", "6rd", IP6_6RD},
                      AutoCase{"bridge", "bridge", IP6_BRIDGE}, AutoCase{"none", "none", -1},
                      AutoCase{"empty", "", -1}, AutoCase{"missing", nullptr, -1}),
    sys::testing::case_name());

TEST(Addresses, LinkLocalAndGlobalOfTheNamedInterfaceOnly) {
    platform::testing::device dev;
    // The group10 line comes first on purpose: a comparison by leading characters would return its
    // address for group1. The third column is hexadecimal, so 40 is a length of 64. The fd00
    // addresses carry scope 00 and so count as global.
    dev.put("/proc/net/if_inet6",
            "fd000000000000010211223344556677 03 40 00 00 group10\n"
            "fe80000000000000021122fffe334455 02 40 20 80   group1\n"
            "fd000000000000020211223344556677 02 40 00 00   group1\n");
    ASSERT_TRUE(get_if_linklocal("group1"));
    EXPECT_EQ(get_if_linklocal("group1")->text, "fe80::211:22ff:fe33:4455");
    EXPECT_EQ(get_if_linklocal("group1")->plen, 64);
    ASSERT_TRUE(get_if_global("group1"));
    EXPECT_EQ(get_if_global("group1")->text, "fd00::2:211:2233:4455:6677");
    EXPECT_FALSE(get_if_linklocal("group10"));
    EXPECT_FALSE(get_if_global("eth3"));
    EXPECT_FALSE(get_if_global(""));
}

// The first MAC byte 00 becomes 02 in the identifier. The groups are written with four digits
// each, so the result keeps "0211" where a compressed address would show "211". A length of 48 and
// an interface without a MAC both give nothing.
TEST(Addresses, EuiAddressFromASlash64PrefixWrittenOut) {
    platform::testing::device dev;
    dev.interfaces.set("eth3", {std::nullopt, std::nullopt, "00:11:22:33:44:55", true});
    EXPECT_EQ(caclulate_ipv6_addr_from_prefix_and_mac("2001:db8:1:2::", 64, "eth3"),
              "2001:db8:1:2:0211:22ff:fe33:4455/64");
    EXPECT_EQ(caclulate_ipv6_addr_from_prefix_and_mac("2001:db8:1:2::", 48, "eth3"), std::nullopt);
    EXPECT_EQ(caclulate_ipv6_addr_from_prefix_and_mac("2001:db8:1:2::", 64, "eth9"), std::nullopt);
}

// Length 36 ends inside the third group: 32 bits cover the first two, and the remaining 4 keep
// only the top digit of ffff, giving f000. The limits 0 and 128 are both valid, the first clearing
// everything and the second changing nothing.
TEST(Masks, PrefixCutToItsLength) {
    EXPECT_EQ(masked_prefix("2001:db8:5:6::1", 64), "2001:db8:5:6::");
    EXPECT_EQ(masked_prefix("2001:db8:ffff::1", 36), "2001:db8:f000::");
    EXPECT_EQ(masked_prefix("2001:db8::1", 128), "2001:db8::1");
    EXPECT_EQ(masked_prefix("2001:db8::1", 0), "::");
    EXPECT_EQ(masked_prefix("2001:db8::1", 200), std::nullopt);
    EXPECT_EQ(masked_prefix("2001:db8::1;x", 64), std::nullopt);
}

// A null prefix marks a row where the parameters must be refused; its plen is then not looked at.
struct RdCase {
    const char* what;
    int prefix_len;
    int mask_len;
    const char* prefix;
    int plen;
};

class SixRdPrefix : public ::testing::TestWithParam<RdCase> {};

// The IPv4 address's bits after the common ones follow the 6rd prefix, across byte borders.
TEST_P(SixRdPrefix, IPv4BitsAfterThePrefix) {
    // The WAN name comes from the store and the address from the interface table, so both must be
    // set even though the 6rd part is filled in by hand below.
    platform::testing::device dev{{"wan_ifname", "eth3"}};
    dev.interfaces.set_ipv4("eth3", "10.1.2.3", "255.0.0.0");
    ip6_config config;
    config.rd.ip6_6rdPrefixLen = static_cast<uint8_t>(GetParam().prefix_len);
    config.rd.ip4_MaskLen = static_cast<uint8_t>(GetParam().mask_len);
    // Bits are set beyond the shorter prefix lengths, so a row with length 28 shows whether the
    // surplus is cut: 2001:dbf must come out as 2001:db0.
    config.rd.ip6_6rdPrefix = {0x20, 0x01, 0x0d, 0xbf, 0xff};
    const std::optional<prefix_and_length> p = get_ip6_6rd_delegated_prefix(config);
    if (GetParam().prefix == nullptr) {
        EXPECT_FALSE(p);
        return;
    }
    ASSERT_TRUE(p);
    EXPECT_EQ(p->prefix, GetParam().prefix);
    EXPECT_EQ(p->plen, GetParam().plen);
}

INSTANTIATE_TEST_SUITE_P(Cases, SixRdPrefix,
                         ::testing::Values(RdCase{"p28_m8", 28, 8, "2001:db0:1020:3000::", 52},
                                           RdCase{"p32_m0", 32, 0, "2001:dbf:a01:203::", 64},
                                           RdCase{"m32_prefix_cut", 28, 32, "2001:db0::", 28},
                                           RdCase{"p128_m32_whole_address", 128, 32, "2001:dbf:ff00::", 128},
                                           // Parameters from the WAN that no prefix can have delegate none.
                                           RdCase{"mask_over_32_refused", 28, 40, nullptr, 0},
                                           RdCase{"length_over_128_refused", 120, 8, nullptr, 0}),
                         sys::testing::case_name());

// A default record has both lengths 0, which gives an acceptable 32, so the refusal here comes
// from the missing address.
TEST(SixRdPrefix, NoWanAddressNoPrefix) {
    platform::testing::device dev{{"wan_ifname", "eth3"}};
    EXPECT_FALSE(get_ip6_6rd_delegated_prefix(ip6_config{}));
}

// The same record is reused throughout, so values left from an earlier call would show. The
// unreadable relay line is skipped without spoiling the good one, and the prefix is read despite
// the trailing " x".
TEST(SixRdConfig, CustomKeysOrTheLearntFile) {
    platform::testing::device dev;
    ip6_6rd_config rd;
    EXPECT_EQ(ip6_6rd_config_parser(&rd), 0);
    dev.put("/tmp/ip6_6rd_ce.conf",
            "6rdPrefixLen=28\nIPv4MaskLen=8\n6rdPrefix=2001:db0:: x\n6rdBRIPv4Address=192.0.2.1\n"
            "6rdBRIPv4Address=junk\n");
    EXPECT_EQ(ip6_6rd_config_parser(&rd), 1);
    EXPECT_EQ(rd.ip6_6rdPrefixLen, 28);
    EXPECT_EQ(rd.ip4_MaskLen, 8);
    EXPECT_EQ(rd.ip6_6rdPrefix[3], 0xb0);
    EXPECT_EQ(rd.ip6_6rdBRIP4Addr.size(), 1u);
    EXPECT_EQ(rd.ip6_6rdValid, 1);
    // The learnt file is still there, but the custom keys win: the length changes to 32 and the
    // relay taken from the file is gone.
    dev.set_cfg("ip6_custom_6rd", "1");
    dev.set_cfg("ip6_custom_6rd_wan_plen", "32");
    EXPECT_EQ(ip6_6rd_config_parser(&rd), 1);
    EXPECT_EQ(rd.ip6_6rdPrefixLen, 32);
    EXPECT_TRUE(rd.ip6_6rdBRIP4Addr.empty());
}

}  // namespace
