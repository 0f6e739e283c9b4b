/*
 * Drives the PPP start and stop code on a simulated device and checks what it leaves behind:
 * commands in runner.commands, the stored pppd line, files and console text. PppWan lays down a
 * PPPoE configuration for WAN 1, the derived fixtures change single keys with configure, and
 * start() then builds a record and calls start_ppp. Settings, markers and blocking folders must
 * therefore be in place before start() or record(). Tests that look at a later phase empty the
 * command list first, because it grows through the whole test. The PppRcWan tests go through
 * rc_wan instead, so they also cover the choice of whether to dial.
 */
#include "svcmux/wan/wan_ppp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/wan/wan.h"
#include "svcmux/wan/wan_testing.h"

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Commands = std::vector<std::string>;
using Settings = wan::testing::settings;

namespace {

// The base configuration is a manual connection, since wan_dod is "0", with an empty password and
// no service name. A plain start therefore writes neither the password file nor the service file,
// and tests that need one must set its key.
class PppWan : public ::testing::Test, public wan::testing::wan_device {
  protected:
    void SetUp() override {
        // This is a global that some cases set to 1, so it is put back here; otherwise the result
        // of a test could depend on the one run before it.
        g_auto_start = 0;
        for (const auto& [key, value] : Settings{{"wan_wanAcType", "Ethernet"},
                                                 {"wan_mode", "pppoe"},
                                                 {"wan_enable", "1"},
                                                 {"wan_mtu", "1492"},
                                                 {"wan_dod", "0"},
                                                 {"pppoe_username", "alice"},
                                                 {"pppoe_password", ""}})
            set_cfg(key, value);
        // The layer 2 interface is runtime state and not configuration, so it goes in by set_rt.
        // It is the "eth3" that the expected lines carry after the rp-pppoe plugin.
        set_rt("wan", "wan_l2if_", 1, "eth3");
    }

    // The record is built at the call, so a test has to change its settings first; a record taken
    // earlier would not follow a later configure.
    static wanParams record() { return configured_record(); }

    // start_ppp takes its record by a non-const reference, hence the named local. The result is 0
    // for a started connection and -1 for a refused or failed one.
    int start() {
        wanParams wpar = record();
        return start_ppp(wpar);
    }

    // Hands over the commands so far and leaves an empty list, so that later checks see only what
    // runs after this call.
    Commands take_commands() { return std::exchange(runner.commands, {}); }
};

// One configuration and the exact pppd line it must produce. The settings are laid over those of
// PppWan, so a case names only the keys it changes.
struct LineCase {
    const char* name;
    Settings settings;
    // 1 stands for an automatic start, 0 for a start that was asked for. With an on-demand
    // connection only the automatic one puts "demand" on the line; the other keeps "idle" but
    // dials at once.
    int auto_start;
    // When true, /tmp/debug exists before the start, which must add "logfile /tmp/ppp_log debug"
    // to the line.
    bool debug_marker;
    // Compared as a whole, blanks included: an option that is left out still leaves its separating
    // blanks in the line, so runs of two or three blanks are part of the expectation.
    const char* line;
};

class PppdLine : public PppWan, public ::testing::WithParamInterface<LineCase> {};

TEST_P(PppdLine, TheStoredCommandIsTheBoardsLine) {
    configure(GetParam().settings);
    g_auto_start = GetParam().auto_start;
    if (GetParam().debug_marker) put("/tmp/debug", "");
    // A failed start stores no line, so the comparison below would have nothing to say; the test
    // stops here instead.
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(rt("wan", "pppd_cmd_", 1), GetParam().line);
}

// A macro and not a constant, so that the compiler joins it with the neighbouring string literals
// of a case. It ends in a blank because the plugin part follows directly. The digits are the WAN
// number, which is 1 throughout.
#define PPPD_HEAD                                                                                          \
    "/var/w/pppd_1 unit 1 ipparam 1 info_file /tmp/w/info_1 lcp_file /tmp/lcp1 pppd_fail /tmp/pppd.fail1 " \
    "demand_file "                                                                                         \
    "/tmp/w/demand_1 "
// The three blanks after "maxfail 0" are the place of the idle part. With an idle time of 5 the
// same stretch reads "maxfail 0  idle 300 demand lcp-echo-failure", so such cases spell out their
// tail.
#define PPPD_TAIL_PLAIN \
    " nodetach nodefaultroute usepeerdns maxfail 0   lcp-echo-failure 3 lcp-echo-interval 10"

// Names are escaped character by character: "alice" becomes \a\l\i\c\e, and a blank or quote gets
// a backslash too. Idle times are configured in minutes and printed in seconds, so "5" gives 5 *
// 60 = "idle 300", while "0" gives no idle part at all. A password shows only as the path of its
// file, never as text. For PPPoA the circuit is printed as vpi.vci, so 8 and 35 give "8.35", and
// wan_encap "0" selects llc-encaps and "1" vc-encaps.
INSTANTIATE_TEST_SUITE_P(
    Cases, PppdLine,
    ::testing::Values(
        LineCase{"PlainPppoe",
                 {},
                 0,
                 false,
                 PPPD_HEAD
                 "plugin /lib/rp-pppoe.so eth3 user \\a\\l\\i\\c\\e   mru 1492 mtu 1492   " PPPD_TAIL_PLAIN},
        LineCase{"ServiceNameWithBlanksAndQuotes",
                 {{"pppoe_service", "my \"isp\" 'x'"}},
                 0,
                 false,
                 PPPD_HEAD
                 "plugin /lib/rp-pppoe.so eth3 rp_pppoe_service \\m\\y\\ \\\"\\i\\s\\p\\\"\\ \\'\\x\\' user "
                 "\\a\\l\\i\\c\\e   mru 1492 mtu 1492   " PPPD_TAIL_PLAIN},
        LineCase{"PasswordGivesOnlyTheFile",
                 {{"pppoe_password", "s3cr\"t"}},
                 0,
                 false,
                 PPPD_HEAD
                 "plugin /lib/rp-pppoe.so eth3 user \\a\\l\\i\\c\\e file /etc/ppp/wan_secrets_1  mru 1492 "
                 "mtu 1492   " PPPD_TAIL_PLAIN},
        LineCase{"EmptyMtuIs1492",
                 {{"wan_mtu", ""}},
                 0,
                 false,
                 PPPD_HEAD
                 "plugin /lib/rp-pppoe.so eth3 user \\a\\l\\i\\c\\e   mru 1492 mtu 1492   " PPPD_TAIL_PLAIN},
        LineCase{"MtuPrintedFromItsNumber",
                 {{"wan_mtu", "1400"}},
                 0,
                 false,
                 PPPD_HEAD
                 "plugin /lib/rp-pppoe.so eth3 user \\a\\l\\i\\c\\e   mru 1400 mtu 1400   " PPPD_TAIL_PLAIN},
        LineCase{
            "OnDemandAutomaticStartDialsOnDemand",
            {{"wan_dod", "1"}, {"pppoe_idle", "5"}},
            1,
            false,
            PPPD_HEAD
            "plugin /lib/rp-pppoe.so eth3 user \\a\\l\\i\\c\\e   mru 1492 mtu 1492    nodetach "
            "nodefaultroute usepeerdns maxfail 0  idle 300 demand lcp-echo-failure 3 lcp-echo-interval 10"},
        LineCase{"OnDemandStartActionDialsAtOnce",
                 {{"wan_dod", "1"}, {"pppoe_idle", "5"}},
                 0,
                 false,
                 PPPD_HEAD
                 "plugin /lib/rp-pppoe.so eth3 user \\a\\l\\i\\c\\e   mru 1492 mtu 1492    nodetach "
                 "nodefaultroute usepeerdns maxfail 0  idle 300 lcp-echo-failure 3 lcp-echo-interval 10"},
        LineCase{"ZeroIdleHasNoIdlePart",
                 {{"wan_dod", "1"}, {"pppoe_idle", "0"}},
                 1,
                 false,
                 PPPD_HEAD
                 "plugin /lib/rp-pppoe.so eth3 user \\a\\l\\i\\c\\e   mru 1492 mtu 1492   " PPPD_TAIL_PLAIN},
        LineCase{
            "DebugMarkerAddsTheLog",
            {},
            0,
            true,
            PPPD_HEAD
            "plugin /lib/rp-pppoe.so eth3 user \\a\\l\\i\\c\\e   mru 1492 mtu 1492  logfile /tmp/ppp_log "
            "debug " PPPD_TAIL_PLAIN},
        LineCase{"FixedAddress",
                 {{"wan_iptype", "F"}, {"pppoe_ipaddr", "100.64.0.9"}},
                 0,
                 false,
                 PPPD_HEAD "plugin /lib/rp-pppoe.so eth3 user \\a\\l\\i\\c\\e   mru 1492 mtu 1492   "
                           "100.64.0.9:" PPPD_TAIL_PLAIN},
        LineCase{
            "SharedIpv6Session",
            {{"ip6_mode", "pppoe"}, {"ipv6ipv4ppp_one_session", "1"}},
            0,
            false,
            PPPD_HEAD
            "plugin /lib/rp-pppoe.so eth3 user \\a\\l\\i\\c\\e   mru 1492 mtu 1492 +ipv6  " PPPD_TAIL_PLAIN},
        LineCase{"PppoaLlc",
                 {{"wan_wanAcType", "DSL"},
                  {"wan_mode", "pppoa"},
                  {"pppoa_username", "bob"},
                  {"wan_vpi", "8"},
                  {"wan_vci", "35"},
                  {"wan_encap", "0"}},
                 0,
                 false,
                 PPPD_HEAD
                 "plugin pppoa 8.35 llc-encaps user \\b\\o\\b   mru 1492 mtu 1492   " PPPD_TAIL_PLAIN},
        LineCase{"PppoaVc",
                 {{"wan_wanAcType", "DSL"},
                  {"wan_mode", "pppoa"},
                  {"pppoa_username", "bob"},
                  {"wan_vpi", "0"},
                  {"wan_vci", "38"},
                  {"wan_encap", "1"}},
                 0,
                 false,
                 PPPD_HEAD
                 "plugin pppoa 0.38 vc-encaps user \\b\\o\\b   mru 1492 mtu 1492   " PPPD_TAIL_PLAIN}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers the whole effect of a plain start: the commands, the runtime values, the configured
// interface name and the absence of the two optional files.
TEST_F(PppWan, StartLinksTheNamesWritesTheKeysAndStartsTheStarter) {
    ASSERT_EQ(start(), 0);
    // The golden file fixes the number and the order of the commands as well as their text, so an
    // added, lost or swapped command fails here.
    EXPECT_THAT(runner.commands,
                ElementsAreArray(sys::testing::golden_lines("svcmux/wan/testdata/start_pppoe_wan1.txt")));
    // The interface name is "ppp" plus the WAN number. It must appear both in the runtime store
    // and, two lines down, in the configuration.
    EXPECT_EQ(rt("wan", "wanif_", 1), "ppp1");
    EXPECT_EQ(rt("wan", "booted_", 1), "1");
    EXPECT_EQ(cfg("wan_ifname"), "ppp1");
    // The base settings have no service name and an empty password, and an empty value must not
    // produce a file.
    EXPECT_FALSE(exists("/etc/option.pppoe"));
    EXPECT_FALSE(exists("/etc/ppp/wan_secrets_1"));
}

// In this file the name stands raw after the keyword, quotes and backslash untouched, and ends
// with one line break. That differs from the pppd command line, where the same name is escaped for
// a shell pass.
TEST_F(PppWan, ServiceNameFileHoldsTheNameAsIs) {
    configure({{"pppoe_service", "isp \"one\"\\x"}});
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(file("/etc/option.pppoe"), "rp_pppoe_service isp \"one\"\\x\n");
}

TEST_F(PppWan, PasswordLivesOnlyInItsOwnersFileAndTheStopRemovesIt) {
    // Holds a quote and a backslash, which the option file has to escape, and shell syntax, which
    // would show up if the password ever went through a command.
    const std::string password = "p\"a\\ss $(touch /tmp/x) `id` ;";
    configure({{"pppoe_password", password}});
    // The marker has to exist before the start, so that the console check further down covers the
    // output made while it is present.
    put("/tmp/rc_debug", "");
    ASSERT_EQ(start(), 0);
    // Only the quote and the backslash gain a backslash: p"a\ss becomes p\"a\\ss inside the
    // surrounding quotes. The dollar sign, backticks and semicolon stay as they are, since this
    // text is not meant for a shell.
    EXPECT_EQ(file("/etc/ppp/wan_secrets_1"), "password \"p\\\"a\\\\ss $(touch /tmp/x) `id` ;\"\n");
    struct stat st {};
    ASSERT_EQ(sys::stat("/etc/ppp/wan_secrets_1", &st), 0);
    // st_mode also holds the file type, so it is masked down to the permission bits. 0600 leaves
    // reading and writing to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_THAT(rt("wan", "pppd_cmd_", 1), Not(HasSubstr("p\"a")));
    // "touch" occurs in the password and is used as its fingerprint: finding it in a command would
    // mean that the password had travelled on a command line.
    for (const std::string& command : runner.commands) EXPECT_THAT(command, Not(HasSubstr("touch")));
    EXPECT_THAT(console.take(), Not(HasSubstr("touch /tmp/x")));
    wanParams wpar = record();
    stop_ppp(wpar);
    // The stop must take the file away, or the password would outlast the connection it belongs
    // to.
    EXPECT_FALSE(exists("/etc/ppp/wan_secrets_1"));
}

// A setting that makes a start need a certain file, the path of that file, and the console message
// expected when it cannot be written.
struct UnwrittenCase {
    const char* name;
    Settings settings;
    const char* file;
    const char* console;
};

class PppUnwritten : public PppWan, public ::testing::WithParamInterface<UnwrittenCase> {};

// A folder at the name: the file cannot be put there, as on a full file system.
TEST_P(PppUnwritten, FileStartsNoPppd) {
    configure(GetParam().settings);
    // The folder has to be there before the start, which then fails on the write itself and not on
    // a check of the value.
    ASSERT_EQ(sys::mkdir_p(GetParam().file), 0);
    EXPECT_EQ(start(), -1);
    // Only the starter command is ruled out here. Other commands may have run by the time the
    // write fails, unlike in PppRefusal, where the list must be empty.
    EXPECT_THAT(runner.commands, Not(Contains("/var/w/start_ppp_1 1 &")));
    // A stored line without its file would let a later reader of the key run pppd with missing
    // options, so a failed write must leave the key unset.
    EXPECT_FALSE(has_rt("wan", "pppd_cmd_", 1));
    EXPECT_THAT(console.take(), HasSubstr(GetParam().console));
}

// The setting in each case is what makes the file necessary; with the base settings neither file
// is written and the blocked path would go unnoticed.
INSTANTIATE_TEST_SUITE_P(Files, PppUnwritten,
                         ::testing::Values(UnwrittenCase{"Password",
                                                         {{"pppoe_password", "hunter2"}},
                                                         "/etc/ppp/wan_secrets_1",
                                                         "wan1: cannot write the PPP password file\n"},
                                           UnwrittenCase{"ServiceName",
                                                         {{"pppoe_service", "isp"}},
                                                         "/etc/option.pppoe",
                                                         "wan1: cannot write the PPPoE service file\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// One shell pass, as the starter gives the line, turns every escaped value back into one word.
TEST_F(PppWan, HostileNamesReachPppdAsOneWordEachAfterOneShellPass) {
    // Mixes blanks, both kinds of quotes, a backslash, command substitution, separators and a
    // wildcard. There is no line break in it, because such a name is refused before a line is
    // built.
    const std::string user = "a b\"c'd\\e$(touch /tmp/pwned)`id`;f|g&h*";
    // Unescaped, the semicolon would end the pppd command and start a touch, and the hash would
    // turn the rest of the line into a comment.
    const std::string service = "svc; touch /tmp/pwned2 #";
    configure({{"pppoe_username", user}, {"pppoe_service", service}});
    ASSERT_EQ(start(), 0);
    const std::string cmd = rt("wan", "pppd_cmd_", 1);
    std::vector<std::string> words;
    {
        // Limited to this block: the stored line needs a real shell for its one pass, while the
        // checks after the block only look at results.
        sys::testing::real_shell shell;
        std::string printed;
        // "set --" makes the words of the line the shell's arguments, and printf then prints one
        // argument per line. A value that kept its blanks comes back as a single line, while one
        // that fell apart would be spread over several.
        ASSERT_EQ(myPipe("set -- " + cmd + "; printf '%s\\n' \"$@\"", printed), 0);
        std::istringstream out(printed);
        // Splitting at line breaks is unambiguous because neither test value contains one.
        for (std::string word; std::getline(out, word);) words.push_back(word);
    }
    EXPECT_THAT(words, Contains(user));
    EXPECT_THAT(words, Contains(service));
    // The markers can only appear if the shell ran part of a name as a command, which the word
    // comparison alone might miss.
    EXPECT_FALSE(exists("/tmp/pwned"));
    EXPECT_FALSE(exists("/tmp/pwned2"));
}

// A configuration that must be turned down before anything is run, with a piece of the message
// that explains why.
struct RefusalCase {
    const char* name;
    Settings settings;
    int auto_start;
    const char* console;  // "" for a silent refusal
};

class PppRefusal : public PppWan, public ::testing::WithParamInterface<RefusalCase> {};

// A refusal has to be complete: no command, no stored line, no password file, and no status left
// from an earlier connection.
TEST_P(PppRefusal, NothingRunsAndNoLineIsLeft) {
    configure(GetParam().settings);
    g_auto_start = GetParam().auto_start;
    // A leftover from an earlier run. The start must delete it even though it then refuses, or
    // readers would take the old status for the current one.
    put("/tmp/w/info_1", "old");
    EXPECT_EQ(start(), -1);
    // An empty list means that the values are checked before the first command, so a refusal has
    // no side effects to undo.
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_FALSE(has_rt("wan", "pppd_cmd_", 1));
    EXPECT_FALSE(exists("/tmp/w/info_1"));
    EXPECT_FALSE(exists("/etc/ppp/wan_secrets_1"));
    const std::string out = console.take();
    // An empty expectation matches every text, so HasSubstr would prove nothing. The silent case
    // is tested the other way round: some output is allowed, but not the words of a refusal.
    if (GetParam().console[0] == '\0')
        EXPECT_THAT(out, AllOf(Not(HasSubstr("refused")), Not(HasSubstr("invalid"))));
    else
        EXPECT_THAT(out, HasSubstr(GetParam().console));
    // This is the start of the password in the line-break case. The message may say that the
    // password was refused, but must not quote it.
    EXPECT_THAT(out, Not(HasSubstr("hunter2")));
}

// A line break is refused because it could begin another option, and a refused name is shown with
// "?" in its place. An MTU must be a plain number within range, so neither "9000" nor "1400;touch
// /tmp/x" passes. The length cases rest on escaping: 200 letters become 400 characters, and with
// the 128 of PPPD_HEAD that is already 528, above the limit of 511. A service name of 130 letters
// grows to 260 and is reported by name. The first case is manual because wan_dod stays "0", and a
// manual connection does not start by itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, PppRefusal,
    ::testing::Values(
        RefusalCase{"ManualOnAutomaticStart", {{"pppoe_idle", "7"}}, 1, "Manual timeout: idletime=<7> \n"},
        RefusalCase{"EthernetWithPppoa", {{"wan_mode", "pppoa"}, {"pppoa_username", "bob"}}, 0, ""},
        RefusalCase{"NoUserName", {{"pppoe_username", ""}}, 0, "no PPP user name"},
        RefusalCase{
            "LineBreakInUserName", {{"pppoe_username", "al\nice"}}, 0, "user name \"al?ice\" refused"},
        RefusalCase{"LineBreakInServiceName", {{"pppoe_service", "isp\nplugin x"}}, 0, "service name"},
        RefusalCase{"LineBreakInPassword",
                    {{"pppoe_password", "hunter2\nconnect /bin/x"}},
                    0,
                    "PPP password refused"},
        RefusalCase{"MtuWithACommand",
                    {{"wan_mtu", "1400;touch /tmp/x"}},
                    0,
                    "PPP MTU \"1400;touch /tmp/x\" refused"},
        RefusalCase{"MtuOutOfRange", {{"wan_mtu", "9000"}}, 0, "PPP MTU \"9000\" refused"},
        RefusalCase{"FixedAddressWithAnOption",
                    {{"wan_iptype", "F"}, {"pppoe_ipaddr", "1.2.3.4 plugin /tmp/x.so"}},
                    0,
                    "fixed address"},
        // Escaping doubles the name: cutting the line instead would drop "nodetach nodefaultroute ...".
        RefusalCase{
            "LineLongerThanTheBoardTakes", {{"pppoe_username", std::string(200, 'u')}}, 0, "longer than 511"},
        RefusalCase{"PluginPartTooLong", {{"pppoe_service", std::string(130, 's')}}, 0, "service name"}),
    [](const auto& info) { return std::string(info.param.name); });

// The golden file fixes the order, with the starter ended before pppd; if pppd went first, a
// starter still alive could launch it again.
TEST_F(PppWan, StopEndsTheStarterBeforePppdAndKillsPppdASecondLater) {
    configure({{"pppoe_service", "isp"}});
    ASSERT_EQ(start(), 0);
    // Drops the commands of the start, so the comparison with the golden file covers the stop
    // alone.
    take_commands();
    std::vector<time_t> kill_times;
    runner.on_run = [&](const std::string& command) {
        // The starter is called start_ppp_1, which does not contain "pppd_1", so ending it is not
        // counted and only the two signals to pppd are timed.
        if (command.find("pppd_1") != std::string::npos) kill_times.push_back(clock.now());
    };
    wanParams wpar = record();
    stop_ppp(wpar);
    EXPECT_THAT(runner.commands,
                ElementsAreArray(sys::testing::golden_lines("svcmux/wan/testdata/stop_ppp_wan1.txt")));
    ASSERT_EQ(kill_times.size(), 2u);
    // The second kill must come one second after the first, which gives pppd that long to end by
    // itself.
    EXPECT_EQ(kill_times[1] - kill_times[0], 1);
    EXPECT_FALSE(exists("/etc/option.pppoe"));
    EXPECT_EQ(rt("wan", "wanif_", 1), "");
}

// The soft stop is for callers that still need the DHCP client, such as the start of a tunnel run
// from that client's own script. It ends pppd all the same.
TEST_F(PppWan, SoftStopKeepsTheDhcpClient) {
    wanParams wpar = record();
    stop_ppp_soft(wpar);
    EXPECT_THAT(runner.commands, Not(Contains("/usr/bin/killall udhcpc_1")));
    EXPECT_THAT(runner.commands, Contains("/usr/bin/killall pppd_1 2>/dev/null"));
}

// Adds the keys that rc_wan works with, so that a whole "start", "stop", "restart" or "reset" can
// be run for WAN 1.
class PppRcWan : public PppWan {
  protected:
    void SetUp() override {
        // The base settings go first, so that the ones below are laid over them and are not
        // overwritten.
        PppWan::SetUp();
        configure({{"default_wan", "1"}, {"groupn", "1"}, {"wan_group", "1"}, {"ip6_mode", "6rd"}});
        put("/proc/mounts", "/dev/sda1 /mnt/usb vfat rw 0 0\n");
    }

    static int rc_wan(std::vector<const char*> args) { return wan::testing::rc_wan(std::move(args)); }
};

// An automatic start never dials a manual connection: this one is always on.
TEST_F(PppRcWan, RestartListsThePppWanAndStopUnlistsIt) {
    configure({{"wan_dod", "1"}});
    ASSERT_EQ(rc_wan({"restart", "1"}), 0);
    EXPECT_THAT(runner.commands, Contains("/var/w/start_ppp_1 1 &"));
    // Both lists, the one for PPP and the one for connections in total, must gain the WAN at the
    // start and lose it at the stop.
    EXPECT_EQ(rt("wan", "wancon_pppins_", 1), "1");
    EXPECT_EQ(rt("wan", "wancon_totalins_", 1), "1");
    take_commands();
    ASSERT_EQ(rc_wan({"stop", "1"}), 0);
    EXPECT_THAT(runner.commands, Contains("/usr/bin/killall pppd_1 2>/dev/null"));
    EXPECT_EQ(rt("wan", "wancon_pppins_", 1), "");
    EXPECT_EQ(rt("wan", "wancon_totalins_", 1), "");
}

// One kind of connection and its state at the time of a reset, with the decision expected from it.
struct ResetCase {
    const char* name;
    Settings settings;
    // Stored as text; "0" stands for a connection that was not up.
    const char* uptime;
    bool dials_again;
};

class PppReset : public PppRcWan, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(PppReset, RedialsOnlyWhatMustStayUp) {
    configure(GetParam().settings);
    ASSERT_EQ(rc_wan({"start", "1"}), 0);
    // Set after the start, so that the reset finds this value and not what the start left behind.
    set_rt("wan", "uptime_", 1, GetParam().uptime);
    // The start has issued the starter command too; without this the count below would include it.
    take_commands();
    EXPECT_EQ(rc_wan({"reset", "1"}), 0);
    EXPECT_THAT(runner.commands, Contains("/usr/bin/killall pppd_1 2>/dev/null"));
    // Counting is stricter than a search: a reset that dialled twice would fail as well.
    EXPECT_EQ(std::count(runner.commands.begin(), runner.commands.end(), "/var/w/start_ppp_1 1 &"),
              GetParam().dials_again ? 1 : 0);
    EXPECT_EQ(rt("wan", "wancon_pppins_", 1), GetParam().dials_again ? "1" : "");
}

// With wan_dod "1" the idle time decides: none means always on, which is redialled even with an
// uptime of "0", and 5 means on demand, which waits for traffic. A manual connection is brought
// back only if it was up, so 100 redials and 0 does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, PppReset,
    ::testing::Values(ResetCase{"AlwaysOn", {{"wan_dod", "1"}}, "0", true},
                      ResetCase{"OnDemand", {{"wan_dod", "1"}, {"pppoe_idle", "5"}}, "0", false},
                      ResetCase{"ManualThatWasUp", {}, "100", true},
                      ResetCase{"ManualThatWasDown", {}, "0", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
