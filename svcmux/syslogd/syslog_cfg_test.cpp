/*
 * Drives the system log applet on a simulated router and checks the configuration file it writes,
 * the commands it runs, the lines it logs and its console text. Each test changes a few settings
 * of a common base, and most compare the whole file with a golden one whose variable fields are
 * filled in. The parameter tables cover the event masks, the remote log address, refused values
 * and the reload decision. Start and reload both write the configuration first, so a failure there
 * must keep the daemon untouched.
 */
#include "svcmux/syslogd/syslog_cfg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Lines = std::vector<std::string>;

namespace {

// A router with mail alerts on and its LAN at 192.168.1.1/24, logging to the LAN's broadcast.
class Syslog : public ::testing::Test, public platform::testing::device {
  protected:
    // These values match the fixed lines of the golden file, so changing one here means changing
    // that file too.
    Syslog()
        : device{{"mail_enable", "1"},
                 {"mail_enable_auth", "1"},
                 {"mail_notify", "1"},
                 {"mail_logfull", "0"},
                 {"mail_server", "smtp.example.com"},
                 {"mail_recipient", "admin@example.com"},
                 {"mail_login", "router"},
                 {"mail_password", "s3cret"},
                 {"product_name", "RX1"},
                 {"time_zone", "CET-1"},
                 {"time_daylight", "1"},
                 {"log_type", "1"},
                 {"lan_ipaddr", "192.168.1.1"},
                 {"lan_netmask", "255.255.255.0"}} {
        sys::mkdir_p("/var/log");  // in RAM on the device, made at boot
    }

    // Expected lines of the file, with the arguments put into the golden text. The defaults belong
    // to a router with no event flag set: log_event then still has bit 31, and 0x80000000 printed
    // as a signed 32-bit number is -2147483648.
    static Lines conf(const std::string& mail_event = "0", const std::string& mail_minor = "0",
                      const std::string& log_event = "-2147483648", const std::string& log_minor = "0",
                      const std::string& password = "s3cret") {
        return sys::testing::golden_lines("svcmux/syslogd/testdata/syslog.conf", {{"password", password},
                                                                                  {"mail_event", mail_event},
                                                                                  {"mail_minor", mail_minor},
                                                                                  {"log_event", log_event},
                                                                                  {"log_minor", log_minor}});
    }

    Lines conf_lines() const { return file_lines("/etc/syslog.conf"); }

    // Takes the words after the applet's name, so the choice of the action is tested as well.
    static int rc_syslogd(const std::vector<const char*>& words) {
        return platform::testing::run_applet(syslogd_main, "rc_syslogd", words);
    }
};

TEST_F(Syslog, ConfigurationFileIsOwnerOnly) {
    EXPECT_EQ(create_syslog(), 0);
    EXPECT_THAT(conf_lines(), ElementsAreArray(conf()));
    struct stat st {};
    ASSERT_EQ(sys::stat("/etc/syslog.conf", &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Syslog, UnwritableConfigurationFails) {
    sys::mkdir("/etc/syslog.conf");  // a folder in its place: the file cannot be replaced
    EXPECT_EQ(create_syslog(), -1);
    // The reload gives up before it looks for the daemon: the empty command list shows no ps, no
    // signal and no start.
    EXPECT_EQ(reload_syslog(), -1);
    EXPECT_THAT(runner.commands, IsEmpty());
}

// One row: the flags switched on and the four numbers expected in the file, as text because the
// log masks are printed signed.
struct MaskCase {
    const char* what;
    std::vector<const char*> flags;  // set to "1"
    const char* mail_event;
    const char* mail_minor;
    const char* log_event;
    const char* log_minor;
};

// Syslog already derives from Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class SyslogMasks : public Syslog, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(SyslogMasks, FlagsGiveTheEventMasks) {
    // Flags that are not listed stay unset, so a row shows the effect of its own flags alone.
    for (const char* key : GetParam().flags) set_cfg(key, "1");
    EXPECT_EQ(create_syslog(), 0);
    EXPECT_THAT(conf_lines(), ElementsAreArray(conf(GetParam().mail_event, GetParam().mail_minor,
                                                    GetParam().log_event, GetParam().log_minor)));
}

// The flags' bits add up: mail_blockmac gives 4194304 (bit 22), and mail_block adds 16384 (bit 14)
// for 4210688. In the log mask, bit 31 is there from the start, so log_dos with fw_spi gives
// -2147483648 + 524288 = -2146959360, while log_dos alone changes nothing. The last row's -2 has
// every bit set but the lowest.
INSTANTIATE_TEST_SUITE_P(
    Masks, SyslogMasks,
    ::testing::Values(
        MaskCase{"nothing_set", {}, "0", "0", "-2147483648", "0"},
        MaskCase{"blockmac_alone", {"mail_blockmac"}, "4194304", "4", "-2147483648", "0"},
        MaskCase{"block_and_blockmac", {"mail_block", "mail_blockmac"}, "4210688", "4", "-2147483648", "0"},
        MaskCase{"portscan_and_dos", {"mail_portscan", "mail_dos"}, "524288", "9", "-2147483648", "0"},
        MaskCase{"block_then_dos", {"mail_block", "mail_dos"}, "540672", "5", "-2147483648", "0"},
        MaskCase{"sites_and_block", {"log_asites", "log_block"}, "0", "0", "-2147434496", "6"},
        MaskCase{"dos_needs_spi", {"log_dos"}, "0", "0", "-2147483648", "0"},
        MaskCase{"dos_with_spi", {"log_dos", "fw_spi"}, "0", "0", "-2146959360", "0"},
        MaskCase{"wizard", {"enable_wizard_log"}, "0", "0", "-1610612736", "0"},
        MaskCase{"every_log_flag",
                 {"log_asites", "log_block", "log_login", "log_gateway", "log_fwd", "log_wlan", "log_usb",
                  "log_3g", "log_vpn", "log_inet_auto_reset", "log_wlan_sche_onoff", "log_dos", "fw_spi",
                  "enable_wizard_log"},
                 "0",
                 "0",
                 "-2",
                 "6"}),
    sys::testing::case_name());

struct RemoteCase {
    const char* what;
    const char* type;
    const char* remote;
    const char* netmask;
    const char* want;  // nullptr: no line
};

class SyslogRemote : public Syslog, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(SyslogRemote, RemoteLogAddressByType) {
    set_cfg("log_type", GetParam().type);
    set_cfg("log_remote_ip", GetParam().remote);
    set_cfg("lan_netmask", GetParam().netmask);
    EXPECT_EQ(create_syslog(), 0);
    const std::string text = file("/etc/syslog.conf");
    // For the rows without an address the key itself must be missing, so an empty log_remote_ip
    // line would fail too.
    if (GetParam().want)
        EXPECT_THAT(conf_lines(), ::testing::Contains(std::string("log_remote_ip=") + GetParam().want));
    else
        EXPECT_THAT(text, Not(HasSubstr("log_remote_ip=")));
}

INSTANTIATE_TEST_SUITE_P(
    Types, SyslogRemote,
    ::testing::Values(RemoteCase{"lan_broadcast", "1", "10.0.0.9", "255.255.255.0", "192.168.1.255"},
                      RemoteCase{"lan_broadcast_wider", "1", "", "255.255.0.0", "192.168.255.255"},
                      RemoteCase{"stored_host", "2", "10.0.0.9", "255.255.255.0", "10.0.0.9"},
                      RemoteCase{"none", "0", "10.0.0.9", "255.255.255.0", nullptr},
                      RemoteCase{"empty_type", "", "10.0.0.9", "255.255.255.0", nullptr}),
    sys::testing::case_name());

// A line break in a value would forge settings; such a value is written empty and said on the console
// by its key, a password never by its value.
struct InjectionCase {
    const char* what;
    const char* key;
    const char* value;
    const char* line;  // the line as written
    const char* said;  // the console's words
};

class SyslogInjection : public Syslog, public ::testing::WithParamInterface<InjectionCase> {};

TEST_P(SyslogInjection, ValueWithALineBreakIsWrittenEmpty) {
    const InjectionCase& c = GetParam();
    // Type 2 writes the stored host, so a file in order has exactly one log_remote_ip line, and a
    // forged one would make two.
    set_cfg("log_type", "2");
    set_cfg("log_remote_ip", "10.0.0.9");
    // Set last, so that the row about log_remote_ip replaces the good address above.
    set_cfg(c.key, c.value);
    EXPECT_EQ(create_syslog(), 0);
    const Lines lines = conf_lines();
    EXPECT_THAT(lines, ::testing::Contains(c.line));
    // Holds for the refused address as well: its line stays, with nothing after the equals sign.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("log_remote_ip="); }),
              1);
    // The member needs this-> because the new local variable of the same name is already in scope
    // in its own initializer.
    const std::string console = this->console.take();
    EXPECT_THAT(console, HasSubstr(c.said));
    // Only the password row has this word in its value, so this is the check that a secret is not
    // printed.
    EXPECT_THAT(console, Not(HasSubstr("evil")));
}

// Refused values are shown with a question mark for the control byte, be it a line feed, a
// carriage return or an escape; the password is reported by its key alone.
INSTANTIATE_TEST_SUITE_P(
    Values, SyslogInjection,
    ::testing::Values(InjectionCase{"server", "mail_server", "smtp\nlog_remote_ip=6.6.6.6",
                                    "mail_server=", "mail_server \"smtp?log_remote_ip=6.6.6.6\" refused"},
                      InjectionCase{"password", "mail_password", "evil\nlog_remote_ip=6.6.6.6",
                                    "mail_password=", "mail_password refused"},
                      InjectionCase{"remote", "log_remote_ip", "10.0.0.9\rlog_event=0",
                                    "log_remote_ip=", "log_remote_ip \"10.0.0.9?log_event=0\" refused"},
                      InjectionCase{"zone", "time_zone", "UTC0\x1b[2J",
                                    "TZ=", "time_zone \"UTC0?[2J\" refused"}),
    sys::testing::case_name());

TEST_F(Syslog, StartLaunchesAndLogsTheVersionOncePerBoot) {
    put("/etc/version", "1.0.0.12_2.0.1\nbuilt somewhere\n");
    EXPECT_EQ(rc_syslogd({"start"}), 0);
    EXPECT_EQ(rc_syslogd({"start"}), 0);
    // Both starts launch the daemon; only the version line is held back the second time.
    EXPECT_THAT(runner.commands,
                ElementsAre("/sbin/syslogd -f /etc/syslog.conf", "/sbin/syslogd -f /etc/syslog.conf"));
    EXPECT_THAT(runner.syslog_lines, ElementsAre("01 00[Initialized, firmware version: V.0.0.12_2.0.1]"));
    // This marker is what tells the second start that the version has been logged.
    EXPECT_EQ(file("/var/log/first"), "# Generated by syslogd/syslog_cfg\n");
}

TEST_F(Syslog, NoVersionFileNoMarkerAndTheNextStartTriesAgain) {
    // A missing version file does not fail the start. Leaving the marker out is what lets the next
    // start log the version.
    EXPECT_EQ(start_syslog(), 0);
    EXPECT_THAT(runner.syslog_lines, IsEmpty());
    EXPECT_FALSE(exists("/var/log/first"));
    put("/etc/version", "1.2\n");
    EXPECT_EQ(start_syslog(), 0);
    EXPECT_THAT(runner.syslog_lines, ElementsAre("01 00[Initialized, firmware version: V.2]"));
}

TEST_F(Syslog, LogToFlashKeepsTheMessagesInTheFlashArea) {
    set_cfg("log_to_flash", "1");
    syslogd_launch();
    // Compared as exact text, double slash included; in a path, repeated slashes count as one.
    EXPECT_THAT(runner.commands, ElementsAre("/sbin/syslogd -f /etc/syslog.conf -O /tmp/RWFS//messages"));
}

// ps is the canned process list, and after_ps the commands that must follow the look at it.
struct ReloadCase {
    const char* what;
    const char* ps;
    Lines after_ps;
};

class SyslogReload : public Syslog, public ::testing::WithParamInterface<ReloadCase> {};

// The word restart leads to a reload: a running daemon keeps its process and gets a signal.
TEST_P(SyslogReload, SignalsARunningDaemonElseStartsOne) {
    runner.answer("/bin/ps", GetParam().ps);
    EXPECT_EQ(rc_syslogd({"restart"}), 0);
    Lines want = {"/bin/ps"};
    want.insert(want.end(), GetParam().after_ps.begin(), GetParam().after_ps.end());
    EXPECT_THAT(runner.commands, ElementsAreArray(want));
    // The file is written in all three cases, whatever the process list says.
    EXPECT_THAT(conf_lines(), ElementsAreArray(conf()));
}

// An empty list says nothing about the daemon, not even that it is absent, so that case kills any
// running one before the start. A list without syslogd needs no kill.
INSTANTIATE_TEST_SUITE_P(
    Ps, SyslogReload,
    ::testing::Values(
        ReloadCase{"running",
                   "  PID USER COMMAND\n  312 root /sbin/syslogd -f /etc/syslog.conf\n",
                   {"/usr/bin/killall -SIGUSR2 syslogd"}},
        ReloadCase{
            "not_running", "  PID USER COMMAND\n    1 root init\n", {"/sbin/syslogd -f /etc/syslog.conf"}},
        ReloadCase{"no_output", "", {"/usr/bin/killall syslogd", "/sbin/syslogd -f /etc/syslog.conf"}}),
    sys::testing::case_name());

// A WDS repeater runs no log daemon: the restart ends in the stop and writes no configuration.
TEST_F(Syslog, WdsRepeaterRestartOnlyStops) {
    set_cfg("wifi_wds", "1");
    set_cfg("wifi_wds_apmode", "repeater");
    EXPECT_EQ(rc_syslogd({"restart"}), 0);
    EXPECT_THAT(runner.commands, ElementsAre("/usr/bin/killall syslogd"));
    EXPECT_FALSE(exists("/etc/syslog.conf"));
    // The simulated clock counts microseconds, so the stop has waited for at least one second.
    EXPECT_GE(clock.slept_us, 1000000u);
    EXPECT_EQ(start_syslog(), 0);
    // The list is the same as before the start, which returned 0 without launching anything.
    EXPECT_THAT(runner.commands, ElementsAre("/usr/bin/killall syslogd"));
}

struct UsageCase {
    const char* what;
    std::vector<const char*> args;
};

class SyslogUsage : public Syslog, public ::testing::WithParamInterface<UsageCase> {};

// The usage goes to standard output, so it is captured there and not taken from the device's
// console.
TEST_P(SyslogUsage, PrintsTheUsage) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(rc_syslogd(GetParam().args), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "syslog [start|stop|restart|create]\n");
    EXPECT_THAT(runner.commands, IsEmpty());
}

// "reload" is not an action although a function has that name; the word for it is restart.
INSTANTIATE_TEST_SUITE_P(Actions, SyslogUsage,
                         ::testing::Values(UsageCase{"missing", {}}, UsageCase{"unknown", {"reload"}}),
                         sys::testing::case_name());

// The daemon is neither signalled nor started, so a running one is not told of the new file.
TEST_F(Syslog, CreateOnlyWrites) {
    EXPECT_EQ(rc_syslogd({"create"}), 0);
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_THAT(conf_lines(), ElementsAreArray(conf()));
}

}  // namespace
