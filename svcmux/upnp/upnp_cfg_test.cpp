/*
 * Runs the UPnP start, stop and kick paths on a simulated device that records shell commands,
 * console text and slept time. Router holds a configuration with which the daemon starts, and each
 * test changes only the values it is about. Complete starts are compared with a golden file, while
 * tables of cases cover modes, refused values, NAPT listing lines and MAC texts. The order of the
 * recorded commands matters: the flushes come first and the daemon last, and the mode test looks
 * at just those two ends.
 */
#include "svcmux/upnp/upnp_cfg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/napt/napt.h"
#include "platform/napt/napt_testing.h"
#include "platform/store/store.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// These two are compared as whole strings, so they have to match the code's commands to the
// character, redirections included.
constexpr const char* kFlushNat = "/usr/sbin/iptables -t nat -F MINIUPNPD > /dev/null 2>&1";
constexpr const char* kFlushFilter = "/usr/sbin/iptables -F MINIUPNPD > /dev/null 2>&1";
// Both ranges hold a single port because the deletion text repeats the end port; a wider range
// would not come back as the same text.
constexpr const char* kUpnpMap = "upnp:1:TCP:192.168.1.20:8080-8080:any:8080-8080";

int rc_upnp(const std::vector<const char*>& words) {
    return platform::testing::run_applet(upnp_main, "rc_upnp", words);
}

// Only the advertising time and the TTL vary between callers. The MAC is written without colons,
// as it appears at the end of the UUID.
std::vector<std::string> golden_start(const std::string& notify, const std::string& ttl) {
    return sys::testing::golden_lines("svcmux/upnp/testdata/start.txt", {{"lan_if", "group1"},
                                                                         {"wan_if", "eth3"},
                                                                         {"lan_ip", "192.168.1.1"},
                                                                         {"notify", notify},
                                                                         {"ttl", ttl},
                                                                         {"mac", "001a2b3c4d5e"}});
}

// A router whose UPnP is on, with the MAC of eth2 as the only base MAC.
struct Router : platform::testing::device {
    // The interface names, the LAN address and the MAC have to agree with the values golden_start
    // fills in.
    Router()
        : device{{"upnp_enable", "1"},         {"upnp_adv_time", "30"}, {"upnp_ttl", "4"},
                 {"wan_ifname", "eth3"},       {"wan_mode", "dhcpc"},   {"lan_if", "group1"},
                 {"lan_ipaddr", "192.168.1.1"}} {
        interfaces.set("eth2", {std::nullopt, std::nullopt, "00:1a:2b:3c:4d:5e", true});
    }
};

TEST(UpnpStart, RestartsTheDaemonWithTheAdvertisingTimeInSeconds) {
    Router dev;
    EXPECT_EQ(rc_upnp({"start"}), 0);
    // The "start" word runs the restart handler, so a killall comes before the golden lines. The
    // 30 minutes of the configuration appear as 1800 seconds.
    std::vector<std::string> expected{"/usr/bin/killall miniupnpd"};
    for (const std::string& line : golden_start("1800", "4")) expected.push_back(line);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(expected));
    // The simulated clock counts microseconds: one second, give or take a millisecond.
    EXPECT_NEAR(static_cast<double>(dev.clock.slept_us), 1e6, 1e3);
}

// A user turns UPnP on and changes nothing else: the factory's advertising time and TTL start the
// daemon.
TEST(UpnpStart, TheFactoryDefaultsStartTheDaemon) {
    // Reads the defaults file named by the ROOTFS_DEFAULT macro, so the test fails if its values
    // stop matching the 30 minutes and TTL 4 behind the expected commands.
    std::ifstream in(ROOTFS_DEFAULT);
    std::stringstream text;
    text << in.rdbuf();
    const store::parsed_store factory = store::parse_store(text.str());
    Router dev;
    for (const char* key : {"upnp_adv_time", "upnp_ttl"}) {
        const auto value = factory.entries.find(key);
        // An assertion that ends the test here, since the iterator is dereferenced on the next
        // line.
        ASSERT_NE(value, factory.entries.end()) << key;
        dev.set_cfg(key, value->second);
    }
    // Calls the function directly and not through the applet, so no killall is expected before the
    // golden lines.
    EXPECT_EQ(start_upnp(), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(golden_start("1800", "4")));
}

TEST(UpnpStart, TheBaseMacFileNamesTheDevice) {
    Router dev;
    // The file wins over the MAC of eth2, and its one-digit bytes are padded: "0 a 1b ff 2 30"
    // becomes 000a1bff0230.
    dev.put("/proc/nvram/BaseMacAddr", "0 a 1b ff 2 30\n");
    start_upnp();
    EXPECT_THAT(dev.runner.commands.back(), HasSubstr("-u 824ff22b-8c7d-41c5-a131-000a1bff0230"));
}

TEST(UpnpStart, AnEmptyWanInterfaceIsEth3) {
    Router dev;
    dev.set_cfg("wan_ifname", "");
    start_upnp();
    // The golden text names eth3, so an empty setting has to give the same commands as an explicit
    // "eth3".
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(golden_start("1800", "4")));
}

// One row of the mode table: the changes laid over Router's configuration, then what start_upnp
// should do with them.
struct ModeCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> config;
    bool flush;
    bool daemon;
    bool ap_line;  // "AP Mode no need upnp" on the console
};

class UpnpModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(UpnpModes, FlushAndDaemonFollowTheSwitchAndTheMode) {
    Router dev;
    for (const auto& [key, value] : GetParam().config) dev.set_cfg(key, value);
    EXPECT_EQ(start_upnp(), 0);
    // Looks at the first command for the flush and the last for the daemon. The empty tests come
    // first because front() and back() are undefined on an empty vector, and the bridge row with
    // UPnP on runs no command at all.
    const bool flushed = !dev.runner.commands.empty() && dev.runner.commands.front() == kFlushNat;
    const bool started =
        !dev.runner.commands.empty() && dev.runner.commands.back().starts_with("/usr/sbin/miniupnpd");
    EXPECT_EQ(flushed, GetParam().flush);
    EXPECT_EQ(started, GetParam().daemon);
    EXPECT_EQ(dev.console.take().find("AP Mode no need upnp\n") != std::string::npos, GetParam().ap_line);
}

// Of these rows only UPnP on in bridge mode skips the flush. The off_bridge row shows that an
// empty switch counts as off and that "b" alone is enough for bridge mode, yet the flush still
// happens. AP and repeater mode flush but start no daemon, and only AP mode logs its line.
INSTANTIATE_TEST_SUITE_P(
    Table, UpnpModes,
    ::testing::Values(
        ModeCase{"on_router", {}, true, true, false},
        ModeCase{"on_bridge_no_flush_no_daemon", {{"wan_mode", "bridge"}}, false, false, false},
        ModeCase{"off_router_flush_only", {{"upnp_enable", "0"}}, true, false, false},
        ModeCase{"off_bridge_flush_only", {{"upnp_enable", ""}, {"wan_mode", "b"}}, true, false, false},
        ModeCase{"on_ap_mode", {{"wifi_ap_mode", "1"}}, true, false, true},
        ModeCase{"on_repeater", {{"wifi_wds", "1"}, {"wifi_wds_apmode", "repeater"}}, true, false, false}),
    sys::testing::case_name());

// One setting of Router replaced by a value that its check must refuse.
struct RefusedCase {
    const char* what;
    const char* key;
    const char* value;
};

class UpnpRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(UpnpRefused, ABadValueLeavesTheDaemonOff) {
    Router dev;
    dev.set_cfg(GetParam().key, GetParam().value);
    EXPECT_EQ(start_upnp(), -1);
    // The flush runs before the settings are read, so its two commands are expected even here; the
    // route and the daemon must both be missing.
    EXPECT_THAT(dev.runner.commands, ElementsAre(kFlushNat, kFlushFilter));
    // The log gives the key, a space and the quoted value, so this finds the refusal of this very
    // key.
    EXPECT_THAT(dev.console.take(), HasSubstr(std::string(GetParam().key) + " \""));
}

// The overflowing time is one minute too many: 35791395 times 60 is 2147483700, above the largest
// int of 2147483647. Other rows add an option or a second command to a value that would pass
// without it, or leave the value empty.
INSTANTIATE_TEST_SUITE_P(Table, UpnpRefused,
                         ::testing::Values(RefusedCase{"ttl_with_an_option", "upnp_ttl", "4 -d"},
                                           RefusedCase{"ttl_zero", "upnp_ttl", "0"},
                                           RefusedCase{"ttl_empty", "upnp_ttl", ""},
                                           RefusedCase{"adv_time_words", "upnp_adv_time", "30;reboot"},
                                           RefusedCase{"adv_time_overflowing", "upnp_adv_time", "35791395"},
                                           RefusedCase{"wan_ifname_command", "wan_ifname", "eth3;reboot"},
                                           RefusedCase{"lan_if_option", "lan_if", "-d"},
                                           RefusedCase{"lan_ipaddr_name", "lan_ipaddr", "router.lan"}),
                         sys::testing::case_name());

TEST(UpnpFlush, DeletesTheUpnpEntriesOfTheNaptTableOnly) {
    Router dev;
    // With UPnP off, start_upnp does the flush and nothing else.
    dev.set_cfg("upnp_enable", "0");
    ASSERT_EQ(cpm_add("pf:1:TCP:192.168.1.10:80-80:any:8000-8000"), 0);
    ASSERT_EQ(cpm_add(kUpnpMap), 0);
    ASSERT_EQ(cpm_add("upnp:1:UDP:192.168.1.21:5000-5000:any:6000-6000"), 0);
    dev.put("/tmp/upnptab", "TCP:8080:192.168.1.20:8080:game:1\n");
    // Created after the three entries are added; the expected list below holds deletions only.
    napt::testing::call_log calls;
    start_upnp();
    EXPECT_THAT(calls.take(), ElementsAre(std::string("cpm_del ") + kUpnpMap,
                                          "cpm_del upnp:1:UDP:192.168.1.21:5000-5000:any:6000-6000"));
    // The port forward, entered with "pf", must survive, since only lines that begin with "cpm-2:"
    // give a deletion text.
    EXPECT_THAT(dev.file("/proc/cnapt_serv"), HasSubstr("priv=192.168.1.10:80-80"));
    EXPECT_THAT(dev.file("/proc/cnapt_serv"), Not(HasSubstr("cpm-2")));
    EXPECT_FALSE(dev.exists("/tmp/upnptab"));
}

TEST(UpnpFlush, AnUnreadableListStillFlushesTheChains) {
    Router dev;
    dev.set_cfg("upnp_enable", "0");
    EXPECT_EQ(start_upnp(), 0);
    // With no listing lines there is nothing to delete, and the two chain flushes are still the
    // complete command list.
    EXPECT_THAT(dev.runner.commands, ElementsAre(kFlushNat, kFlushFilter));
}

// A listing line and the deletion text it should give; nullopt means that the line is left alone.
struct ListingCase {
    const char* what;
    const char* line;
    std::optional<std::string> text;
};

class UpnpListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(UpnpListing, OnlyWellFormedUpnpLinesGiveADeletion) {
    platform::testing::device dev;
    EXPECT_EQ(upnp::upnp_entry_text(GetParam().line), GetParam().text);
}

// In the first row the ranges 1000-1010 and 2000-2010 shrink to their end ports 1010 and 2010. The
// two "kept" rows differ from it in kind, "cpm-1:" and "cpm-0:". Port 70000 is above 65535, and
// the row without a protocol has four words where five are needed. The last row shows the protocol
// cut to six characters.
INSTANTIATE_TEST_SUITE_P(
    Table, UpnpListing,
    ::testing::Values(
        ListingCase{"upnp_entry_end_ports",
                    "cpm-2: enable=1 priv=192.168.1.20:1000-1010 pub=any:2000-2010 protocol=UDP",
                    "upnp:1:UDP:192.168.1.20:1010-1010:any:2010-2010"},
        ListingCase{"port_forward_kept", "cpm-1: enable=1 priv=192.168.1.20:80-80 pub=any:80-80 protocol=TCP",
                    std::nullopt},
        ListingCase{"local_service_kept", "cpm-0: enable=1 priv=any:80-80 pub=any:8080-8080 protocol=TCP",
                    std::nullopt},
        ListingCase{"address_with_a_command",
                    "cpm-2: enable=1 priv=1.2.3.4;reboot:80-80 pub=any:80-80 protocol=TCP", std::nullopt},
        ListingCase{"port_out_of_range",
                    "cpm-2: enable=1 priv=192.168.1.20:80-70000 pub=any:80-80 protocol=TCP", std::nullopt},
        ListingCase{"no_protocol", "cpm-2: enable=1 priv=192.168.1.20:80-80 pub=any:80-80", std::nullopt},
        ListingCase{"protocol_cut_at_six",
                    "cpm-2: enable=1 priv=192.168.1.20:80-80 pub=any:81-81 protocol=TCP/UDPX",
                    "upnp:1:TCP/UD:192.168.1.20:80-80:any:81-81"}),
    sys::testing::case_name());

// A MAC text and the bytes it should give, or nullopt where it must be refused.
struct MacCase {
    const char* what;
    const char* text;
    std::optional<std::array<unsigned char, 6>> mac;
};

class BaseMac : public ::testing::TestWithParam<MacCase> {};

TEST_P(BaseMac, SixHexNumbers) {
    EXPECT_EQ(upnp::parse_base_mac(GetParam().text), GetParam().mac);
}

// Each refused row breaks one rule: five words where six are needed, hex 100 (256) that does not
// fit a byte, and a last word with no hex digit. The newline at the end of the first row does no
// harm.
INSTANTIATE_TEST_SUITE_P(Table, BaseMac,
                         ::testing::Values(MacCase{"spaced", "0 1a 2b 3c 4d ff\n",
                                                   std::array<unsigned char, 6>{0, 0x1a, 0x2b, 0x3c, 0x4d,
                                                                                0xff}},
                                           MacCase{"five_numbers", "0 1a 2b 3c 4d", std::nullopt},
                                           MacCase{"byte_too_large", "0 1a 2b 3c 4d 100", std::nullopt},
                                           MacCase{"not_hex", "0 1a 2b 3c 4d zz", std::nullopt}),
                         sys::testing::case_name());

TEST(UpnpStop, KillsAndWaitsASecond) {
    platform::testing::device dev;
    EXPECT_EQ(rc_upnp({"stop"}), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAre("/usr/bin/killall miniupnpd"));
    // The wait belongs to the stop itself, so a plain stop takes the second as well.
    EXPECT_NEAR(static_cast<double>(dev.clock.slept_us), 1e6, 1e3);
}

TEST(UpnpKick, SignalsTheDaemon) {
    platform::testing::device dev;
    EXPECT_EQ(rc_upnp({"kick"}), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAre("/bin/killall -SIGUSR1 miniupnpd"));
}

TEST(UpnpUsage, UnknownActionPrintsTheUsage) {
    platform::testing::device dev;
    for (std::vector<const char*> words : {std::vector<const char*>{}, std::vector<const char*>{"flush"}}) {
        // The usage text goes to standard output, which is captured by running the applet in a
        // child process. The expected -1 is turned into exit status 0, and other results into 1.
        const auto run = sys::testing::run_in_child([&] { return rc_upnp(words) == -1 ? 0 : 1; });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "upnp [start|stop|restart]\n");
    }
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

}  // namespace
