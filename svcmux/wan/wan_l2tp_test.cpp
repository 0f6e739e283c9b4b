/*
 * Drives the L2TP side of the WAN manager and compares the files written, the commands run and the
 * console text with expected results. The tests that need a configured WAN lay settings over the
 * fixture's defaults, build a wanParams from them with record(), call one step such as
 * create_openl2tpd_config, start_l2tpd or start_l2tp_main, and then look at what it left behind.
 * Command lists are mostly compared whole and in order, so an extra or moved command fails too.
 * The parameterized suites vary one part of the settings at a time, and two places cover PPTP
 * where it shares the server lookup and its refusals.
 */
#include "svcmux/wan/wan_l2tp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "common/quote.h"
#include "common/sys/resolver_testing.h"
#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/wan/wan.h"
#include "svcmux/wan/wan_ppp.h"
#include "svcmux/wan/wan_pptp.h"
#include "svcmux/wan/wan_testing.h"
#include "svcmux/wan/wan_tunnel.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Settings = wan::testing::settings;
using sys::testing::golden_lines;

namespace {

// Puts a line end after every golden line, the last one included, so a comparison with a whole
// file also covers its final line end.
std::string golden_text(const std::string& path, const sys::testing::golden_values& values) {
    std::string text;
    for (const std::string& line : golden_lines(path, values)) text += line + "\n";
    return text;
}

// The values are in the form the file must hold, not the one configured: the fixture's 10 minutes
// of idle time appear as 10 * 60 = 600 seconds, and b%o b as b%%o b. Change them together with the
// settings in SetUp.
const sys::testing::golden_values kDemandTunnel = {{"name", "QR-100"},
                                                   {"server", "10.0.0.1"},
                                                   {"idle", "600"},
                                                   {"user", "b%%o b"},
                                                   {"password", "p%%w'd $x"}};

// The second base supplies the device state that the tests set up and read back: settings, files,
// runtime keys, interfaces, console and recorded commands.
class L2tpWan : public ::testing::Test, public wan::testing::wan_device {
  protected:
    void SetUp() override {
        // A global outlives the fixture, so it is reset here to keep one test from influencing the
        // next.
        g_auto_start = 0;
        // Both on-demand switches start on, so that a case can turn off just one and show which
        // part obeys it. The blank, percent sign, quote and dollar sign in the credentials
        // exercise the escaping. No l2tp_fix_ip is set, which makes DHCP on the intranet side the
        // default for every test that does not configure one.
        configure({{"wan_wanAcType", "Ethernet"},
                   {"wan_mode", "l2tp"},
                   {"wan_enable", "1"},
                   {"wan_mtu", "1400"},
                   {"wan_dod", "1"},
                   {"l2tp_dod", "1"},
                   {"wan_l2_ifname", "eth3"},
                   {"product_name", "QR-100"},
                   {"l2tp_user", "b%o b"},
                   {"l2tp_password", "p%w'd $x"},
                   {"l2tp_server", "10.0.0.1"},
                   {"l2tp_idletime", "10"}});
    }

    // Tests take the record after their last configure(), and take a new one whenever they change
    // a setting again.
    static wanParams record() { return configured_record(); }

    // When stat fails, the expectation reports the path and the zeroed struct makes the result 0,
    // which matches no mode expected here. The mask drops the file type, so a regular file's
    // 0100600 is returned as 0600.
    mode_t mode_of(const std::string& path) const {
        struct stat st {};
        EXPECT_EQ(sys::stat(path, &st), 0) << path;
        return st.st_mode & 0777;
    }

    // The order is part of the expectation: first the intranet's own table, then the host route to
    // the tunnel server, and the daemon's commands last.
    std::vector<std::string> fixed_start() const {
        std::vector<std::string> expected = golden_lines(
            "svcmux/wan/testdata/fixed_intranet.txt",
            {{"address", "192.168.50.10"}, {"gateway", "192.168.50.1"}, {"network", "192.168.50.0/24"}});
        expected.push_back("ip route add to 10.0.0.1 via 192.168.50.1 dev eth3");
        for (const std::string& line : golden_lines("svcmux/wan/testdata/start_l2tpd.txt"))
            expected.push_back(line);
        return expected;
    }
};

// '%' doubled in the user name and password only here, the idle time in seconds, the demand marker
// made, and the password file readable by its owner only.
TEST_F(L2tpWan, DaemonConfigurationIsOwnerOnlyWithPercentDoubled) {
    wanParams wpar = record();
    ASSERT_EQ(create_openl2tpd_config(wpar), 0);
    EXPECT_EQ(file("/etc/openl2tpd.conf"),
              golden_text("svcmux/wan/testdata/openl2tpd_demand.txt", kDemandTunnel));
    EXPECT_EQ(mode_of("/etc/openl2tpd.conf"), 0600u);
    EXPECT_TRUE(exists("/tmp/l2tp_dod_mode"));
}

// The settings are laid over the fixture's defaults, so a case names only what it changes.
struct PersistCase {
    const char* what;
    Settings settings;
    const char* tail;  // the tunnel's last line of its on-demand part
};

class L2tpPersist : public L2tpWan, public ::testing::WithParamInterface<PersistCase> {};

TEST_P(L2tpPersist, OnDemandFollowsWanDodAndTheIdleText) {
    configure(GetParam().settings);
    wanParams wpar = record();
    ASSERT_EQ(create_openl2tpd_config(wpar), 0);
    const std::string text = file("/etc/openl2tpd.conf");
    // The line before and the line after enclose the tail, so a stray line between them fails: an
    // idle_timeout following persist=yes would not match.
    EXPECT_THAT(text, HasSubstr(std::string("peer_udp_port=1701 \\\n") + GetParam().tail +
                                "session create tunnel_name=QR-100 \\\n"));
    // The marker file must agree with the configuration: it is expected exactly when the tail
    // starts with persist=no. For WanDodOff the tail is persist=yes, so the file must be absent.
    EXPECT_EQ(exists("/tmp/l2tp_dod_mode"), std::string(GetParam().tail).starts_with("persist=no"));
}

// An idle time of "0" and an empty one differ: zero makes the tunnel permanent, while empty keeps
// it on demand with idle_timeout=0. Turning l2tp_dod off changes nothing here, and the default 10
// minutes still give 600.
INSTANTIATE_TEST_SUITE_P(Cases, L2tpPersist,
                         ::testing::Values(PersistCase{"WanDodOff", {{"wan_dod", "0"}}, "persist=yes\n"},
                                           PersistCase{"IdleZero", {{"l2tp_idletime", "0"}}, "persist=yes\n"},
                                           PersistCase{"IdleEmptyIsOnDemandWithNoTimeout",
                                                       {{"l2tp_idletime", ""}},
                                                       "persist=no \\\nidle_timeout=0 \n"},
                                           PersistCase{"L2tpDodDoesNotDecideTheTunnel",
                                                       {{"l2tp_dod", "0"}},
                                                       "persist=no \\\nidle_timeout=600 \n"}),
                         sys::testing::case_name());

struct OptionsCase {
    const char* what;
    Settings settings;
    const char* link;  // the line between "noipdefault" and "mru"
    // False means that the options must not contain usepeerdns.
    bool peer_dns;
};

class L2tpPppOptions : public L2tpWan, public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(L2tpPppOptions, FollowL2tpDodAndFixedDns) {
    configure(GetParam().settings);
    wanParams wpar = record();
    ASSERT_EQ(create_ppp_config(wpar), 0);
    std::vector<std::string> expected = golden_lines("svcmux/wan/testdata/ppp_options_l2tp_wan1.txt",
                                                     {{"link", GetParam().link}, {"mtu", "1400"}});
    // One golden file serves both kinds of case; the line is taken out of the expectation when the
    // DNS servers are fixed.
    if (!GetParam().peer_dns) std::erase(expected, "usepeerdns");
    EXPECT_THAT(file_lines("/etc/ppp/options"), ElementsAreArray(expected));
}

// The switches act the other way round from the tunnel's: l2tp_dod decides whether pppd dials on
// demand, and wan_dod has no effect. An idle time of zero persists in both places.
INSTANTIATE_TEST_SUITE_P(
    Cases, L2tpPppOptions,
    ::testing::Values(OptionsCase{"OnDemand", {}, "idle 600 demand", true},
                      OptionsCase{"L2tpDodOffPersists", {{"l2tp_dod", "0"}}, "persist", true},
                      OptionsCase{"WanDodDoesNotDecidePppd", {{"wan_dod", "0"}}, "idle 600 demand", true},
                      OptionsCase{"IdleZeroPersists", {{"l2tp_idletime", "0"}}, "persist", true},
                      OptionsCase{"FixedDnsAsksNoPeerDns",
                                  {{"wan_fix_dns", "1"}, {"l2tp_fix_ip", "192.168.50.10"}},
                                  "idle 600 demand",
                                  false}),
    sys::testing::case_name());

TEST_F(L2tpWan, FixedIntranetBuildsTable30ThenStartsTheDaemon) {
    configure({{"l2tp_fix_ip", "192.168.50.10"},
               {"l2tp_subnet_mask", "255.255.255.0"},
               {"l2tp_gateway", "192.168.50.1"}});
    // The interface needs its address and netmask as well as the settings, because without a
    // netmask no host route is added, as the NoNetmask case of HostRoute shows.
    interfaces.set_ipv4("eth3", "192.168.50.10", "255.255.255.0");
    wanParams wpar = record();
    EXPECT_EQ(start_l2tp_main(wpar), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(fixed_start()));
    // The gateway is left in this file for add_routetohost, which reads it when it is given no
    // gateway.
    EXPECT_EQ(file("/tmp/gateway"), "192.168.50.1\n");
    EXPECT_EQ(rt("wan", "wanif_", 1), "ppp1");
    EXPECT_EQ(cfg("wan_ifname"), "ppp1");
    EXPECT_FALSE(has_rt("wan", "pppd_cmd_", 1));
    EXPECT_EQ(mode_of("/etc/ppp/options"), 0600u);
}

// Bringing up a DHCP intranet takes two calls: the first only starts the client on eth3, since
// there is no address to reach the server from yet, and the daemon follows in the second.
TEST_F(L2tpWan, DhcpIntranetStartsTheClientAndItsScriptStartsTheDaemon) {
    wanParams wpar = record();
    EXPECT_EQ(start_l2tp_main(wpar), 0);
    EXPECT_THAT(
        runner.commands,
        ElementsAreArray({"/bin/ln -sf /usr/sbin/udhcpc /var/w/udhcpc_1",
                          "/var/w/udhcpc_1 -i eth3 -s /etc/udhcpc.l2tp.script -w 1 -o /tmp/w/info_1&"}));
    // Cleared so that the next expectation sees the commands of the second call alone.
    runner.commands.clear();
    EXPECT_EQ(wan::testing::rc_wan({"l2tp", "1"}), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(golden_lines("svcmux/wan/testdata/start_l2tpd.txt")));
}

// The L2TP lines are added once, the TCP line first, and the file's other lines stay.
TEST_F(L2tpWan, ServicesGetTheL2tpLinesOnce) {
    // The last line has no line end on purpose: the added line must start on its own line and not
    // run on from "telnet 23/tcp". The UDP line is already there, so only the TCP one is added.
    put("/etc/services", "ftp 21/tcp\nl2tp 1701/udp l2f\ntelnet 23/tcp");
    wanParams wpar = record();
    ASSERT_EQ(start_l2tpd(wpar), 0);
    const std::string once = file("/etc/services");
    EXPECT_EQ(once, "ftp 21/tcp\nl2tp 1701/udp l2f\ntelnet 23/tcp\nl2tp 1701/tcp l2f\n");
    // The second start finds both lines and must leave the file identical.
    ASSERT_EQ(start_l2tpd(wpar), 0);
    EXPECT_EQ(file("/etc/services"), once);
}

TEST_F(L2tpWan, NoServicesFileGetsBothLinesTcpFirst) {
    wanParams wpar = record();
    ASSERT_EQ(start_l2tpd(wpar), 0);
    EXPECT_EQ(file("/etc/services"), "l2tp 1701/tcp l2f\nl2tp 1701/udp l2f\n");
}

// The daemon holds the password only in its file, which every PPP stop removes with the daemon.
TEST_F(L2tpWan, StopEndsTheDaemonAndRemovesItsPasswordFile) {
    wanParams wpar = record();
    ASSERT_EQ(start_l2tpd(wpar), 0);
    // Drops the commands of the start, so the checks below concern the stop only.
    runner.commands.clear();
    stop_ppp(wpar);
    EXPECT_FALSE(exists("/etc/openl2tpd.conf"));
    EXPECT_THAT(runner.commands, Contains("/usr/bin/killall openl2tpd 2>/dev/null"));
    // The fixture's password begins with p%w, so this looks for it in each command of the stop.
    for (const std::string& command : runner.commands) EXPECT_THAT(command, Not(HasSubstr("p%w")));
}

// The console field is the part of the refusal message that names the offending value.
struct L2tpRefusal {
    const char* what;
    Settings settings;
    const char* console;
};

class L2tpRefused : public L2tpWan, public ::testing::WithParamInterface<L2tpRefusal> {};

TEST_P(L2tpRefused, NoFileAndNoDaemon) {
    configure(GetParam().settings);
    wanParams wpar = record();
    EXPECT_EQ(start_l2tpd(wpar), -1);
    EXPECT_FALSE(exists("/etc/openl2tpd.conf"));
    EXPECT_THAT(runner.commands, IsEmpty());
    // The text is taken once and kept, because two checks need it.
    const std::string out = console.take();
    EXPECT_THAT(out, HasSubstr(GetParam().console));
    // The refused passwords both contain hunter2, so a message that printed the password would
    // fail here.
    EXPECT_THAT(out, Not(HasSubstr("hunter2")));
}

// Each value would otherwise spill out of its place in the file. A quote ends a quoted value
// early, a final backslash escapes the closing quote, a line break starts a new command or pppd
// option, and a blank in an unquoted tunnel name or server starts another setting. The MTU belongs
// to the pppd options, yet refusing it must also leave no daemon configuration behind.
INSTANTIATE_TEST_SUITE_P(
    Cases, L2tpRefused,
    ::testing::Values(
        L2tpRefusal{"QuoteInUserName", {{"l2tp_user", "bob\" user_password=\"x"}}, "L2TP user name"},
        L2tpRefusal{"LineBreakInUserName", {{"l2tp_user", "bob\nsession delete"}}, "L2TP user name"},
        L2tpRefusal{"QuoteInPassword", {{"l2tp_password", "hunter2\" x=\"y"}}, "L2TP password refused"},
        L2tpRefusal{"BackslashEndingThePassword", {{"l2tp_password", "hunter2\\"}}, "L2TP password refused"},
        L2tpRefusal{"BlankInTheTunnelName", {{"product_name", "QR 100 persist=yes"}}, "L2TP tunnel name"},
        L2tpRefusal{"ServerWithASetting", {{"l2tp_server", "1.2.3.4 our_udp_port=99"}}, "L2TP server"},
        L2tpRefusal{"MtuWithAnOption", {{"wan_mtu", "1400\nplugin /tmp/x.so"}}, "PPP MTU"}),
    sys::testing::case_name());

struct HostRouteCase {
    const char* what;
    const char* gateway;       // given by the record
    const char* gateway_file;  // nullptr: no /tmp/gateway
    const char* netmask;       // of eth3; nullptr: none
    const char* host;
    const char* route;  // nullptr: none
};

class HostRoute : public L2tpWan, public ::testing::WithParamInterface<HostRouteCase> {};

TEST_P(HostRoute, OnlyForAServerOutsideTheGatewaysSubnet) {
    const HostRouteCase& c = GetParam();
    if (c.netmask != nullptr) interfaces.set_ipv4("eth3", "192.168.50.10", c.netmask);
    if (c.gateway_file != nullptr) put("/tmp/gateway", c.gateway_file);
    // The gateway comes before the host; both are plain text, so swapping them would still
    // compile.
    add_routetohost("eth3", c.gateway, c.host);
    if (c.route == nullptr)
        EXPECT_THAT(runner.commands, IsEmpty());
    else
        EXPECT_THAT(runner.commands, ElementsAreArray({std::string(c.route)}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostRoute,
    ::testing::Values(
        HostRouteCase{"Outside", "192.168.50.1", nullptr, "255.255.255.0", "10.0.0.1",
                      "ip route add to 10.0.0.1 via 192.168.50.1 dev eth3"},
        HostRouteCase{"Inside", "192.168.50.1", nullptr, "255.255.255.0", "192.168.50.77", nullptr},
        HostRouteCase{"InsideAWiderMask", "192.168.50.1", nullptr, "255.255.0.0", "192.168.7.7", nullptr},
        HostRouteCase{"GatewayFromTheFile", "", "192.168.50.254 extra\n", "255.255.255.0", "10.0.0.1",
                      "ip route add to 10.0.0.1 via 192.168.50.254 dev eth3"},
        HostRouteCase{"NoGatewayAnywhere", "", nullptr, "255.255.255.0", "10.0.0.1", nullptr},
        HostRouteCase{"GatewayFileNotAnAddress", "", "x; reboot\n", "255.255.255.0", "10.0.0.1", nullptr},
        HostRouteCase{"NoNetmask", "192.168.50.1", nullptr, nullptr, "10.0.0.1", nullptr},
        HostRouteCase{"NoHost", "192.168.50.1", nullptr, "255.255.255.0", "", nullptr}),
    sys::testing::case_name());

// A server name is written as its first address with the host route to it; one that does not
// resolve is written unchanged and gets no route.
TEST_F(L2tpWan, ServerNameIsResolvedWithItsHostRoute) {
    configure({{"l2tp_server", "lns.isp.example"}, {"l2tp_gateway", "192.168.50.1"}});
    interfaces.set_ipv4("eth3", "192.168.50.10", "255.255.255.0");
    // The object is passed to nothing: creating it puts it in place of the real lookup, so it has
    // to exist before the configuration is written.
    sys::testing::fake_resolver names;
    names.add("lns.isp.example", "10.9.8.7");
    wanParams wpar = record();
    ASSERT_EQ(create_openl2tpd_config(wpar), 0);
    EXPECT_THAT(file("/etc/openl2tpd.conf"), HasSubstr("dest_ipaddr=10.9.8.7 \\\n"));
    EXPECT_THAT(runner.commands, ElementsAreArray({"ip route add to 10.9.8.7 via 192.168.50.1 dev eth3"}));
}

TEST_F(L2tpWan, UnresolvedServerNameIsWrittenAsConfigured) {
    configure({{"l2tp_server", "lns.isp.example"}, {"l2tp_gateway", "192.168.50.1"}});
    interfaces.set_ipv4("eth3", "192.168.50.10", "255.255.255.0");
    wanParams wpar = record();
    // A failed lookup is not an error for the caller: the result is still 0 and the file is
    // written.
    ASSERT_EQ(create_openl2tpd_config(wpar), 0);
    EXPECT_THAT(file("/etc/openl2tpd.conf"), HasSubstr("dest_ipaddr=lns.isp.example \\\n"));
    EXPECT_THAT(runner.commands, IsEmpty());
}

TEST_F(L2tpWan, PptpServerNameIsResolvedToo) {
    configure({{"wan_mode", "pptpc"},
               {"pptpc_user", "bob"},
               {"pptpc_password", "pw"},
               {"pptpc_server", "pns.isp.example"},
               {"pptpc_gateway", "192.168.50.1"}});
    interfaces.set_ipv4("eth3", "192.168.50.10", "255.255.255.0");
    sys::testing::fake_resolver names;
    names.add("pns.isp.example", "10.9.8.6");
    wanParams wpar = record();
    ASSERT_EQ(create_pptp_config(wpar), 0);
    // The leading line end makes this match a whole line and not the tail of another option.
    EXPECT_THAT(file("/etc/option.pptp"), HasSubstr("\npptp_server 10.9.8.6\n"));
    EXPECT_THAT(runner.commands, ElementsAreArray({"ip route add to 10.9.8.6 via 192.168.50.1 dev eth3"}));
}

// The places a tunnel server may not be, with LAN group 1 at 192.168.1.1/24, group 2 at 10.8.0.1/16
// and the intranet side at 100.64.0.60.
TEST(TunnelServer, RefusedWhereARouteToItWouldSendTheRoutersOwnTrafficOut) {
    // The first list holds the LAN groups with number, address and mask, the second the router's
    // own addresses. The LAN addresses stand in both, so the rows also fix which reason wins.
    const wan::local_addresses local{
        {{1, *ipv4_value("192.168.1.1"), *ipv4_value("255.255.255.0")},
         {2, *ipv4_value("10.8.0.1"), *ipv4_value("255.255.0.0")}},
        {*ipv4_value("192.168.1.1"), *ipv4_value("10.8.0.1"), *ipv4_value("100.64.0.60")}};
    const std::pair<const char*, const char*> rows[] = {
        {"127.0.0.1", "a loopback address"},
        {"127.255.0.9", "a loopback address"},
        {"0.0.0.0", "an unspecified address"},
        {"255.255.255.255", "the broadcast address"},
        {"224.0.0.1", "a multicast address"},
        {"239.255.255.250", "a multicast address"},
        {"100.64.0.60", "an address of the router's own"},
        {"192.168.1.1", "an address of the router's own"},
        {"192.168.1.23", "inside LAN group 1's network"},
        {"192.168.1.255", "inside LAN group 1's network"},
        {"10.8.200.3", "inside LAN group 2's network"},
        {"198.51.100.20", nullptr},
        {"100.64.0.1", nullptr},
        {"192.168.2.1", nullptr},
        {"10.9.0.1", nullptr},
        {"223.255.255.255", nullptr},
        {"240.0.0.1", nullptr},
    };
    for (const auto& [address, refusal] : rows) {
        // Names the address in a failure, since all rows share the same expectations.
        SCOPED_TRACE(address);
        const std::optional<std::string> got = wan::server_refusal(*ipv4_value(address), local);
        if (refusal == nullptr)
            EXPECT_EQ(got, std::nullopt);
        else
            EXPECT_EQ(got, std::optional<std::string>(refusal));
    }
}

// A name that resolves to a refused address (and a refused address typed as it is) starts no tunnel
// and adds no host route; the bound of the lookup is a few seconds.
TEST_F(L2tpWan, ServerAtARefusedAddressStartsNothing) {
    configure({{"l2tp_gateway", "192.168.50.1"},
               {"groupn", "1"},
               {"lan_ipaddr", "192.168.1.1"},
               {"lan_netmask", "255.255.255.0"}});
    interfaces.set_ipv4("eth3", "192.168.50.10", "255.255.255.0");
    sys::testing::fake_resolver names;
    names.add("loop.isp.example", "127.0.0.1");
    names.add("lan.isp.example", "192.168.1.20");
    for (const char* server : {"loop.isp.example", "lan.isp.example", "192.168.1.1", "224.0.0.1"}) {
        SCOPED_TRACE(server);
        // Only the server changes from round to round; the gateway and the LAN stay as configured
        // above.
        configure({{"l2tp_server", server}});
        wanParams wpar = record();
        EXPECT_EQ(create_openl2tpd_config(wpar), -1);
        EXPECT_FALSE(sys::exists("/etc/openl2tpd.conf"));
        EXPECT_THAT(runner.commands, IsEmpty());
        // Taking the console text in every round keeps one server's message from satisfying the
        // check for the next. The message quotes the server as configured, name or address.
        EXPECT_THAT(console.take(), HasSubstr("L2TP server \"" + std::string(server) + "\" at "));
    }
    configure({{"wan_mode", "pptpc"},
               {"pptpc_user", "bob"},
               {"pptpc_password", "pw"},
               {"pptpc_server", "loop.isp.example"},
               {"pptpc_gateway", "192.168.50.1"}});
    wanParams wpar = record();
    EXPECT_EQ(create_pptp_config(wpar), -1);
    EXPECT_FALSE(sys::exists("/etc/option.pptp"));
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_THAT(console.take(),
                HasSubstr("PPTP server \"loop.isp.example\" at 127.0.0.1 refused: a loopback address"));
    // These limits belong to the most recent lookup, the one made for the PPTP server: it must
    // have been given a bound, and one of at most 5 seconds.
    EXPECT_GT(names.last_limit_ms, 0);
    EXPECT_LE(names.last_limit_ms, 5000);
}

}  // namespace
