/*
 * Runs the applet and start_tlnconsoleblock on a simulated device that records what would be
 * executed, so no real daemon starts. Stored values go in first, then an action runs, and the
 * recorded results are compared. The runner keeps two lists that matter here: commands holds shell
 * lines such as the killall, started holds programs launched directly with their own argument
 * vector. Refusals show up as console text together with an empty started list.
 */
#include "svcmux/debug_mode/debug_mode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// A blank, both kinds of quotes, a command substitution and backticks: a shell would split, strip
// or run these, so finding the text unchanged in argv shows that no shell handled it.
constexpr const char* kHostilePassword = "pa ss'\"$(reboot)`x`";

struct ModeCase {
    const char* what;
    const char* key;
    const char* value;
    bool started;
};

class DebugConsole : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DebugConsole, StartedOutsideAccessPointMode) {
    const ModeCase& c = GetParam();
    platform::testing::device dev{{"lan_ipaddr", "192.168.1.1"},
                                  {"lan_if", "group1"},
                                  {"http_username", "admin"},
                                  {"http_password", kHostilePassword},
                                  {c.key, c.value}};
    // The MAC is given in lower case with colons, and the daemon's argument is expected as
    // 001A2B3C4D5E: lan_mac_text prints the six bytes as upper-case hex without separators.
    dev.interfaces.set("group1", {std::nullopt, std::nullopt, "00:1a:2b:3c:4d:5e", true});
    EXPECT_EQ(platform::testing::run_applet(debug_mode_main, "rc_debug_mode", {"start"}), 0);
    // In access-point mode the start returns before its own stop, so even the killall is missing.
    if (!c.started) {
        EXPECT_THAT(dev.runner.commands, IsEmpty());
        EXPECT_THAT(dev.runner.started, IsEmpty());
        return;
    }
    EXPECT_THAT(dev.runner.commands, ElementsAre("killall telnetenabled"));
    ASSERT_EQ(dev.runner.started.size(), 1u);
    const sys::program_start& daemon = dev.runner.started[0];
    EXPECT_THAT(daemon.argv, ElementsAre("/usr/sbin/telnetenabled", "192.168.1.1", "001A2B3C4D5E", "admin",
                                         kHostilePassword));
    EXPECT_TRUE(daemon.detached);
    // secret is an index into argv that counts the program path as 0, so the password is word 4.
    // An argument inserted before it would need the index moved too.
    EXPECT_EQ(daemon.argv[daemon.secret], kHostilePassword) << "the password must be the masked word";
    // Only a fragment is searched for, since a print with quoting or escaping would no longer
    // match the whole password.
    EXPECT_EQ(dev.console.take().find("reboot"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, DebugConsole,
                         ::testing::Values(ModeCase{"router", "wifi_ap_mode", "0", true},
                                           ModeCase{"access_point", "wifi_ap_mode", "1", false}),
                         sys::testing::case_name());

// An empty value is not a refusal: it is passed as an empty word, so the arguments after it keep
// their positions. With no MAC to read, the text is twelve zeros.
TEST(DebugConsole, MissingValuesAreEmptyArgumentsAndNoMacIsZeros) {
    platform::testing::device dev;
    start_tlnconsoleblock();
    ASSERT_EQ(dev.runner.started.size(), 1u);
    EXPECT_THAT(dev.runner.started[0].argv,
                ElementsAre("/usr/sbin/telnetenabled", "", "000000000000", "", ""));
}

struct ValueCase {
    const char* what;
    const char* key;
    const char* value;
    size_t word;           // the daemon's argument that carries it
    const char* argument;  // what the daemon gets there; nullptr: the value is refused, no daemon
    const char* refusal;   // what the console says then
};

class DebugConsoleValues : public ::testing::TestWithParam<ValueCase> {};

// Each value reaches the daemon in its own form, or the daemon is not started with it.
TEST_P(DebugConsoleValues, ReachTheDaemonOnlyInTheirForm) {
    const ValueCase& c = GetParam();
    // The case's pair repeats one of the default keys and has to win over it, so it stands last.
    platform::testing::device dev{{"lan_ipaddr", "192.168.1.1"},
                                  {"http_username", "admin"},
                                  {"http_password", "s3cret"},
                                  {c.key, c.value}};
    EXPECT_EQ(platform::testing::run_applet(debug_mode_main, "rc_debug_mode", {"start"}), 0);
    // The stop happens before the values are read, so a refused value also ends a daemon started
    // earlier with other values.
    EXPECT_THAT(dev.runner.commands, ElementsAre("killall telnetenabled")) << "a running daemon is stopped";
    const std::string console = dev.console.take();
    if (c.argument == nullptr) {
        EXPECT_THAT(console, HasSubstr(c.refusal));
        EXPECT_THAT(dev.runner.started, IsEmpty());
        return;
    }
    EXPECT_THAT(console, Not(HasSubstr("refused")));
    ASSERT_EQ(dev.runner.started.size(), 1u);
    const std::vector<std::string>& argv = dev.runner.started[0].argv;
    // A fatal check, because the next line indexes argv and would read past its end if a word were
    // missing.
    ASSERT_EQ(argv.size(), 5u);
    EXPECT_EQ(argv[c.word], c.argument);
}

constexpr ValueCase kValues[] = {
    {"address", "lan_ipaddr", "10.0.0.1", 1, "10.0.0.1", nullptr},
    {"address_reprinted", "lan_ipaddr", "010.000.0.1", 1, "10.0.0.1", nullptr},
    {"option_for_address", "lan_ipaddr", "-p23", 1, nullptr, "lan_ipaddr \"-p23\" refused"},
    {"name_for_address", "lan_ipaddr", "router.lan", 1, nullptr, "lan_ipaddr \"router.lan\" refused"},
    {"address_and_more", "lan_ipaddr", "10.0.0.1 -x", 1, nullptr, "lan_ipaddr \"10.0.0.1 -x\" refused"},
    {"user_name", "http_username", "ad-min x", 3, "ad-min x", nullptr},
    {"option_for_user_name", "http_username", "-l/bin/sh", 3, nullptr, "http_username \"-l/bin/sh\" refused"},
    {"password_with_dash", "http_password", "pa-ss -x", 4, "pa-ss -x", nullptr},
    {"option_for_password", "http_password", "--shell=/bin/sh", 4, nullptr, "http_password refused"},
};
INSTANTIATE_TEST_SUITE_P(Cases, DebugConsoleValues, ::testing::ValuesIn(kValues), sys::testing::case_name());

// The refusal line for the password names only the key, while those for the address and the user
// name also quote the value.
TEST(DebugConsole, ARefusedPasswordIsNeverShown) {
    platform::testing::device dev{{"lan_ipaddr", "192.168.1.1"}, {"http_password", "-s3cret"}};
    start_tlnconsoleblock();
    EXPECT_EQ(dev.console.take().find("s3cret"), std::string::npos);
}

TEST(DebugConsole, StopAndRestart) {
    platform::testing::device dev;
    EXPECT_EQ(platform::testing::run_applet(debug_mode_main, "rc_debug_mode", {"stop"}), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAre("killall telnetenabled"));
    EXPECT_TRUE(dev.runner.started.empty());
    EXPECT_EQ(platform::testing::run_applet(debug_mode_main, "rc_debug_mode", {"restart"}), 0);
    // The list is not cleared between the runs: one killall is from the stop above, and two are
    // from restart, its own and the one inside start_tlnconsoleblock.
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("killall telnetenabled", "killall telnetenabled", "killall telnetenabled"));
    EXPECT_EQ(dev.runner.started.size(), 1u);
    ::testing::internal::CaptureStdout();
    // Without an action word the result is -1. The usage text is written with std::puts, so it is
    // read from the captured standard output.
    EXPECT_EQ(platform::testing::run_applet(debug_mode_main, "rc_debug_mode", {}), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "debug_mode [start|stop]\n");
}

}  // namespace
