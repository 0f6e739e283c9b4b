/*
 * Runs the firewall actions on a fake device and compares the exact iptables arguments, in order,
 * with the lines expected. Most tests take one path: configuration values and runtime records are
 * set, rc_firewall runs an action, and then the script's rules, the programs started, the shell
 * commands and the records left are checked. Rules shared by a whole suite are joined on in the
 * test body, so a table's want field holds just what differs. A few tests call the fw functions
 * directly, with no run. Text in the expected lines must match to the last space, as the
 * comparison is by whole string.
 */
#include "svcmux/firewall/fw_block.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "platform/factory/factory_testing.h"
#include "svcmux/firewall/fw_testing.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using fw::testing::list;

using lines = fw::testing::lines;

// Keyword blocking built from its settings: the trusted host is let through always, and logged first
// only when the tool left a pattern file to match against.
struct KeyblockCase {
    const char* what;
    fw::keyblock_settings settings;
    // Given by hand here, so these cases need neither the keyword tool nor a file on the device.
    bool patterns;
    lines rules;
};

class KeyblockRules : public ::testing::TestWithParam<KeyblockCase> {};

// Joins the two builders' output in the order a run writes it. They are separate because the
// keyword tool has to run between them: the second half depends on whether it left a file.
TEST_P(KeyblockRules, HooksThenTrustedThenPatterns) {
    const KeyblockCase& c = GetParam();
    lines out = fw::keyblock_hook_rules(c.settings);
    const lines match = fw::keyblock_match_rules(c.settings, c.patterns);
    out.insert(out.end(), match.begin(), match.end());
    EXPECT_THAT(out, ElementsAreArray(c.rules));
}

// The hooks for fw_block 1. With fw_block 2 a schedule condition goes between the two HTTP_DETECT
// rules and the INVALID drop, so that case can't start from this constant.
const lines kAlwaysHooks = {"-A HTTP_DETECT -p tcp -j SKIPLOG", "-A HTTP_DETECT -p tcp -j HTTP",
                            "-A KEY_BLOCK_HTTP -m conntrack --ctstate INVALID -j DROP"};

// Takes head by value, so the shared constant passed in stays as it is for the next case.
lines with(lines head, std::initializer_list<const char*> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The settings are filled by position: on, block, keywords, trusted. Without a pattern file the
// trusted host keeps its RETURN but gets no log rule; without a trusted host just the BLOCK_HTTP
// rule follows the hooks.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyblockRules,
    ::testing::Values(
        KeyblockCase{"scheduled_trusted_with_patterns",
                     {true, 2, {"ads"}, "192.168.1.50"},
                     true,
                     sys::testing::golden_lines("svcmux/firewall/testdata/keyblock_trusted.txt")},
        KeyblockCase{"trusted_without_patterns",
                     {true, 1, {"ads"}, "192.168.1.50"},
                     false,
                     with(kAlwaysHooks, {"-A KEY_BLOCK_HTTP -s 192.168.1.50 -j RETURN"})},
        KeyblockCase{
            "patterns_without_trusted",
            {true, 1, {"ads"}, std::nullopt},
            true,
            with(kAlwaysHooks, {"-A KEY_BLOCK_HTTP -m http_string --file /tmp/url_keyword -j BLOCK_HTTP"})}),
    sys::testing::case_name());

// The fake keeps this as a plain file, so each notice written to the switch can be read back as
// one line, in order.
constexpr const char* kArpSwitch = "/proc/arp_protect_enable";
constexpr const char* kKeywordTool = "/usr/sbin/iptpat_util";

// Fields are separated by byte 2. The separator stays in a literal of its own because a hex escape
// takes in all the hex digits after it: "\x02192" would be a single escape, out of range for a
// char.
std::string reserved(const std::string& name, const std::string& address, const std::string& mac) {
    return name + "\x02" + address + "\x02" + mac;
}

// The lines of a run that name a family's chains.
lines lines_naming(const lines& all, const std::string& chain) {
    // A plain substring search that keeps the order. A group run writes the rules of several
    // families into one script, and this picks out one: "LOCAL_" finds LOCAL_RIP, LOCAL_TELNET and
    // LOCAL_SERVICE_NAT together.
    lines out;
    for (const std::string& line : all)
        if (line.find(chain) != std::string::npos) out.push_back(line);
    return out;
}

class Blocking : public ::testing::Test, public fw::testing::firewall_device {
  protected:
    Blocking() {
        // Starts the switch empty, so what a test reads back is what its run wrote.
        put(kArpSwitch, "");
        // The keyword tool makes the pattern file with its first keyword, as the board's does.
        runner.on_start = [this](const sys::program_start& p) {
            // The seven words are the tool, -f, the file, -t, uri, add and the keyword, so index 2
            // is the file and index 6 the keyword. The keyword is appended to the text already
            // there, which means that old content survives unless the run removes the file first.
            if (p.argv.size() == 7 && p.argv[0] == kKeywordTool)
                put(p.argv[2], file(p.argv[2]) + p.argv[6] + "\n");
            // Any other program does nothing and reports success.
            return 0;
        };
    }

    // The rule texts of the last run's script.
    lines rules() const {
        // Cuts the 19 characters of the iptables path and its space by length, without comparing
        // them. A script line shorter than that would make substr throw and fail the test.
        lines out;
        for (const std::string& line : script())
            out.push_back(line.substr(std::string("/usr/sbin/iptables ").size()));
        return out;
    }

    // The words of every program started without a shell.
    std::vector<std::vector<std::string>> started() const {
        // Keeps the words apart instead of joining them, so a test can show that a keyword with
        // spaces or shell characters arrives as one argument.
        std::vector<std::vector<std::string>> out;
        for (const sys::program_start& p : runner.started) out.push_back(p.argv);
        return out;
    }
};

// ---- IM blocking -----------------------------------------------------------------------------------

struct ImCase {
    const char* what;
    const char* fw_import;
    const char* record;  // im_ of group 1 before the run
    // The words of the action; a number of 1 or more after "im" limits the run to that group.
    std::vector<const char*> words;
    lines want;
    // Read from group 1 even when the case runs another group, which is how the last case shows
    // that group 1's record was left alone.
    const char* record_after;
};

// Blocking already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class Im : public Blocking, public ::testing::WithParamInterface<ImCase> {};

TEST_P(Im, DeletesByItsRecordAndAddsWhenOn) {
    const ImCase& c = GetParam();
    set_cfg("fw_import", c.fw_import);
    // The record says what the previous run added. Deletion follows it and not the current
    // fw_import, so rules can still be taken out after the setting has changed.
    set_rt("firewall", "im_", 1, c.record);
    rc_firewall(c.words);
    EXPECT_THAT(rules(), ElementsAreArray(c.want));
    EXPECT_EQ(rt("firewall", "im_", 1), c.record_after);
}

const lines kImAdd = {"-t nat -A IM_NAT -i group1 -j DROP", "-A IM_FILTER -i group1 -j DROP"};
// Repeats the added rules word for word, since iptables -D finds a rule by its full specification.
const lines kImDelete = {"-t nat -D IM_NAT -i group1 -j DROP", "-D IM_FILTER -i group1 -j DROP"};
lines joined(lines a, const lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// With the record at "1" and blocking still on, the run deletes its two rules before adding them
// again, so they don't pile up. With fw_import "2" and no record there is nothing to delete or
// add, and the record stays empty instead of becoming "0".
const ImCase kImCases[] = {
    {"on adds", "1", "", {"im"}, kImAdd, "1"},
    {"on again deletes then adds", "1", "1", {"im"}, joined(kImDelete, kImAdd), "1"},
    {"off deletes", "0", "1", {"im", "0"}, kImDelete, "0"},
    {"off without a record writes nothing", "", "0", {"im"}, {}, "0"},
    {"a value of 2 is not on", "2", "", {"im"}, {}, ""},
    {"another group leaves group 1 alone",
     "1",
     "",
     {"im", "3"},
     {"-t nat -A IM_NAT -i group3 -j DROP", "-A IM_FILTER -i group3 -j DROP"},
     ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, Im, ::testing::ValuesIn(kImCases), sys::testing::case_name());

// ---- keyword blocking ------------------------------------------------------------------------------

struct KeywordCase {
    const char* what;
    const char* fw_block;
    std::string keywords;
    const char* trust_enable;
    const char* trust;
    lines want;  // after the three removals
    // The keywords the tool must be started with, one start for each, in list order.
    std::vector<std::string> tool_keywords;
    bool schedule_restart;
};

class Keyword : public Blocking, public ::testing::WithParamInterface<KeywordCase> {};

// Flushing KEY_BLOCK_HTTP doesn't reach the two hooks, which sit in HTTP_DETECT, so they are
// deleted one by one. These three lines come first in each run, even when blocking is off.
const lines kKeywordRemoval = {"-F KEY_BLOCK_HTTP", "-D HTTP_DETECT -p tcp -j SKIPLOG",
                               "-D HTTP_DETECT -p tcp -j HTTP"};

TEST_P(Keyword, BuildsThePatternFileAndTheChain) {
    const KeywordCase& c = GetParam();
    set_cfg("fw_block", c.fw_block);
    set_cfg("fw_block_keyword", c.keywords);
    set_cfg("fw_block_trust_enable", c.trust_enable);
    set_cfg("fw_block_trust", c.trust);
    // Seeds a pattern from an earlier run. As the fake tool appends, this text would still be
    // there at the end if the run didn't clear the file before starting the tool.
    put(fw::kUrlKeywordFile, "left from the last run\n");
    rc_firewall({"keyblock"});
    EXPECT_THAT(rules(), ElementsAreArray(joined(kKeywordRemoval, c.want)));
    std::vector<std::vector<std::string>> want_started;
    for (const std::string& keyword : c.tool_keywords)
        want_started.push_back({kKeywordTool, "-f", "/tmp/url_keyword", "-t", "uri", "add", keyword});
    EXPECT_THAT(started(), ElementsAreArray(want_started));
    // Commands are compared in order: the schedule restart, expected just for fw_block 2, comes
    // before the script is run.
    lines want_commands;
    if (c.schedule_restart) want_commands.push_back("/usr/sbin/rc schedule restart");
    want_commands.push_back("/bin/sh /tmp/rule");
    EXPECT_THAT(runner.commands, ElementsAreArray(want_commands));
    EXPECT_THAT(file(fw::kUrlKeywordFile), Not(HasSubstr("left from the last run")));
}

const lines kDetectAll = {"-A HTTP_DETECT -p tcp -j SKIPLOG", "-A HTTP_DETECT -p tcp -j HTTP"};
const char* const kInvalidDrop = "-A KEY_BLOCK_HTTP -m conntrack --ctstate INVALID -j DROP";
const char* const kBlock = "-A KEY_BLOCK_HTTP -m http_string --file /tmp/url_keyword -j BLOCK_HTTP";

// In the trusted case the log rule is written after the RETURN but uses -I, so it lands at the
// head of the chain. Packets then meet DLOG, the INVALID drop, the RETURN and BLOCK_HTTP in that
// order. In the last case 130 characters become 127, the empty item starts no tool, and the text
// with shell characters is passed on unchanged.
const KeywordCase kKeywordCases[] = {
    {"off", "0", list({"games"}), "0", "", {}, {}, false},
    {"on without keywords", "1", "", "0", "", {}, {}, false},
    {"always, keywords in list order",
     "1",
     list({"games", "poker"}),
     "0",
     "",
     joined(kDetectAll, {kInvalidDrop, kBlock}),
     {"games", "poker"},
     false},
    {"on schedule",
     "2",
     list({"games"}),
     "0",
     "",
     joined(kDetectAll,
            {"-A KEY_BLOCK_HTTP -m condition ! --condition schedule -j RETURN", kInvalidDrop, kBlock}),
     {"games"},
     true},
    {"trusted host logged first and returned after the invalid drop",
     "1",
     list({"games"}),
     "1",
     "192.168.1.20",
     joined(kDetectAll, {kInvalidDrop, "-A KEY_BLOCK_HTTP -s 192.168.1.20 -j RETURN",
                         "-I KEY_BLOCK_HTTP -s 192.168.1.20 -m http_string --file /tmp/url_keyword --trust 1 "
                         "-j DLOG --log-level 4 "
                         "--log-prefix \"[TRUST]\"",
                         kBlock}),
     {"games"},
     false},
    {"trust not enabled",
     "1",
     list({"games"}),
     "0",
     "192.168.1.20",
     joined(kDetectAll, {kInvalidDrop, kBlock}),
     {"games"},
     false},
    {"hostile trusted host is left out",
     "1",
     list({"games"}),
     "1",
     "1.2.3.4;reboot",
     joined(kDetectAll, {kInvalidDrop, kBlock}),
     {"games"},
     false},
    {"keyword cut at 127, empty items skipped, hostile text one word",
     "1",
     list({std::string(130, 'k'), "", "$(reboot) `x` 'y'"}),
     "0",
     "",
     joined(kDetectAll, {kInvalidDrop, kBlock}),
     {std::string(127, 'k'), "$(reboot) `x` 'y'"},
     false},
};
INSTANTIATE_TEST_SUITE_P(Cases, Keyword, ::testing::ValuesIn(kKeywordCases), sys::testing::case_name());

// Replaces the fixture's tool with one that reports success but writes no file. The exit status is
// therefore not enough: the log and block rules need the file itself.
TEST_F(Blocking, KeywordRuleWaitsForThePatternFile) {
    // A tool that wrote nothing leaves no rule that names the file.
    runner.on_start = [](const sys::program_start&) { return 0; };
    set_cfg("fw_block", "1");
    set_cfg("fw_block_keyword", "games");
    set_cfg("fw_block_trust_enable", "1");
    set_cfg("fw_block_trust", "192.168.1.20");
    rc_firewall({"keyblock"});
    // The trusted host's RETURN names no file, so it is still written.
    EXPECT_THAT(rules(),
                ElementsAreArray(joined(joined(kKeywordRemoval, kDetectAll),
                                        {kInvalidDrop, "-A KEY_BLOCK_HTTP -s 192.168.1.20 -j RETURN"})));
}

// ---- IP/MAC binding --------------------------------------------------------------------------------

struct IpMacCase {
    const char* what;
    const char* region;
    const char* enable;
    lines want;  // after the two flushes
    // The lines expected in the ARP switch: the on or off notice first, then one line for each
    // bound pair.
    lines notices;
    lines commands;  // before the script's run
};

class IpMac : public Blocking, public ::testing::WithParamInterface<IpMacCase> {};

const char* const kArpTable =
    "IP address       HW type     Flags       HW address            Mask     Device\n"
    "192.168.1.50     0x1         0x6         02:1a:b0:00:00:02     *        group1\n"
    "192.168.1.60     0x1         0x2         02:1a:b0:00:00:03     *        group1\n"
    "10.0.0.1         0x1         0x6         02:1a:b0:00:00:04     *        eth3\n";

TEST_P(IpMac, ClearsPermanentEntriesAndBindsTheReservedPairs) {
    const IpMacCase& c = GetParam();
    factory::testing::set_region(c.region);
    set_cfg("en_ipmac_enable", c.enable);
    // The first MAC is stored with capitals and expected in lower case in the rules, the notices
    // and the arp commands.
    set_cfg("dhcp_reserved", list({reserved("printer", "192.168.1.50", "02:1A:B0:00:00:02"),
                                   reserved("nas", "192.168.1.51", "02:1a:b0:00:00:05")}));
    put("/proc/net/arp", kArpTable);
    rc_firewall({"group", "1"});
    lines got = rules();
    // Other families write their rules earlier in the same group run. Comparing from this flush to
    // the end of the script also shows that nothing is written after the binding rules.
    auto first = std::find(got.begin(), got.end(), "-F IPMAC_FILTER");
    ASSERT_NE(first, got.end());
    EXPECT_THAT(lines(first, got.end()),
                ElementsAreArray(joined({"-F IPMAC_FILTER", "-t nat -F IPMAC_LAN"}, c.want)));
    EXPECT_THAT(file_lines(kArpSwitch), ElementsAreArray(c.notices));
    lines commands = runner.commands;
    // Leaves just the arp commands, since the run starts other commands too, the script among
    // them.
    std::erase_if(commands, [](const std::string& cmd) { return !cmd.starts_with("/usr/sbin/arp"); });
    EXPECT_THAT(commands, ElementsAreArray(c.commands));
}

// Rules match in order, so both chains must end with their DROP or the bound pairs would be caught
// by it. The filter chain drops every unbound host's packet, while the nat chain drops only web
// access to the router's own address.
const lines kBound = {
    "-A IPMAC_FILTER -s 192.168.1.50 -m mac --mac-source 02:1a:b0:00:00:02 -j ACCEPT",
    "-t nat -A IPMAC_LAN -s 192.168.1.50 -m mac --mac-source 02:1a:b0:00:00:02 -d 192.168.1.1 -j ACCEPT",
    "-A IPMAC_FILTER -s 192.168.1.51 -m mac --mac-source 02:1a:b0:00:00:05 -j ACCEPT",
    "-t nat -A IPMAC_LAN -s 192.168.1.51 -m mac --mac-source 02:1a:b0:00:00:05 -d 192.168.1.1 -j ACCEPT",
    "-A IPMAC_FILTER -j DROP",
    "-t nat -A IPMAC_LAN -p tcp --dport 80 -d 192.168.1.1 -j DROP"};
// The number after "ipmac=" is the pair's index in the list, counted from 0.
const lines kBoundNotices = {"enable_ipmac=1", "ipmac=0 192.168.1.50 02:1a:b0:00:00:02",
                             "ipmac=1 192.168.1.51 02:1a:b0:00:00:05"};
const lines kBoundArp = {"/usr/sbin/arp -d 192.168.1.50", "/usr/sbin/arp -s 192.168.1.50 02:1a:b0:00:00:02",
                         "/usr/sbin/arp -s 192.168.1.51 02:1a:b0:00:00:05"};

// Binding needs both the setting and a region that has it. "NA" with the setting on ends like "RU"
// with it off: chains flushed, switch told 0, and the old permanent entry removed.
const IpMacCase kIpMacCases[] = {
    {"Russia binds", "RU", "1", kBound, kBoundNotices, kBoundArp},
    {"China binds too", "PR", "1", kBound, kBoundNotices, kBoundArp},
    {"another region only clears", "NA", "1", {}, {"enable_ipmac=0"}, {"/usr/sbin/arp -d 192.168.1.50"}},
    {"off only clears", "RU", "0", {}, {"enable_ipmac=0"}, {"/usr/sbin/arp -d 192.168.1.50"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, IpMac, ::testing::ValuesIn(kIpMacCases), sys::testing::case_name());

struct ReservedCase {
    const char* what;
    std::string list;
    // The index counts skipped records as well, so a good record after a bad one is expected at 1,
    // not 0.
    std::vector<std::pair<int, std::string>> want;  // index, "address mac"
};

class Reserved : public Blocking, public ::testing::WithParamInterface<ReservedCase> {};

TEST_P(Reserved, SkipsWhatIsNotWhole) {
    std::vector<std::pair<int, std::string>> got;
    for (const fw::bound_pair& p : fw::bound_pairs(GetParam().list))
        got.emplace_back(p.index, p.address + " " + p.mac);
    EXPECT_THAT(got, ElementsAreArray(GetParam().want));
}

const ReservedCase kReservedCases[] = {
    {"an address longer than its field is not cut into another",
     list({reserved("a", "192.168.100.2345", "02:1a:b0:00:00:02"),
           reserved("b", "192.168.1.7", "02:1a:b0:00:00:07")}),
     {{1, "192.168.1.7 02:1a:b0:00:00:07"}}},
    {"a MAC longer than its field", list({reserved("a", "192.168.1.2", "02:1a:b0:00:00:022")}), {}},
    {"fewer than three fields",
     list({"a\x02"
           "192.168.1.2",
           reserved("b", "192.168.1.3", "02:1a:b0:00:00:03")}),
     {{1, "192.168.1.3 02:1a:b0:00:00:03"}}},
    {"the MAC is the rest of the record", list({reserved("a", "192.168.1.2", "02:1a:b0:00:00:02\x02x")}), {}},
    {"hostile values",
     list({reserved("a", "1.2.3.4;reboot", "02:1a:b0:00:00:02"), reserved("b", "1.2.3.4", "$(reboot)")}),
     {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, Reserved, ::testing::ValuesIn(kReservedCases), sys::testing::case_name());

// Calls the parser directly with two fields. The message must carry the record's index, so that
// the bad entry can be found in a long list.
TEST_F(Blocking, ShortReservedRecordIsNamedOnTheConsole) {
    fw::bound_pairs(
        "printer\x02"
        "192.168.1.2");
    EXPECT_THAT(console.take(), HasSubstr("dhcp_reserved record 0 has fewer than three fields"));
}

// ---- local services --------------------------------------------------------------------------------

struct LocalCase {
    const char* what;
    const char* version;
    const char* direction;
    // Just the RIP lines; the telnet and setup rules are the same in each case and are joined on
    // in the test.
    lines rip;
};

class Local : public Blocking, public ::testing::WithParamInterface<LocalCase> {};

// The nat rule goes in with -I, ahead of what LOCAL_SERVICE_NAT already holds, while the filter
// rule is appended. UDP 520 is the RIP port.
const lines kRipOpen = {"-A LOCAL_RIP -p udp --dport 520 -j ACCEPT",
                        "-t nat -I LOCAL_SERVICE_NAT -p udp --dport 520 -j ACCEPT"};
// Port 5000 on the LAN address is sent on to the web server at port 80 of the same address, so the
// address appears twice in that rule.
const lines kLanAccess = {
    "-A LOCAL_TELNET -d 192.168.1.1 -p tcp --dport 23 -j ACCEPT",
    "-t nat -A LOCAL_SERVICE_NAT -d 192.168.1.1 -p tcp --dport 5000 -j DNAT --to 192.168.1.1:80"};

TEST_P(Local, OpensRipByItsSettingsAndTheLanServicesAlways) {
    const LocalCase& c = GetParam();
    set_cfg("rt_rip_version", c.version);
    set_cfg("rt_rip_direction", c.direction);
    rc_firewall({"group", "1"});
    EXPECT_THAT(lines_naming(rules(), "LOCAL_"), ElementsAreArray(joined(c.rip, kLanAccess)));
    // A RIP service that was never opened leaves its record empty. "0" appears only after a run
    // has deleted the rules, as a later test shows.
    EXPECT_EQ(rt("firewall", "rip_", 1), c.rip.empty() ? "" : "1");
    // These two records hold the address used in the rules and not a flag, so a later run can
    // delete them after the LAN address has changed.
    EXPECT_EQ(rt("firewall", "telnet_", 1), "192.168.1.1");
    EXPECT_EQ(rt("firewall", "setupwizard_", 1), "192.168.1.1");
}

// RIP opens when the version isn't 0 and the direction is "in" or "both"; sending only needs no
// open port.
const LocalCase kLocalCases[] = {
    {"in", "2", "in", kRipOpen},    {"both", "1", "both", kRipOpen}, {"out only", "2", "out", {}},
    {"version 0", "0", "both", {}}, {"unset", "", "", {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, Local, ::testing::ValuesIn(kLocalCases), sys::testing::case_name());

TEST_F(Blocking, LocalServicesDeleteWithTheRecordedAddressThenFollowTheNewOne) {
    set_cfg("rt_rip_version", "2");
    set_cfg("rt_rip_direction", "in");
    rc_firewall({"group", "1"});
    set_cfg("lan_ipaddr", "192.168.7.1");
    set_cfg("rt_rip_direction", "out");
    rc_firewall({"group", "1"});
    EXPECT_THAT(
        lines_naming(rules(), "LOCAL_"),
        ElementsAre(
            "-D LOCAL_RIP -p udp --dport 520 -j ACCEPT",
            "-t nat -D LOCAL_SERVICE_NAT -p udp --dport 520 -j ACCEPT",
            "-D LOCAL_TELNET -d 192.168.1.1 -p tcp --dport 23 -j ACCEPT",
            "-t nat -D LOCAL_SERVICE_NAT -d 192.168.1.1 -p tcp --dport 5000 -j DNAT --to 192.168.1.1:80",
            "-A LOCAL_TELNET -d 192.168.7.1 -p tcp --dport 23 -j ACCEPT",
            "-t nat -A LOCAL_SERVICE_NAT -d 192.168.7.1 -p tcp --dport 5000 -j DNAT --to 192.168.7.1:80"));
    EXPECT_EQ(rt("firewall", "rip_", 1), "0");
    EXPECT_EQ(rt("firewall", "telnet_", 1), "192.168.7.1");
}

// The record fails its check, so no delete rule is built from it. With no usable LAN address there
// is nothing to add either, and the record is kept as it was.
TEST_F(Blocking, HostileLocalRecordDeletesNothingAndIsKept) {
    set_rt("firewall", "telnet_", 1, "1.2.3.4;reboot");
    set_cfg("lan_ipaddr", "$(reboot)");
    set_cfg("lan_if", "");
    rc_firewall({"group", "1"});
    EXPECT_THAT(lines_naming(rules(), "LOCAL_"), IsEmpty());
    EXPECT_EQ(rt("firewall", "telnet_", 1), "1.2.3.4;reboot");
}

// ---- MAC blocking ----------------------------------------------------------------------------------

struct MacBlockCase {
    const char* what;
    const char* enable;
    // "0" selects the allow list; "1" or an empty value selects the block list.
    const char* state;
    const char* allow;
    const char* block;
    lines want;  // after the flush
};

class MacBlock : public Blocking, public ::testing::WithParamInterface<MacBlockCase> {};

TEST_P(MacBlock, RebuildsTheChainAndTellsTheLogDaemon) {
    const MacBlockCase& c = GetParam();
    set_cfg("macblock_enable", c.enable);
    set_cfg("block_state", c.state);
    set_cfg("mac_allow_list", c.allow);
    set_cfg("mac_block_list", c.block);
    // Runs twice because this family keeps no record: the flush alone must stop the second run
    // from adding to the first one's rules.
    for (int run = 0; run < 2; ++run) {
        // Cleared so that the signal checked below belongs to this run and not the one before.
        runner.commands.clear();
        rc_firewall({"group", "1"});
        EXPECT_THAT(lines_naming(rules(), "MAC_BLOCK"), ElementsAreArray(joined({"-F MAC_BLOCK"}, c.want)));
        EXPECT_THAT(runner.commands, ::testing::Contains("/usr/bin/killall -14 access_logd"));
    }
}

// For a blocked MAC the accepted UDP ports and the web REJECT must come before its DROP, and hosts
// not listed fall through to the final RETURN. Allow mode turns this round: listed hosts return at
// once, the same port rules apply to the rest, and the chain ends in DROP. The list of the other
// mode is ignored, so 02:00:00:00:00:02 appears in no rule there.
const MacBlockCase kMacBlockCases[] = {
    {"off", "0", "1", "", "02:00:00:00:00:01", {"-A MAC_BLOCK -j RETURN"}},
    {"block list, hostile and empty items skipped",
     "1",
     "1",
     "",
     "02:00:00:00:00:01;;$(reboot);02:00:00:00:00:0A",
     {"-A MAC_BLOCK -p udp --dport 67 -m mac --mac-source 02:00:00:00:00:01  -j ACCEPT",
      "-A MAC_BLOCK -p udp --dport 135 -m mac --mac-source 02:00:00:00:00:01 -j ACCEPT",
      "-A MAC_BLOCK -p udp --dport 137 -m mac --mac-source 02:00:00:00:00:01 -j ACCEPT",
      "-A MAC_BLOCK -p udp --dport 139 -m mac --mac-source 02:00:00:00:00:01 -j ACCEPT",
      "-A MAC_BLOCK -p udp --dport 53 -m mac --mac-source 02:00:00:00:00:01  -j ACCEPT",
      "-A MAC_BLOCK -p tcp --dport 80 -m mac --mac-source 02:00:00:00:00:01 -j REJECT --reject-with "
      "mac-block",
      "-A MAC_BLOCK -m mac --mac-source 02:00:00:00:00:01 -j DROP",
      "-A MAC_BLOCK -p udp --dport 67 -m mac --mac-source 02:00:00:00:00:0a  -j ACCEPT",
      "-A MAC_BLOCK -p udp --dport 135 -m mac --mac-source 02:00:00:00:00:0a -j ACCEPT",
      "-A MAC_BLOCK -p udp --dport 137 -m mac --mac-source 02:00:00:00:00:0a -j ACCEPT",
      "-A MAC_BLOCK -p udp --dport 139 -m mac --mac-source 02:00:00:00:00:0a -j ACCEPT",
      "-A MAC_BLOCK -p udp --dport 53 -m mac --mac-source 02:00:00:00:00:0a  -j ACCEPT",
      "-A MAC_BLOCK -p tcp --dport 80 -m mac --mac-source 02:00:00:00:00:0a -j REJECT --reject-with "
      "mac-block",
      "-A MAC_BLOCK -m mac --mac-source 02:00:00:00:00:0a -j DROP", "-A MAC_BLOCK -j RETURN"}},
    {"allow list",
     "1",
     "0",
     "02:00:00:00:00:01",
     "02:00:00:00:00:02",
     {"-A MAC_BLOCK -m mac --mac-source 02:00:00:00:00:01 -j RETURN",
      "-A MAC_BLOCK -p udp --dport 67 -j ACCEPT", "-A MAC_BLOCK -p udp --dport 135 -j ACCEPT",
      "-A MAC_BLOCK -p udp --dport 137 -j ACCEPT", "-A MAC_BLOCK -p udp --dport 139 -j ACCEPT",
      "-A MAC_BLOCK -p udp --dport 53 -j ACCEPT",
      "-A MAC_BLOCK -p tcp --dport 80 -j REJECT --reject-with mac-block", "-A MAC_BLOCK -j DROP"}},
    {"empty block list", "1", "", "", "", {"-A MAC_BLOCK -j RETURN"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, MacBlock, ::testing::ValuesIn(kMacBlockCases), sys::testing::case_name());

TEST_F(Blocking, MacListIsCutAt1503Characters) {
    // 83 whole MACs of 18 characters fill 1494; the 84th is cut after 9 characters and so refused.
    std::string stored;
    // Makes 90 different addresses, 1620 characters in all, well past the limit. Values below 16
    // get a leading zero, as each byte needs two hex digits.
    for (int n = 0; n < 90; ++n)
        stored += "02:00:00:00:00:" + std::string(n < 16 ? "0" : "") +
                  (std::stringstream() << std::hex << n).str() + ";";
    EXPECT_EQ(fw::mac_list(stored).size(), 83u);
}

// ---- OpenVPN and VPN pass-through ------------------------------------------------------------------

struct OpenVpnCase {
    const char* what;
    const char* enable;
    const char* tun_protocol;
    const char* tun_port;
    // The tap server is the same in each case, so its rule also shows that a refused tun server
    // doesn't take the other one with it.
    lines want;  // after the flushes
};

class OpenVpn : public Blocking, public ::testing::WithParamInterface<OpenVpnCase> {};

TEST_P(OpenVpn, AcceptsBothServersAndTheTunnels) {
    const OpenVpnCase& c = GetParam();
    set_cfg("openvpn_enable", c.enable);
    set_cfg("openvpn_tun_protocol", c.tun_protocol);
    set_cfg("openvpn_tun_port", c.tun_port);
    set_cfg("openvpn_tap_protocol", "udp");
    set_cfg("openvpn_tap_port", "12974");
    rc_firewall({"openvpn"});
    EXPECT_THAT(rules(), ElementsAreArray(joined({"-F OPEN_VPN", "-F FWD_OPEN_VPN"}, c.want)));
}

// "tun+" matches any interface whose name begins with tun. The pair is written once, after the
// servers' rules and not once for each.
const lines kTunnels = {"-A OPEN_VPN -i tun+ -j ACCEPT", "-A FWD_OPEN_VPN -i tun+ -j ACCEPT"};

// A port of 70000 is above 65535, so the server is left out and not opened on some other port.
// With OpenVPN off the two flushes still run, which removes the rules of an earlier run.
const OpenVpnCase kOpenVpnCases[] = {
    {"on", "1", "tcp", "12973",
     joined({"-A OPEN_VPN  -p tcp --dport 12973 -j ACCEPT", "-A OPEN_VPN  -p udp --dport 12974 -j ACCEPT"},
            kTunnels)},
    {"off", "0", "tcp", "12973", {}},
    {"hostile protocol leaves its server out", "1", "tcp;reboot", "12973",
     joined({"-A OPEN_VPN  -p udp --dport 12974 -j ACCEPT"}, kTunnels)},
    {"port out of range leaves its server out", "1", "udp", "70000",
     joined({"-A OPEN_VPN  -p udp --dport 12974 -j ACCEPT"}, kTunnels)},
};
INSTANTIATE_TEST_SUITE_P(Cases, OpenVpn, ::testing::ValuesIn(kOpenVpnCases), sys::testing::case_name());

struct VpnPassCase {
    const char* what;
    const char* ipsec;
    const char* pptp;
    const char* l2tp;
    lines want;  // after the flush
};

class VpnPass : public Blocking, public ::testing::WithParamInterface<VpnPassCase> {};

TEST_P(VpnPass, DropsEachProtocolTurnedOff) {
    const VpnPassCase& c = GetParam();
    set_cfg("ipsec_passthrough_enable", c.ipsec);
    set_cfg("pptp_passthrough_enable", c.pptp);
    set_cfg("l2tp_passthrough_enable", c.l2tp);
    // Pass-through belongs to the per-WAN pass, so this test brings a WAN up instead of running a
    // group.
    rc_firewall({"wan", "1", "up"});
    lines got = rules();
    // Compares from the flush to the end of the script, since the WAN pass writes other rules
    // before it.
    auto first = std::find(got.begin(), got.end(), "-F FWD_VPN");
    ASSERT_NE(first, got.end());
    EXPECT_THAT(lines(first, got.end()), ElementsAreArray(joined({"-F FWD_VPN"}, c.want)));
}

// A protocol is dropped when its value contains the character 0 anywhere: "10" counts as off,
// while an unset value has no 0 and blocks nothing. The ports are those of IKE, PPTP and L2TP, in
// that order.
const VpnPassCase kVpnPassCases[] = {
    {"all on", "1", "1", "1", {}},
    {"unset blocks nothing", "", "", "", {}},
    {"all off in order",
     "0",
     "0",
     "0",
     {"-A FWD_VPN -p udp --dport 500 -j DROP", "-A FWD_VPN -p tcp --dport 1723 -j DROP",
      "-A FWD_VPN -p udp --dport 1701 -j DROP"}},
    {"a 0 anywhere is off", "1", "10", "1", {"-A FWD_VPN -p tcp --dport 1723 -j DROP"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, VpnPass, ::testing::ValuesIn(kVpnPassCases), sys::testing::case_name());

}  // namespace
