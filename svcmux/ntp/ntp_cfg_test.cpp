/*
 * Runs the NTP applet against a simulated device and checks the shell commands it issues, the
 * files it leaves and the store values it changes. The fixture supplies a default configuration
 * and a fixed clock, and each test overrides just the values it is about. Table-driven suites
 * cover the choice of client option, the start marker, the DDNS repair and the usage text; single
 * tests cover the remaining side effects. Commands are compared in order, so a reordered or extra
 * command fails a test.
 */
#include "svcmux/ntp/ntp_cfg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/store/store.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

namespace {

constexpr long kNow = 1700000000;

class Ntp : public ::testing::Test, public platform::testing::device {
  protected:
    // WAN 1 is the default and a user server is chosen, so a test that changes nothing sees the
    // client started with -h.
    Ntp()
        : device{{"default_wan", "1"},          {"wan_num", "3"},       {"ntp_custom", "1"},
                 {"ntp_server", "ntp.isp.lab"}, {"time_zone", "CET-1"}, {"ddns_service_provider", "dyndns"}} {
        // With an uptime of 400 s the simulated boot was at kNow - 400, the base for the repaired
        // times expected below.
        clock.set(kNow, 400);
    }

    // Goes through ntp_main, so the action table is tested along with the functions behind it.
    static int rc_ntp(const std::vector<const char*>& words) {
        return platform::testing::run_applet(ntp_main, "rc_ntp", words);
    }
};

struct StartCase {
    const char* what;
    const char* custom;
    const char* server;
    const char* command;
};

class NtpStart : public Ntp, public ::testing::WithParamInterface<StartCase> {};

// Both values are set in each case, so the expected command also proves that the option not chosen
// stays out of it.
TEST_P(NtpStart, ClientGetsTheZoneOrTheServerAsOneWord) {
    set_cfg("ntp_custom", GetParam().custom);
    set_cfg("ntp_server", GetParam().server);
    EXPECT_EQ(rc_ntp({"start"}), 0);
    EXPECT_THAT(runner.commands, ElementsAre(GetParam().command));
}

// Quoting keeps `a;reboot` one argument, so the shell does not run a second command. For a'b the
// quoted text closes, adds an escaped quote and opens again, giving 'a'\''b'.
INSTANTIATE_TEST_SUITE_P(
    Custom, NtpStart,
    ::testing::Values(StartCase{"builtin_servers", "0", "ntp.isp.lab", "/usr/sbin/quorvel_ntp -z 'CET-1' &"},
                      StartCase{"user_server", "1", "ntp.isp.lab",
                                "/usr/sbin/quorvel_ntp -h 'ntp.isp.lab' &"},
                      StartCase{"empty_custom_is_the_server", "", "ntp.isp.lab",
                                "/usr/sbin/quorvel_ntp -h 'ntp.isp.lab' &"},
                      StartCase{"hostile_server", "1", "a;reboot", "/usr/sbin/quorvel_ntp -h 'a;reboot' &"},
                      StartCase{"quote_in_server", "1", "a'b", "/usr/sbin/quorvel_ntp -h 'a'\\''b' &"}),
    sys::testing::case_name());

// The marker says a WAN was up at the start; WANs 2 and 3 count only while the default one reads
// negative.
struct MarkerCase {
    const char* what;
    const char* up1;
    const char* up2;
    const char* up3;
    // Whether /tmp/ntp_start must exist after the start.
    bool marked;
};

class NtpMarker : public Ntp, public ::testing::WithParamInterface<MarkerCase> {};

// Calls start_ntp directly, since the marker does not depend on how the applet was entered.
TEST_P(NtpMarker, CreatedOnlyWithAWanUp) {
    set_rt("wan", "uptime_", 1, GetParam().up1);
    set_rt("wan", "uptime_", 2, GetParam().up2);
    set_rt("wan", "uptime_", 3, GetParam().up3);
    EXPECT_EQ(start_ntp(), 0);
    EXPECT_EQ(exists("/tmp/ntp_start"), GetParam().marked);
    // The marker does not decide the launch: the client is started once even when no WAN is up.
    EXPECT_EQ(runner.commands.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Uptimes, NtpMarker,
    ::testing::Values(MarkerCase{"default_up", "50", "0", "0", true},
                      MarkerCase{"none_up", "0", "0", "0", false},
                      MarkerCase{"default_zero_wan2_up_is_not_asked", "0", "50", "0", false},
                      MarkerCase{"default_negative_wan2_up", "-1", "50", "0", true},
                      MarkerCase{"default_and_wan2_negative_wan3_up", "-1", "-1", "50", true},
                      MarkerCase{"all_negative", "-1", "-1", "-1", false}),
    sys::testing::case_name());

// A missing default WAN is reported on the console, yet the result is still 0.
TEST_F(Ntp, NoDefaultWanStartsNothing) {
    set_cfg("default_wan", "0");
    EXPECT_EQ(start_ntp(), 0);
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_THAT(console.take(), HasSubstr("def_wan"));
}

// The marker is put there by hand, so its absence afterwards can come only from the stop.
TEST_F(Ntp, StopKillsAndRemovesTheMarker) {
    put("/tmp/ntp_start", "\n");
    EXPECT_EQ(rc_ntp({"stop"}), 0);
    EXPECT_THAT(runner.commands, ElementsAre("/usr/bin/killall quorvel_ntp"));
    EXPECT_FALSE(exists("/tmp/ntp_start"));
}

TEST_F(Ntp, RestartStopsThenStarts) {
    set_rt("wan", "uptime_", 1, "50");
    EXPECT_EQ(rc_ntp({"restart"}), 0);
    EXPECT_THAT(runner.commands,
                ElementsAre("/usr/bin/killall quorvel_ntp", "/usr/sbin/quorvel_ntp -h 'ntp.isp.lab' &"));
    // The stop removes the marker before the start writes it, so a restart with WAN 1 up must end
    // with the file present.
    EXPECT_TRUE(exists("/tmp/ntp_start"));
}

// These two commands are expected from the up hook in every case, even with an empty cache.
const Lines kAlways = {"/usr/sbin/svcmux/rc_schedule restart", "/sbin/pot wan_up"};
// The forced DDNS restart comes ahead of the other two.
const Lines kForced = {"/usr/sbin/svcmux/rc_ddns restart", "/usr/sbin/svcmux/rc_schedule restart",
                       "/sbin/pot wan_up"};

struct UpCase {
    const char* what;
    const char* provider;
    // The text has the form address:time:number; a repair changes the middle field and must keep
    // the other two.
    std::string cache;
    const char* up_time_file;  // nullptr: none
    std::string want_cache;
    Lines commands;
};

class NtpUp : public Ntp, public ::testing::WithParamInterface<UpCase> {};

// Checks the stored cache as well as the commands, so a record that needs no repair is shown to
// stay as it was.
TEST_P(NtpUp, MendsTheUpdateTimeAndForcesAnOverdueUpdate) {
    const UpCase& c = GetParam();
    set_cfg("ddns_service_provider", c.provider);
    set_cfg("ddns_cache", c.cache);
    if (c.up_time_file) put("/tmp/ddns_up_time", c.up_time_file);
    EXPECT_EQ(rc_ntp({"up"}), 0);
    EXPECT_EQ(cfg("ddns_cache"), c.want_cache);
    EXPECT_THAT(runner.commands, ElementsAreArray(c.commands));
}

// These two values straddle the limit for noipdns: an age of 86400 s is due because the hook
// compares with >=, while 86399 s is not.
const std::string kDayAgo = std::to_string(kNow - 86400);
const std::string kJustUnderADay = std::to_string(kNow - 86399);

// The uptime was 400 s now and 100 s at the update: the update was 300 s ago.
INSTANTIATE_TEST_SUITE_P(
    Cache, NtpUp,
    ::testing::Values(UpCase{"repairs_time_zero", "dyndns", "1.2.3.4:0:3", "100\n",
                             "1.2.3.4:" + std::to_string(kNow - 300) + ":3", kAlways},
                      UpCase{"no_up_time_file_keeps_zero", "noipdns", "1.2.3.4:0:3", nullptr, "1.2.3.4:0:3",
                             kAlways},
                      UpCase{"a_day_exactly_is_due", "noipdns", "1.2.3.4:" + kDayAgo + ":3", nullptr,
                             "1.2.3.4:" + kDayAgo + ":3", kForced},
                      UpCase{"under_a_day_is_not", "noipdns", "1.2.3.4:" + kJustUnderADay + ":3", nullptr,
                             "1.2.3.4:" + kJustUnderADay + ":3", kAlways},
                      UpCase{"dyndns_waits_28_days", "dyndns", "1.2.3.4:" + kDayAgo + ":3", nullptr,
                             "1.2.3.4:" + kDayAgo + ":3", kAlways},
                      UpCase{"repaired_recent_is_not_due", "noipdns", "1.2.3.4:0:3", "100\n",
                             "1.2.3.4:" + std::to_string(kNow - 300) + ":3", kAlways},
                      UpCase{"repaired_from_uptime_zero", "noipdns", "1.2.3.4:0:3", "0\n",
                             "1.2.3.4:" + std::to_string(kNow - 400) + ":3", kAlways},
                      UpCase{"never_updated", "dyndns", "", "100\n", "", kAlways}),
    sys::testing::case_name());

// A repair leaves its result in two forms: address:time:number in the store and time,address in
// the cache file.
TEST_F(Ntp, RepairWritesTheCacheFileAndCommits) {
    set_cfg("ddns_cache", "1.2.3.4:0:3");
    // The decimals and the second number are ignored: 100 is read, so the time becomes 1700000000
    // - 400 + 100 = 1699999700.
    put("/tmp/ddns_up_time", "100.57 0.0\n");
    EXPECT_EQ(ntp_up(), 0);
    EXPECT_EQ(file("/tmp/ddns.cache"), std::to_string(kNow - 300) + ",1.2.3.4\n");
    // Looking in the flash copy proves the commit came after the new value was set; the line ends
    // on both sides make the match a whole line.
    EXPECT_THAT(file(store::flash_copy_file()),
                HasSubstr("\nddns_cache=1.2.3.4:" + std::to_string(kNow - 300) + ":3\n"));
}

// The stored time is a day old, which is enough to be overdue for this provider too.
TEST_F(Ntp, OverdueUpdateIsSaidOnTheConsole) {
    set_cfg("ddns_service_provider", "qdns");
    set_cfg("ddns_cache", "1.2.3.4:" + kDayAgo + ":3");
    EXPECT_EQ(ntp_up(), 0);
    EXPECT_THAT(console.take(), HasSubstr("missing check point, do ddns update right now!"));
}

struct UsageCase {
    const char* what;
    std::vector<const char*> words;
};

class NtpUsage : public Ntp, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(NtpUsage, PrintsTheUsage) {
    ::testing::internal::CaptureStdout();
    // Standard output is captured before this call, because the usage is printed while the applet
    // runs.
    EXPECT_EQ(rc_ntp(GetParam().words), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ntp [start|stop|restart]\n");
    EXPECT_THAT(runner.commands, IsEmpty());
}

// An absent action and an unknown one must end alike: the usage text, -1 and no command.
INSTANTIATE_TEST_SUITE_P(Actions, NtpUsage,
                         ::testing::Values(UsageCase{"missing", {}}, UsageCase{"unknown", {"sync"}}),
                         sys::testing::case_name());

}  // namespace
