/*
 * Runs the relay's start and stop, directly and through the rc_dnrd applet, and compares the shell
 * commands they issue, in order and to the blank. The fixture is itself the test device: settings,
 * files and interfaces go in, and commands, console text, marker files and the firewall's record
 * of kept rules come out. A table covers the four states a start can find, from plain relaying to
 * the setup wizard with the WAN up; the single tests cover odd input, long settings, stopping and
 * the marker that blocks the applet.
 */
#include "svcmux/dnrd/dnrd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Lines = std::vector<std::string>;

namespace {

// Commands are compared as whole strings, so the doubled blanks here and in kHttp matter.
constexpr const char* kKill = "/bin/killall -9 dnrd_1  2>/dev/null";
constexpr const char* kLink = "/bin/ln -sf /usr/sbin/dnrd /var/dnrd_1";
constexpr const char* kDns = "-t nat -I PREROUTING -i group1 -p udp --dport 53 -j DNAT --to 192.168.1.1";
constexpr const char* kHttp = "-t nat -I  PREROUTING -i group1 -p tcp --dport 80 -j DNAT --to 192.168.1.1:80";
// Differs from kDns by the dnshj match alone, so plain relaying expects a narrower redirect than
// the blank and wizard states do.
constexpr const char* kFiltered =
    "-t nat -I PREROUTING -i group1 -p udp --dport 53 -m dnshj -j DNAT --to 192.168.1.1";

// -I puts a rule at the head of the chain. Inserted after kHttp, this one is met first, and RETURN
// lets web traffic to that server leave before the redirect.
std::string exempt(const char* server) {
    return std::string("-t nat -I  PREROUTING -i group1 -d ") + server + " -p tcp --dport 80 -j RETURN";
}

// Each rule of a start: deleted first, then inserted.
Lines inserted(std::initializer_list<std::string> rules) {
    Lines out;
    for (const std::string& rule : rules) {
        // The expectation borrows dnrd::deleting from the code under test; the stop test spells
        // one deletion out in full.
        out.push_back("iptables " + dnrd::deleting(rule));
        out.push_back("iptables " + rule);
    }
    return out;
}

Lines join(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Group 1 of a router at 192.168.1.1 whose WAN gave one DNS server.
class Relay : public ::testing::Test, public platform::testing::device {
  protected:
    Relay()
        : device{{"lan_if", "group1"},
                 {"lan_ipaddr", "192.168.1.1"},
                 {"product_name", "QR9000"},
                 {"wizard_http_exempt", "100.64.0.1 100.64.0.2"}} {
        // The interface and `lan_ipaddr` agree here; tests that need the stored address to be used
        // remove the interface first.
        interfaces.set_ipv4("group1", "192.168.1.1", "255.255.255.0");
        put("/etc/resolv.conf", "nameserver 100.64.0.1\n");
    }

    int rc_dnrd(std::vector<std::string> words) {
        return sys::testing::call_applet(dnrd_main, "rc_dnrd", words);
    }

    // The rules recorded for group 1, one a line, with the owner's word "dnrd" in front.
    Lines kept() const { return sys::testing::text_lines(rt("firewall", "kept_", 1)); }
};

// One state and its outcome: the two settings and `wan_up` are the input, the three lists what a
// start must leave behind.
struct StateCase {
    const char* what;
    const char* blank_state;
    const char* config_state;
    bool wan_up;
    Lines commands;
    Lines kept;
    Lines markers;
};

class RelayStates : public Relay, public ::testing::WithParamInterface<StateCase> {};

TEST_P(RelayStates, CommandsRulesAndMarkers) {
    const StateCase& c = GetParam();
    set_cfg("blank_state", c.blank_state);
    set_cfg("config_state", c.config_state);
    // The file's presence stands for a WAN that is up.
    if (c.wan_up) put("/tmp/wan_uptime", "1");
    // Called with 3, yet the expected interface, rules and records are those of group 1.
    start_dnrd(3);
    EXPECT_THAT(runner.commands, ElementsAreArray(c.commands));
    Lines want_kept;
    // Kept rules carry neither "iptables" nor a deletion, just the owner and the inserting form.
    for (const std::string& rule : c.kept) want_kept.push_back("dnrd " + rule);
    EXPECT_THAT(kept(), ElementsAreArray(want_kept));
    // Collected in the fixed order of the loop, so a case must list its markers in that order too.
    Lines markers;
    for (const char* marker : {"/tmp/blank_state.out", "/tmp/brs_hijack.out", "/tmp/brs_gui_hijack"})
        if (exists(marker)) markers.push_back(marker);
    EXPECT_THAT(markers, ElementsAreArray(c.markers));
    EXPECT_EQ(rt("firewall", "dnrd_lan_", 1), "192.168.1.1");
}

// In the normal state the relay starts before its rule goes in, with the upstream server and -q.
// In the other three the redirects come first and -g names the local domain. The blank state
// redirects DNS alone and gets no server although the WAN is up; the web stage "c" with the WAN up
// adds the server, the exemptions and a second marker.
const StateCase kStates[] = {
    {"normal",
     "0",
     "",
     false,
     join({{kKill, kLink, "/var/dnrd_1 -a 192.168.1.1 -m hosts -c off -r 0   -s 100.64.0.1  -o 0 -q 'xxx'&"},
           inserted({kFiltered})}),
     {kFiltered},
     {}},
    {"blank",
     "1",
     "",
     true,
     join({{kKill, kLink},
           inserted({kDns}),
           {"/var/dnrd_1 -a 192.168.1.1 -m hosts -c off -r 0 -g myquorvel.com&"}}),
     {kDns},
     {"/tmp/blank_state.out"}},
    {"wizard with the WAN down",
     "0",
     "b",
     false,
     join({{kKill, kLink},
           inserted({kDns, kHttp}),
           {"/var/dnrd_1 -a 192.168.1.1 -m hosts -c off -r 0 -g myquorvel.com&"}}),
     {kDns, kHttp},
     {"/tmp/brs_hijack.out"}},
    {"wizard web stage with the WAN up",
     "0",
     "c",
     true,
     join({{kKill, kLink},
           inserted({kDns, kHttp, exempt("100.64.0.1"), exempt("100.64.0.2")}),
           {"/var/dnrd_1 -a 192.168.1.1 -m hosts -c off -r 0 -g myquorvel.com  -s 100.64.0.1 &"}}),
     {kDns, kHttp, exempt("100.64.0.1"), exempt("100.64.0.2")},
     {"/tmp/brs_hijack.out", "/tmp/brs_gui_hijack"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, RelayStates, ::testing::ValuesIn(kStates), sys::testing::case_name());

TEST_F(Relay, WritesTheHostsFile) {
    set_cfg("wan_account", "isp-user");
    set_cfg("storage_machine_name", "nas");
    start_dnrd(1);
    Lines want = sys::testing::golden_lines(
        "svcmux/dnrd/testdata/hosts",
        {{"ip", "192.168.1.1"}, {"product", "QR9000"}, {"account", "isp-user"}, {"storage", "nas"}});
    std::string text;
    for (const std::string& line : want) text += line + "\n";
    // The whole file is compared, so an extra name or a missing last newline fails as well.
    EXPECT_EQ(file("/etc/hosts"), text);
}

TEST_F(Relay, ANewlineInTheAccountAddsNoHostsLine) {
    set_cfg("wan_account", "x\n6.6.6.6 bank.example");
    start_dnrd(1);
    // The value is refused as a whole: its harmless first part must not bring the rest along.
    EXPECT_THAT(file("/etc/hosts"), Not(HasSubstr("bank.example")));
    EXPECT_THAT(file("/etc/hosts"), Not(HasSubstr("6.6.6.6")));
}

TEST_F(Relay, TheStoredAddressWhenTheInterfaceHasNone) {
    interfaces.remove("group1");
    set_cfg("lan_ipaddr", "192.168.5.1");
    start_dnrd(1);
    EXPECT_THAT(runner.commands, Contains(HasSubstr("-a 192.168.5.1 ")));
}

TEST_F(Relay, ABadAddressStartsNothing) {
    interfaces.remove("group1");
    set_cfg("lan_ipaddr", "192.168.1.1;reboot");
    start_dnrd(1);
    // Not even the killall is issued, so a relay already running is left in place.
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_THAT(console.take(), HasSubstr("LAN address \"192.168.1.1;reboot\" refused"));
}

// SYSTEM takes 1023 characters; the table alone may have 2047.
TEST_F(Relay, ALongParentalControlTableReachesTheRelayWhole) {
    std::string table(2047, 'a');
    // A blank would split the shell word and a quote would end it early, so the table tests the
    // quoting as well as the length.
    table[10] = ' ';
    table[20] = '\'';
    set_cfg("ParentalControl", "1");
    set_cfg("PC_table", table);
    start_dnrd(1);
    // Index 2 is the relay after the kill and the link; the assertion stops the test before a read
    // past the end.
    ASSERT_GE(runner.commands.size(), 3u);
    const std::string& relay = runner.commands[2];
    EXPECT_THAT(relay, AllOf(HasSubstr(" -o 1 -q "), HasSubstr(std::string(1000, 'a'))));
    EXPECT_GT(relay.size(), 2047u);
    sys::testing::real_shell shell;
    std::string word;
    // The text after " -q " is the quoted table plus the closing '&'. The 5 takes off the four
    // characters of " -q " and that '&', so a real shell unquotes one word and prints it back.
    ASSERT_EQ(
        sys::runner().read(
            "printf %s " + relay.substr(relay.find(" -q ") + 4, relay.size() - relay.find(" -q ") - 5), word),
        0);
    EXPECT_EQ(word, table);
}

TEST_F(Relay, NothingInWdsRepeaterModeButTheStopStillCleans) {
    set_cfg("wifi_wds", "1");
    set_cfg("wifi_wds_apmode", "repeater");
    start_dnrd(1);
    stop_dnrd(1);
    EXPECT_THAT(runner.commands, Contains(kKill));
    EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("/var/dnrd_1 -a"))));
}

TEST_F(Relay, StopDeletesEveryRuleAndForgetsThem) {
    start_dnrd(1);
    runner.commands.clear();
    stop_dnrd(1);
    // The start inserted kFiltered alone, but the stop deletes the rules of the other states too,
    // because the state may have changed in between. The first deletion is written out, as its
    // blanks differ from kHttp.
    EXPECT_THAT(
        runner.commands,
        ElementsAre("iptables -t nat -D PREROUTING -i group1 -p tcp --dport 80 -j DNAT --to 192.168.1.1:80",
                    "iptables " + dnrd::deleting(kFiltered), "iptables " + dnrd::deleting(kDns),
                    "iptables " + dnrd::deleting(exempt("100.64.0.1")),
                    "iptables " + dnrd::deleting(exempt("100.64.0.2")), kKill));
    EXPECT_THAT(kept(), IsEmpty());
}

TEST_F(Relay, TheBlankMarkerBlocksEveryActionStopIncluded) {
    put("/tmp/blank_state.out", "lan_wan_conflict\n");
    for (const char* action : {"stop", "start", "restart"}) {
        EXPECT_EQ(rc_dnrd({action}), 0);
        EXPECT_THAT(runner.commands, IsEmpty()) << action;
    }
    // The message quotes the marker's first line without its newline.
    EXPECT_THAT(console.take(),
                HasSubstr("do dnrd will do nothing, because we are blocked by dnshj(lan_wan_conflict) \n"));
}

TEST_F(Relay, UsageWithoutActionAndNothingForAnUnknownOne) {
    EXPECT_EQ(rc_dnrd({}), -1);
    // An unknown action still returns 0, as dnrd_main passes no_usage and drops the result of
    // run_action.
    EXPECT_EQ(rc_dnrd({"bogus", "2"}), 0);
    EXPECT_THAT(runner.commands, IsEmpty());
}

TEST_F(Relay, RestartStopsThenStartsOnce) {
    EXPECT_EQ(rc_dnrd({"restart", "2"}), 0);
    // One kill comes from the stop and one from the start; the rule is inserted once.
    EXPECT_EQ(std::count(runner.commands.begin(), runner.commands.end(), std::string(kKill)), 2);
    EXPECT_EQ(
        std::count(runner.commands.begin(), runner.commands.end(), "iptables " + std::string(kFiltered)), 1);
}

}  // namespace
