/*
 * Runs the monitor's functions against platform::testing::device, which supplies the settings,
 * records the commands, answers the DSL tool and keeps the clock and console. Port tables come
 * from scripted_ports, which plays back a list set by script(), so script() has to be called
 * before a poll that uses it. Three tables of cases cover the access type decisions, the LAN
 * confirmation with its up-time files, and the reading of the DSL tool's text. The single tests
 * cover timing, failed reads, console lines, edges over several polls and the start.
 */
#include "monitors/wanlinkd/wanlinkd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/device.h"
#include "platform/vendor/vendor_files_testing.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// The device answers by the exact command text, and actions() filters by it, so this has to stay
// identical to the command in get_dsl_state.
constexpr const char* kAdslctl = "/usr/sbin/adslctl info 2>/dev/null";
constexpr const char* kCheckConn = "/usr/sbin/rc check_conn start";
constexpr const char* kRestart = "rc wan restart";

using port_table = std::array<port_link_status, PORT_LINK_RECORDS>;

// By default all four LAN ports have link. Together with a saved lan_link of all ones this keeps
// LAN re-reads and up-time copies out of tests that are about the WAN.
port_table ports(bool wan, std::array<int, 4> lan = {1, 1, 1, 1}) {
    port_table t;
    std::memset(t.data(), 0, sizeof t);
    for (int i = 0; i < 4; ++i) t[i].link = lan[i];
    t[PORT_LINK_WAN].link = wan ? 1 : 0;
    return t;
}

// The library's answers, one per read; the last one repeats, nullopt is a failed read.
std::vector<std::optional<port_table>> g_reads;
// Counts failed reads as well, since scripted_ports raises it before it looks at the answer.
size_t g_read_count = 0;

port_link_status* scripted_ports() {
    static port_table table;
    // The index stops at the last entry: with two answers, the third and later reads get the
    // second again. The list must hold at least one entry, because size() - 1 wraps round for an
    // empty one.
    const std::optional<port_table>& next = g_reads[std::min(g_read_count, g_reads.size() - 1)];
    ++g_read_count;
    if (!next) return nullptr;
    // The same static table is overwritten at each read, so a caller that wants to keep an earlier
    // answer needs its own copy, as read_table makes.
    table = *next;
    return table.data();
}

// Resets the count too, so one test can script a second poll and count its reads from zero.
void script(std::vector<std::optional<port_table>> reads) {
    g_reads = std::move(reads);
    g_read_count = 0;
}

// What the poll ran, without the DSL tool's reads and the showtime marker's creation.
std::vector<std::string> actions(const platform::testing::device& dev) {
    // The order of the remaining commands is kept, which lets the cases check sequence as well as
    // content.
    std::vector<std::string> out;
    for (const std::string& c : dev.runner.commands)
        if (c != kAdslctl && c != "/bin/touch /tmp/adsl_showtime") out.push_back(c);
    return out;
}

// One poll from a given past to a given present. Edges are not stated but follow from the two:
// before = kEthLink with eth false makes an Ethernet down edge, and before = 0 with showtime true
// makes a DSL up edge.
struct DecisionCase {
    const char* what;
    const char* preference;
    const char* recorded;
    uint32_t before;  // link bits of the previous poll
    bool eth;         // the WAN port has link now
    bool showtime;    // the DSL line is in showtime now
    const char* wan_mode;
    const char* ap_mode;
    std::vector<std::string> commands;
    const char* recorded_after;  // nullptr: left as it was (not written)
    const char* console;         // a line the console must have, or nullptr
};

class Decision : public ::testing::TestWithParam<DecisionCase> {};

// Sets up the past, runs a single poll and compares commands, recorded type and console. In
// auto_ethernet_both_edges_stop_twice the status goes from 0x2 to 0x60001: the Ethernet down edge
// stops the WAN and clears the type, then the DSL up edge stops it again, records DSL and links
// up. The type passed to decide_auto is the one read at the start of the poll, so clearing the
// record does not hide the second edge.
TEST_P(Decision, CommandsAndRecordedType) {
    const DecisionCase& c = GetParam();
    platform::testing::device dev{{"wan_preference", c.preference},
                                  {"wan_wanAcType", c.recorded},
                                  {"wan_mode", c.wan_mode},
                                  {"wifi_ap_mode", c.ap_mode}};
    // Without this key at 1, get_dsl_state returns DSL_NONE before it asks the tool, and the
    // showtime cases could not raise an edge.
    dev.set_rt("wan", "dsl_init_", 1, "1");
    dev.runner.answer(kAdslctl, c.showtime ? "Line: Showtime\n" : "Line: Idle\n");
    script({ports(c.eth)});
    wanlinkd_state state;
    state.status = c.before;
    // Matches the default of ports(), so the poll sees no LAN change and copies no up-time file.
    for (int& l : state.lan_link) l = 1;

    wanlinkd_poll(state, scripted_ports);

    EXPECT_THAT(actions(dev), ElementsAreArray(c.commands));
    if (c.recorded_after == nullptr) {
        EXPECT_EQ(dev.cfg("wan_wanAcType"), c.recorded);
        // record_type writes both keys, so a missing second key shows that it was not called, even
        // where the first key would have been given the same value.
        EXPECT_FALSE(dev.has_cfg("wan_wanAcType2"));
    } else {
        EXPECT_EQ(dev.cfg("wan_wanAcType"), c.recorded_after);
        EXPECT_EQ(dev.cfg("wan_wanAcType2"), c.recorded_after);
    }
    const std::string console = dev.console.take();
    if (c.console != nullptr) {
        // A substring is enough, as the console also carries the source prefix and the lines of
        // other steps.
        EXPECT_THAT(console, HasSubstr(c.console));
    }
}

const std::string kStop = "rc wan stop";
const std::string kLinkUp = "rc wan linkup 1";
const std::string kLinkDown = "rc wan linkdown 1";
// The & belongs to the expected text, since commands are compared as whole strings.
const std::string kDownStop = "/usr/sbin/rc down_manage stop&";

// clang-format off
const DecisionCase kDecisions[] = {
    // "auto", nothing recorded: DSL first, then Ethernet.
    {"auto_empty_dsl_up_edge", "auto", "", 0, false, true, "dhcpc", "0", {kCheckConn, kLinkUp}, "DSL",
     "dsl down->up\n"},
    {"auto_empty_showtime_no_edge", "auto", "", kShowtime, false, true, "dhcpc", "0", {kRestart}, "DSL",
     "call rc wan restart\n"},
    {"auto_empty_dsl_edge_before_ethernet", "auto", "", kEthLink, true, true, "dhcpc", "0", {kCheckConn, kLinkUp},
     "DSL", nullptr},
    {"auto_empty_ethernet_link_no_edge", "auto", "", kEthLink, true, false, "dhcpc", "0", {kRestart}, "Ethernet",
     nullptr},
    {"auto_empty_ethernet_up_edge", "auto", "", 0, true, false, "dhcpc", "0", {kCheckConn, kRestart}, "Ethernet",
     "eth down->up\n"},
    {"auto_empty_no_link", "auto", "", 0, false, false, "dhcpc", "0", {}, nullptr, nullptr},
    {"auto_dsl_down_edge", "auto", "DSL", kShowtime, false, false, "dhcpc", "0", {kCheckConn, kLinkDown}, "",
     "dsl up->down\n"},
    {"auto_dsl_ethernet_edge_only", "auto", "DSL", kShowtime, true, true, "dhcpc", "0", {kCheckConn}, nullptr, nullptr},
    {"auto_dsl_no_edge", "auto", "DSL", kShowtime, false, true, "dhcpc", "0", {}, nullptr, nullptr},
    {"auto_ethernet_down_edge", "auto", "Ethernet", kEthLink, false, false, "dhcpc", "0", {kCheckConn, kStop}, "",
     "eth up->down\n"},
    {"auto_ethernet_dsl_up_edge", "auto", "Ethernet", kEthLink, true, true, "dhcpc", "0", {kCheckConn, kStop, kLinkUp},
     "DSL", nullptr},
    {"auto_ethernet_both_edges_stop_twice", "auto", "Ethernet", kEthLink, false, true, "dhcpc", "0",
     {kCheckConn, kStop, kStop, kLinkUp}, "DSL", nullptr},
    {"auto_other_type", "auto", "3G", 0, true, false, "dhcpc", "0", {kCheckConn}, nullptr, nullptr},
    // "eth": nothing recorded restarts with or without link.
    {"eth_empty_no_link", "eth", "", 0, false, false, "dhcpc", "0", {kRestart}, "Ethernet", "call rc wan restart\n"},
    {"eth_empty_link_first_poll", "eth", "", 0, true, false, "dhcpc", "0", {kCheckConn, kRestart}, "Ethernet", nullptr},
    {"eth_no_edge", "eth", "Ethernet", kEthLink, true, false, "dhcpc", "0", {}, nullptr, nullptr},
    {"eth_dsl_edge_only", "eth", "Ethernet", kEthLink, true, true, "dhcpc", "0", {kCheckConn}, nullptr, nullptr},
    {"eth_cable_down_dhcpc", "eth", "Ethernet", kEthLink, false, false, "dhcpc", "0",
     {kCheckConn, kDownStop, "/usr/bin/killall -SIGUSR2 udhcpc_1"}, nullptr, "cable_down_once\n"},
    {"eth_cable_down_pppoe", "eth", "Ethernet", kEthLink, false, false, "pppoe", "0", {kCheckConn, kDownStop}, nullptr,
     "cable_down_once\n"},
    {"eth_cable_down_l2tp", "eth", "Ethernet", kEthLink, false, false, "l2tp", "0",
     {kCheckConn, kDownStop, "rm -f /var/run/openl2tpd.pid", "/usr/sbin/killall openl2tpd"}, nullptr, nullptr},
    {"eth_cable_down_bridge_ap", "eth", "Ethernet", kEthLink, false, false, "bridge", "1",
     {kCheckConn, kDownStop, "/usr/sbin/rc lan ap_down"}, nullptr, nullptr},
    {"eth_cable_down_bridge_not_ap", "eth", "Ethernet", kEthLink, false, false, "bridge", "0", {kCheckConn, kDownStop},
     nullptr, nullptr},
    {"eth_cable_up_dhcpc", "eth", "Ethernet", 0, true, false, "dhcpc", "0",
     {kCheckConn, "/usr/bin/killall -SIGUSR1 udhcpc_1"}, nullptr, "cable_up\n"},
    {"eth_cable_up_pppoe", "eth", "Ethernet", 0, true, false, "pppoe", "0", {kCheckConn, "/usr/bin/killall -50 pppd_1"},
     nullptr, nullptr},
    {"eth_cable_up_static", "eth", "Ethernet", 0, true, false, "ip", "0",
     {kCheckConn, "/usr/sbin/rc down_manage start&"}, nullptr, nullptr},
    {"eth_cable_up_bridge_ap", "eth", "Ethernet", 0, true, false, "bridge", "1",
     {kCheckConn, "/usr/sbin/rc lan restart"}, nullptr, nullptr},
    {"eth_cable_up_no_mode", "eth", "Ethernet", 0, true, false, "", "1", {kCheckConn}, nullptr, "cable_up\n"},
    // "dsl".
    {"dsl_empty_up_edge", "dsl", "", 0, false, true, "pppoa", "0", {kCheckConn, kLinkUp}, "DSL", nullptr},
    {"dsl_empty_showtime", "dsl", "", kShowtime, false, true, "pppoa", "0", {kRestart}, "DSL", nullptr},
    {"dsl_empty_down_edge", "dsl", "", kShowtime, false, false, "pppoa", "0", {kCheckConn, kLinkDown}, "DSL", nullptr},
    {"dsl_empty_nothing", "dsl", "", 0, true, false, "pppoa", "0", {kCheckConn}, nullptr, nullptr},
    {"dsl_recorded_down_edge", "dsl", "DSL", kShowtime, false, false, "pppoa", "0", {kCheckConn, kLinkDown}, nullptr,
     nullptr},
    {"dsl_recorded_up_edge", "dsl", "DSL", 0, false, true, "pppoa", "0", {kCheckConn, kLinkUp}, nullptr, nullptr},
    {"dsl_recorded_no_edge", "dsl", "DSL", kShowtime, false, true, "pppoa", "0", {}, nullptr, nullptr},
    // Bad preferences: console lines only.
    {"unknown_preference", "cable;reboot", "", 0, true, false, "dhcpc", "0", {kCheckConn}, nullptr,
     "unknown wan method, should be auto, dsl, or eth\n"},
    {"unknown_preference_value_shown", "ca\x1b[2Jble", "", 0, false, false, "dhcpc", "0", {}, nullptr,
     "wan_preference=<ca?[2Jble>\n"},
    {"unknown_preference_no_edge_recorded_silent", "cable", "Ethernet", kEthLink, true, false, "dhcpc", "0", {},
     nullptr, nullptr},
    {"empty_preference", "", "", 0, true, false, "dhcpc", "0", {kCheckConn}, nullptr,
     "wan_preference is NULL, something wrong!\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, Decision, ::testing::ValuesIn(kDecisions), sys::testing::case_name());

// Both conditions of the early return hold here: a type is recorded, and kEthLink before with link
// now leaves no edge. Dropping either one would bring the console line back at this poll.
TEST(WanlinkdPoll, UnknownPreferenceIsSilentWithoutEdgeOrEmptyType) {
    platform::testing::device dev{{"wan_preference", "cable"}, {"wan_wanAcType", "Ethernet"}};
    script({ports(true)});
    wanlinkd_state state;
    state.status = kEthLink;
    for (int& l : state.lan_link) l = 1;
    wanlinkd_poll(state, scripted_ports);
    EXPECT_THAT(dev.console.take(), Not(HasSubstr("unknown wan method")));
}

// The ordinary boot: the first poll records Ethernet and restarts the WAN once; later ones do nothing.
TEST(WanlinkdPoll, BootUnderEthRestartsOnceThenWaitsForEdges) {
    platform::testing::device dev{{"wan_preference", "eth"}, {"wan_wanAcType", ""}};
    script({ports(false)});
    wanlinkd_state state;
    for (int& l : state.lan_link) l = 1;
    // The first poll finds no type, records Ethernet and restarts without link. The next two read
    // that record back and, with no edge, return before any decision.
    wanlinkd_poll(state, scripted_ports);
    wanlinkd_poll(state, scripted_ports);
    wanlinkd_poll(state, scripted_ports);
    EXPECT_THAT(actions(dev), ElementsAre(kRestart));
    EXPECT_EQ(dev.cfg("wan_wanAcType2"), "Ethernet");
}

TEST(WanlinkdPoll, WanPortWithoutLinkIsReadFourTimes100msApart) {
    platform::testing::device dev{{"wan_preference", "eth"}, {"wan_wanAcType", "Ethernet"}};
    wanlinkd_state state;
    for (int& l : state.lan_link) l = 1;
    script({ports(false)});
    wanlinkd_poll(state, scripted_ports);
    // One ordinary read and three confirmations.
    EXPECT_EQ(g_read_count, 4U);
    // Three waits of 100000 us. The sum is exact because this poll runs no command, and each
    // command would add a microsecond.
    EXPECT_EQ(dev.clock.slept_us, 300000U);

    script({ports(true)});
    // The clock adds up across polls, so the first poll's 300000 us have to be cleared away.
    dev.clock.slept_us = 0;
    wanlinkd_poll(state, scripted_ports);
    EXPECT_EQ(g_read_count, 1U);
    // Not compared with zero: the port coming up is an edge, and the commands it causes add a few
    // microseconds. Less than one 100 ms wait is what matters.
    EXPECT_LT(dev.clock.slept_us, 100000U);
}

// A link that returns on a re-read is no edge.
TEST(WanlinkdPoll, WanLinkSeenOnReReadCountsAsLink) {
    platform::testing::device dev{
        {"wan_preference", "eth"}, {"wan_wanAcType", "Ethernet"}, {"wan_mode", "dhcpc"}};
    wanlinkd_state state;
    state.status = kEthLink;
    for (int& l : state.lan_link) l = 1;
    // The third read has link and ends the loop, so the count is 3 and not 4. kEthLink was set
    // before and is confirmed, which leaves no edge and no command.
    script({ports(false), ports(false), ports(true)});
    wanlinkd_poll(state, scripted_ports);
    EXPECT_EQ(g_read_count, 3U);
    EXPECT_THAT(actions(dev), IsEmpty());
    EXPECT_EQ(dev.rt("wan", "eth_link_up", 1), "1");
}

TEST(WanlinkdPoll, DebugMarkerPrintsTheReads) {
    platform::testing::device dev{{"wan_preference", "eth"}, {"wan_wanAcType", "Ethernet"}};
    // An empty file will do, as its presence is what turns the debug lines on.
    dev.put("/tmp/debug_wanlinkd", "");
    wanlinkd_state state;
    for (int& l : state.lan_link) l = 1;
    script({ports(false), ports(true)});
    wanlinkd_poll(state, scripted_ports);
    const std::string console = dev.console.take();
    EXPECT_THAT(console, HasSubstr("[wanlinkd::confirm_wan_port():"));
    EXPECT_THAT(console, HasSubstr("wan DOWN, check again\n"));
    EXPECT_THAT(console, HasSubstr("wan UP\n"));
    // The state began at 0 and the re-read found link, so the word is kEthUpEdge (0x80000) with
    // kEthLink (0x2). The eight digits also tell this line from the one in get_wan_status, which
    // prints without padding.
    EXPECT_THAT(console, HasSubstr("wan_status = 0x00080002 \n"));
}

// Left unguarded, a poll without a port table would read through a null pointer.
TEST(WanlinkdPoll, NoPortTableSkipsThePollWithAConsoleLine) {
    platform::testing::device dev{{"wan_preference", "eth"}, {"wan_wanAcType", ""}};
    wanlinkd_state state;
    state.status = kEthLink;
    // The single failed answer repeats, so no read of this poll can succeed.
    script({std::nullopt});
    wanlinkd_poll(state, scripted_ports);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    // The kept link bit and the unwritten runtime key together show that the poll ended before
    // get_wan_status.
    EXPECT_EQ(state.status, kEthLink);
    EXPECT_FALSE(dev.has_rt("wan", "eth_link_up", 1));
    EXPECT_THAT(dev.console.take(), HasSubstr("get port status error\n"));
}

// A re-read that fails keeps the table read before it.
TEST(WanlinkdPoll, FailedReReadKeepsThePreviousTable) {
    platform::testing::device dev{
        {"wan_preference", "eth"}, {"wan_wanAcType", "Ethernet"}, {"wan_mode", "dhcpc"}};
    wanlinkd_state state;
    state.status = kEthLink;
    for (int& l : state.lan_link) l = 1;
    // The first read shows no link and all three re-reads fail. The table therefore still says
    // down, which against the saved kEthLink is a down edge, and cable_down runs for dhcpc.
    script({ports(false), std::nullopt});
    wanlinkd_poll(state, scripted_ports);
    EXPECT_THAT(actions(dev), ElementsAre(kCheckConn, kDownStop, "/usr/bin/killall -SIGUSR2 udhcpc_1"));
    EXPECT_THAT(dev.console.take(), HasSubstr("get port status error\n"));
}

// As it stands this names the common file; with 1 to 4 appended it names a port's own file.
const std::string kCopy = "/bin/cp -f /proc/uptime /tmp/lan_uptime";

// One poll with the WAN port steadily linked, so that the copies are the only commands left to
// compare. Port n is entry n - 1 of the arrays and has the file numbered n.
struct LanCase {
    const char* what;
    std::array<int, 4> saved;
    std::vector<std::array<int, 4>> reads;  // the first read, then the confirmation re-reads
    size_t reads_made;
    unsigned long long slept_s;  // whole seconds (each command run adds a microsecond)
    std::array<int, 4> accepted;
    std::vector<std::string> copies;
};

class LanUptimeMarkers : public ::testing::TestWithParam<LanCase> {};

// In change_confirmed_once the first read differs from the saved links, and so do both re-reads,
// the last answer being repeated: three reads, two seconds, and port 1 accepted as up. Its file is
// then left alone, and so is the common one, while ports 2 to 4 are copied. When the port goes
// back at the first re-read, two reads and one second are enough and all five files are written.
TEST_P(LanUptimeMarkers, ConfirmationAndUptimeFiles) {
    const LanCase& c = GetParam();
    platform::testing::device dev{{"wan_preference", "eth"}, {"wan_wanAcType", "Ethernet"}};
    std::vector<std::optional<port_table>> reads;
    for (const auto& lan : c.reads) reads.push_back(ports(true, lan));
    script(reads);
    wanlinkd_state state;
    // Agrees with ports(true, ...), so there is no WAN edge and no check_conn among the commands.
    state.status = kEthLink;
    for (int i = 0; i < 4; ++i) state.lan_link[i] = c.saved[i];

    wanlinkd_poll(state, scripted_ports);

    EXPECT_EQ(g_read_count, c.reads_made);
    // The division drops the microseconds that the copy commands add.
    EXPECT_EQ(dev.clock.slept_us / 1000000, c.slept_s);
    EXPECT_THAT(state.lan_link, ElementsAreArray(c.accepted));
    EXPECT_THAT(actions(dev), ElementsAreArray(c.copies));
}

const LanCase kLanCases[] = {
    {"all_down_rewrites_five",
     {0, 0, 0, 0},
     {{0, 0, 0, 0}},
     1,
     0,
     {0, 0, 0, 0},
     {kCopy + "1", kCopy + "2", kCopy + "3", kCopy + "4", kCopy}},
    {"one_up_freezes_its_file_and_the_common_one",
     {0, 1, 0, 0},
     {{0, 1, 0, 0}},
     1,
     0,
     {0, 1, 0, 0},
     {kCopy + "1", kCopy + "3", kCopy + "4"}},
    {"all_up_copies_nothing", {1, 1, 1, 1}, {{1, 1, 1, 1}}, 1, 0, {1, 1, 1, 1}, {}},
    {"change_confirmed_once",
     {0, 0, 0, 0},
     {{1, 0, 0, 0}, {1, 0, 0, 0}},
     3,
     2,
     {1, 0, 0, 0},
     {kCopy + "2", kCopy + "3", kCopy + "4"}},
    {"change_back_within_confirmation",
     {0, 0, 0, 0},
     {{1, 0, 0, 0}, {0, 0, 0, 0}},
     2,
     1,
     {0, 0, 0, 0},
     {kCopy + "1", kCopy + "2", kCopy + "3", kCopy + "4", kCopy}},
    {"link_word_other_than_one_is_down",
     {0, 0, 0, 0},
     {{2, 0, 0, 0}},
     1,
     0,
     {0, 0, 0, 0},
     {kCopy + "1", kCopy + "2", kCopy + "3", kCopy + "4", kCopy}},
};

INSTANTIATE_TEST_SUITE_P(Table, LanUptimeMarkers, ::testing::ValuesIn(kLanCases), sys::testing::case_name());

// The copies are read outside this system: root writes them only into files of its own, whatever
// another user put at their names.
TEST(WanlinkdPoll, UptimeCopiesGoIntoFilesOfRootsOnly) {
    platform::testing::device dev{{"wan_preference", "eth"}, {"wan_wanAcType", "Ethernet"}};
    // Only port 1 is without link, so its file is the only one due; the linked ports also keep the
    // common file from being copied.
    script({ports(true, {0, 1, 1, 1})});
    dev.put("/etc/shadow", "root");
    sys::symlink("/etc/shadow", "/tmp/lan_uptime1");
    wanlinkd_state state;
    state.status = kEthLink;
    // Entry 0 stays 0, in line with the scripted read, so no confirmation wait takes place.
    state.lan_link[1] = state.lan_link[2] = state.lan_link[3] = 1;
    wanlinkd_poll(state, scripted_ports);
    // The copy still runs: own_file has cleared the link away and left a plain file to write to.
    EXPECT_THAT(actions(dev), ElementsAre(kCopy + "1"));
    EXPECT_FALSE(sys::read_link("/tmp/lan_uptime1"));
    struct stat st {};
    // lstat looks at the name itself, where stat would follow a link and describe its target.
    ASSERT_EQ(sys::lstat("/tmp/lan_uptime1", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // The target of the former link has kept its content.
    EXPECT_EQ(dev.file("/etc/shadow"), "root");
    EXPECT_THAT(dev.console.take(),
                HasSubstr("/tmp/lan_uptime1 is not a file of root's closed to others: removed"));
}

TEST(WanlinkdPoll, LanConfirmationSaysSoOnTheConsole) {
    platform::testing::device dev{{"wan_preference", "eth"}, {"wan_wanAcType", "Ethernet"}};
    // Port 1 has link while the saved state is all zeros, so the confirmation starts. The function
    // name in the expected text comes from __func__ in the log macro.
    script({ports(true, {1, 0, 0, 0})});
    wanlinkd_state state;
    state.status = kEthLink;
    wanlinkd_poll(state, scripted_ports);
    EXPECT_THAT(dev.console.take(), HasSubstr("[wanlinkd::confirm_lan_ports():"));
}

// The asked field separates the two ways to DSL_NONE: the tool was not run because the line is not
// initialised, or it was run and failed.
struct DslCase {
    const char* what;
    const char* dsl_init;
    std::optional<const char*> answer;  // nullopt: the tool cannot be started
    int state;
    bool asked;
};

class DslState : public ::testing::TestWithParam<DslCase> {};

TEST_P(DslState, FromTheDslTool) {
    const DslCase& c = GetParam();
    platform::testing::device dev;
    dev.set_rt("wan", "dsl_init_", 1, c.dsl_init);
    if (c.answer)
        dev.runner.answer(kAdslctl, *c.answer);
    else
        dev.runner.fail(kAdslctl);
    EXPECT_EQ(get_dsl_state(), c.state);
    // Nothing else in get_dsl_state runs a command, so an empty list means the tool was not asked.
    EXPECT_EQ(!dev.runner.commands.empty(), c.asked);
}

// The first two cases offer a Showtime answer that must not be used, since only the value 1 lets
// the tool run. The last two show that text without a known word, or no text, still gives
// DSL_OTHER as long as the tool ran.
INSTANTIATE_TEST_SUITE_P(Table, DslState,
                         ::testing::Values(DslCase{"not_initialised", "0", "Showtime", DSL_NONE, false},
                                           DslCase{"init_not_one", "2", "Showtime", DSL_NONE, false},
                                           DslCase{"no_answer", "1", std::nullopt, DSL_NONE, true},
                                           DslCase{"showtime", "1", "Status: Showtime\n", DSL_SHOWTIME, true},
                                           DslCase{"idle", "1", "Status: Idle\n", DSL_IDLE, true},
                                           DslCase{"showtime_wins_over_idle", "1", "Idle Showtime",
                                                   DSL_SHOWTIME, true},
                                           DslCase{"training", "1", "Status: Training\n", DSL_OTHER, true},
                                           DslCase{"empty_text", "1", "", DSL_OTHER, true}),
                         sys::testing::case_name());

// Calls get_wan_status three times on one state: both links come up, both stay, both go. The
// status word, runtime keys and marker file are checked along the way.
TEST(WanStatus, RuntimeKeysAndShowtimeMarker) {
    platform::testing::device dev;
    dev.set_rt("wan", "dsl_init_", 1, "1");
    dev.runner.answer(kAdslctl, "Showtime");
    // Stands in for the effect of touch by making the file when the command is seen. Without it
    // the second call would find no marker and run touch again, and the count below would be 2.
    dev.runner.on_run = [&](const std::string& c) {
        if (c == "/bin/touch /tmp/adsl_showtime") dev.put("/tmp/adsl_showtime", "");
    };
    wanlinkd_state state;
    port_table t = ports(true);
    get_wan_status(state, t.data());
    // The bits add up to 0xA0003: two links and their two up edges. The next call leaves 0x3.
    EXPECT_EQ(state.status, kEthLink | kShowtime | kEthUpEdge | kDslUpEdge);
    EXPECT_EQ(dev.rt("wan", "eth_link_up", 1), "1");
    EXPECT_EQ(dev.rt("wan", "linkup_", 1), "1");
    EXPECT_TRUE(dev.exists("/tmp/adsl_showtime"));

    // The marker is made only when missing; edges last one poll.
    get_wan_status(state, t.data());
    EXPECT_EQ(state.status, kEthLink | kShowtime);
    EXPECT_EQ(
        std::count(dev.runner.commands.begin(), dev.runner.commands.end(), "/bin/touch /tmp/adsl_showtime"),
        1);

    dev.runner.answer(kAdslctl, "Idle");
    t = ports(false);
    get_wan_status(state, t.data());
    // 0x50000: the two down edges alone, with both link bits cleared.
    EXPECT_EQ(state.status, kEthDownEdge | kDslDownEdge);
    EXPECT_EQ(dev.rt("wan", "eth_link_up", 1), "0");
    EXPECT_EQ(dev.rt("wan", "linkup_", 1), "0");
    EXPECT_FALSE(dev.exists("/tmp/adsl_showtime"));
}

TEST(WanlinkdStart, MakesTheFiveUptimeFilesAndZeroesTheState) {
    platform::testing::device dev;
    wanlinkd_state state;
    // Values other than zero are set first, so that the reset can be seen.
    state.status = kEthLink;
    state.lan_link[2] = 1;
    wanlinkd_start(state);
    EXPECT_THAT(dev.runner.commands, ElementsAre(kCopy + "1", kCopy + "2", kCopy + "3", kCopy + "4", kCopy));
    EXPECT_EQ(state.status, 0U);
    EXPECT_THAT(state.lan_link, ElementsAre(0, 0, 0, 0));
}

// The poll reads the board's table through the platform library.
TEST(WanlinkdPoll, ReadsThePlatformTable) {
    platform::testing::device dev{
        {"wan_preference", "eth"}, {"wan_wanAcType", "Ethernet"}, {"wan_mode", "dhcpc"}};
    dev.put("/etc/vendor_files",
            "port0_link=/var/p0\nport1_link=/var/p1\nport2_link=/var/p2\nport3_link=/var/p3\n");
    // Comes after the put, so that the paths just written are the ones in use.
    reread_vendor_files();
    for (const char* p : {"/var/p0", "/var/p1", "/var/p2", "/var/p3"}) dev.put(p, "1\n");
    dev.put("/sys/class/net/eth3/carrier", "1\n");
    wanlinkd_state state;
    for (int& l : state.lan_link) l = 1;
    // No reader is passed, so the default get_ports_link_status supplies the table.
    wanlinkd_poll(state);
    // The state began at 0 and the WAN port now has link, which is an up edge; in dhcpc mode
    // cable_up signals udhcpc. The four LAN files read 1 and match lan_link, so no copy appears.
    EXPECT_THAT(actions(dev), ElementsAre(kCheckConn, "/usr/bin/killall -SIGUSR1 udhcpc_1"));
    EXPECT_EQ(dev.rt("wan", "eth_link_up", 1), "1");
}

}  // namespace
