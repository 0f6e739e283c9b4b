/*
 * Runs the schedule command against a simulated router and checks what it leaves behind: the
 * crontab, the firewall condition, the radio settings, the commands run and the console text. The
 * Schedule fixture sets up one complete device, and each case changes a few settings or files
 * before calling create_crontab or the applet. Creating only writes the table, while restart also
 * applies the schedules to the present moment. The clock is simulated too, so results hold on
 * whatever day the tests run.
 */
#include "svcmux/schedule/schedule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/factory/factory_testing.h"
#include "platform/testing/device.h"
#include "platform/vendor/vendor_files.h"
#include "svcmux/applets.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Lines = std::vector<std::string>;

namespace {

constexpr time_t kThursday10 = 1797501600;  // 2026-12-17 10:00 UTC, 11:00 in the zone below

// Returns the minute field of the firmware check line, the one part of the table that the tests do
// not fix in advance. The pattern holds weekday 4, which follows from the fixture's serial number
// ending in 7; with another serial the answer may be none.
std::string the_fw_check_minute(const Lines& lines) {
    for (const std::string& line : lines)
        if (line.ends_with(" 22 * * 4 root /usr/sbin/rc check_fw start"))
            return line.substr(0, line.find(' '));
    return "none";
}

// A German router on DHCP with every kind of line in its table, at 11:00 on a Thursday in its zone.
class Schedule : public ::testing::Test, public platform::testing::device {
  protected:
    Schedule()
        : device{{"time_daylight", "1"},
                 {"time_zone", "CET-1"},
                 {"fw_time_zone", "+7"},
                 {"wan_mode", "dhcpc"},
                 {"fw_schedule", "0111110:22:0-6:30"},
                 {"wifi_schedule_on", "1"},
                 {"wifi_schedule_rule", "12:40/14:00@Mon"},
                 {"wifi_if_on", "1"},
                 {"wifi_schedule_on1", "1"},
                 {"wifi_schedule_rule1", "23:00/00:00@Sat"},
                 {"wifi_if_on1", "1"},
                 {"mail_sendlog", "4"},
                 {"mail_sh_hour", "3"},
                 {"mail_sh_day", "2"},
                 {"wan_reset_enable", "1"},
                 {"wan_reset_time", "9"},
                 {"ddns_cache", "100.64.0.100:1797494400:3"}} {
        // The second value is the uptime in seconds, which the DDNS cases need to turn a time
        // since boot into a clock time.
        clock.set(kThursday10, 5000);
        factory::testing::set_region("GR");
        factory::testing::set_item("sn", "QV12345677");
        std::string fixed;
        for (const std::string& line : sys::testing::golden_lines("rootfs/usr/etc/crontab"))
            fixed += line + "\n";
        // The fixed part of the table is the crontab of the real root file system, so a change
        // there shows up in the golden comparison.
        put("/usr/etc/crontab", fixed);
        put("/etc/TZ", "CET-1\n");
        put(vendor_path(vendor_file::condition_schedule), "");  // the condition module, loaded at boot
        // Both DDNS files have to exist for a refresh line. An up time of 0 leaves the time to the
        // middle field of ddns_cache: 1797494400 is two hours before now, so 09:00 local.
        put("/tmp/ddns.cache", "1797494400,100.64.0.100\n");
        put("/tmp/ddns_up_time", "0\n");
    }

    Lines crontab() const { return file_lines("/etc/crontab"); }

    // A setting of a case: the region and the serial number are the factory's, the rest configuration.
    void set_setting(const std::string& key, const std::string& value) {
        if (key == "factory_region")
            factory::testing::set_region(value);
        else if (key == "factory_sn")
            factory::testing::set_item("sn", value);
        else
            set_cfg(key, value);
    }

    // The expected table, with the minute taken from the table just written. Call it after the
    // crontab is created; the minute itself is not proved by this comparison and needs its own
    // check.
    Lines golden() const {
        return sys::testing::golden_lines("svcmux/schedule/testdata/crontab",
                                          {{"minute", the_fw_check_minute(crontab())}});
    }

    // Goes through the applet's entry point, so the handling of action words and the exit value
    // are tested as well.
    static int rc_schedule(const std::vector<const char*>& words) {
        return platform::testing::run_applet(schedule_main, "rc_schedule", words);
    }
};

TEST_F(Schedule, TableOfEverySetting) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(rc_schedule({"create"}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "set crontab for wifi_schedule --- 0\nset crontab for wifi_schedule --- 1\n");
    EXPECT_THAT(crontab(), ElementsAreArray(golden()));
    // The golden table borrowed this minute, so its range is checked here. If the line were
    // absent, the text none would make stoi throw and fail the test.
    const int minute = std::stoi(the_fw_check_minute(crontab()));
    EXPECT_GE(minute, 0);
    EXPECT_LT(minute, 60);
    struct stat st {};
    ASSERT_EQ(sys::stat("/etc/crontab", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Creating the table must not touch the radios or start anything; only the file changes.
    EXPECT_THAT(runner.commands, IsEmpty());
}

// Lines of one setting, by what the setting holds; the rest of the table is as above.
struct LineCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> settings;
    Lines present;
    Lines absent;
    const char* said;  // on the console; "" for nothing
};

class ScheduleLines : public Schedule, public ::testing::WithParamInterface<LineCase> {};

// Looks for single lines and not the whole table, so a case states just what its settings add or
// remove.
TEST_P(ScheduleLines, FollowTheSettings) {
    // These go on top of the fixture's settings and have to be in place before the table is
    // created.
    for (const auto& [key, value] : GetParam().settings) set_setting(key, value);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(create_crontab(), 0);
    ::testing::internal::GetCapturedStdout();
    const Lines lines = crontab();
    for (const std::string& line : GetParam().present) EXPECT_THAT(lines, Contains(line));
    for (const std::string& line : GetParam().absent) EXPECT_THAT(lines, Not(Contains(line)));
    const std::string console = this->console.take();
    // An empty text skips this check; it does not require a silent console.
    if (*GetParam().said) {
        EXPECT_THAT(console, HasSubstr(GetParam().said));
    }
    // The refused values carry a newline and a whole root job. Looking for the job's word in each
    // line shows that no part of it reached the table, whichever setting brought it.
    for (const std::string& line : lines) EXPECT_THAT(line, Not(HasSubstr("reboot")));
}

// Reset times count half hours: 9 is 04:30, and 50 runs past the 48 of a day and gives 01:00, like
// 2. For mail_sendlog, 2 is hourly, 3 daily and 4 weekly. A refused setting costs only its own
// line: a bad time_zone drops TZ but keeps DAYLIGHT. The console shows the newline of a refused
// value as a question mark. Trailing 0xff bytes of a serial are passed over, so one ending in 3
// before them still gives Tuesday.
INSTANTIATE_TEST_SUITE_P(
    Settings, ScheduleLines,
    ::testing::Values(
        LineCase{"pppoe_has_no_connection_check",
                 {{"wan_mode", "pppoe"}},
                 {},
                 {"0-59 * * * * root /usr/sbin/rc check_conn start"},
                 ""},
        LineCase{"pptp_reset",
                 {{"wan_mode", "pptpc"}, {"wan_reset_enable_pptp", "1"}, {"wan_reset_time_pptp", "50"}},
                 {"0 1 * * *  root /usr/sbin/rc wan reset 1"},
                 {"30 4 * * *  root /usr/sbin/rc wan reset 1"},
                 ""},
        LineCase{"world_region_in_german",
                 {{"factory_region", "WW"}, {"wiz_language", "German"}, {"wan_mode", "pppoe"}},
                 {"30 4 * * *  root /usr/sbin/rc wan reset 1"},
                 {},
                 ""},
        LineCase{"world_region_in_english",
                 {{"factory_region", "WW"}, {"wiz_language", "English"}, {"wan_mode", "pppoe"}},
                 {},
                 {"30 4 * * *  root /usr/sbin/rc wan reset 1"},
                 ""},
        LineCase{"german_pppoe_reset",
                 {{"wan_mode", "pppoe"}},
                 {"30 4 * * *  root /usr/sbin/rc wan reset 1"},
                 {},
                 ""},
        LineCase{"dhcp_has_no_reset", {}, {}, {"30 4 * * *  root /usr/sbin/rc wan reset 1"}, ""},
        LineCase{"hourly_mail", {{"mail_sendlog", "2"}}, {"0 * * * * root killall -1 syslogd"}, {}, ""},
        LineCase{"daily_mail", {{"mail_sendlog", "3"}}, {"0 3 * * * root killall -1 syslogd"}, {}, ""},
        LineCase{"mail_hour_with_a_root_job",
                 {{"mail_sh_hour", "3\n* * * * * root reboot"}},
                 {},
                 {"0 3 * * 2 root killall -1 syslogd"},
                 "mail_sh_hour \"3?* * * * * root reboot\" refused"},
        LineCase{"mail_day_with_a_root_job",
                 {{"mail_sh_day", "2\n* * * * * root reboot"}},
                 {},
                 {"0 3 * * 2 root killall -1 syslogd"},
                 "mail_sh_day \"2?* * * * * root reboot\" refused"},
        LineCase{"mail_hour_out_of_range",
                 {{"mail_sendlog", "3"}, {"mail_sh_hour", "24"}},
                 {},
                 {"0 24 * * * root killall -1 syslogd"},
                 "mail_sh_hour \"24\" refused"},
        LineCase{"mail_sunday_as_7", {{"mail_sh_day", "7"}}, {"0 3 * * 7 root killall -1 syslogd"}, {}, ""},
        LineCase{"zone_with_a_root_job",
                 {{"time_zone", "CET-1\n* * * * * root reboot"}},
                 {"DAYLIGHT=1"},
                 {"TZ=CET-1"},
                 "time_zone \"CET-1?* * * * * root reboot\" refused"},
        LineCase{"daylight_with_a_root_job",
                 {{"time_daylight", "1\n* * * * * root reboot"}},
                 {"TZ=CET-1"},
                 {"DAYLIGHT=1"},
                 "time_daylight \"1?* * * * * root reboot\" refused"},
        LineCase{"no_daylight", {{"time_daylight", "0"}}, {"TZ=CET-1"}, {"DAYLIGHT=1", "DAYLIGHT=0"}, ""},
        LineCase{"empty_serial_is_monday",
                 {{"factory_sn", ""}},
                 {"0 1 * * 1 root /usr/sbin/rc check_fw fwautoupd"},
                 {},
                 ""},
        LineCase{"erased_serial_tail",
                 {{"factory_sn", "QV1234563\xff\xff"}},
                 {"0 1 * * 2 root /usr/sbin/rc check_fw fwautoupd"},
                 {},
                 ""},
        LineCase{"wifi_off",
                 {{"wifi_schedule_on", "0"}, {"wifi_schedule_on1", "0"}},
                 {},
                 {"30 12 * * 1 root /usr/sbin/rc wifi_sched stop",
                  "0 23 * * 6 root /usr/sbin/rc wifi_sched stop5g"},
                 ""}),
    sys::testing::case_name());

// The daily DDNS refresh at the local time of the last update.
struct DdnsLineCase {
    const char* what;
    const char* up_time;  // nullptr: no file
    bool cache_file;
    // The ddns_cache setting: address, time of the last update in seconds since 1970, and a
    // number, split by colons. Time 0 means the up time file has to supply it.
    const char* cache;
    const char* line;  // nullptr: none
};

class ScheduleDdns : public Schedule, public ::testing::WithParamInterface<DdnsLineCase> {};

// With an up time of 2600.5 and 5000 s of uptime, the update was about 2400 s ago, so 40 minutes
// before 11:00 gives 10:20. No line appears if either file is absent, the setting is empty, or
// both times are 0.
TEST_P(ScheduleDdns, RefreshLine) {
    const DdnsLineCase& c = GetParam();
    // The fixture has already written this file, so it is removed first; otherwise the case
    // without one would still find it.
    sys::unlink("/tmp/ddns_up_time");
    if (c.up_time) put("/tmp/ddns_up_time", c.up_time);
    if (!c.cache_file) sys::unlink("/tmp/ddns.cache");
    set_cfg("ddns_cache", c.cache);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(create_crontab(), 0);
    ::testing::internal::GetCapturedStdout();
    Lines refresh;
    for (const std::string& line : crontab())
        if (line.ends_with("root /usr/sbin/rc ddns start")) refresh.push_back(line);
    // ElementsAre with one entry also rules out a second refresh line.
    if (c.line)
        EXPECT_THAT(refresh, ElementsAre(c.line));
    else
        EXPECT_THAT(refresh, IsEmpty());
}

// Now is 11:00 local with 5000 s of uptime.
INSTANTIATE_TEST_SUITE_P(
    Files, ScheduleDdns,
    ::testing::Values(DdnsLineCase{"from_the_cache_time", "0\n", true, "1.2.3.4:1797494400:3",
                                   "0 9 * * * root /usr/sbin/rc ddns start"},
                      DdnsLineCase{"from_the_uptime", "2600.5 10\n", true, "1.2.3.4:0:3",
                                   "20 10 * * * root /usr/sbin/rc ddns start"},
                      DdnsLineCase{"no_cache_file", "0\n", false, "1.2.3.4:1797494400:3", nullptr},
                      DdnsLineCase{"no_up_time_file", nullptr, true, "1.2.3.4:1797494400:3", nullptr},
                      DdnsLineCase{"cache_time_zero", "0\n", true, "1.2.3.4:0:3", nullptr},
                      DdnsLineCase{"never_updated", "0\n", true, "", nullptr}),
    sys::testing::case_name());

// An unset clock is no failure: the table is still written and 0 returned, just without Wi-Fi
// lines.
TEST_F(Schedule, WifiLinesWaitForTheClock) {
    clock.set(1230768000, 50);  // 2009-01-01: the clock is not set yet
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(create_crontab(), 0);
    // Only the first radio is announced, so the Wi-Fi part ends there and does not go on to the
    // second.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "set crontab for wifi_schedule --- 0\n");
    for (const std::string& line : crontab()) EXPECT_THAT(line, Not(HasSubstr("wifi_sched")));
}

TEST_F(Schedule, UnwritableTableKeepsTheLastOne) {
    // A directory in the table's place can be neither opened for writing nor replaced by renaming
    // a file over it, so the write fails even for root.
    sys::mkdir("/etc/crontab");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(create_crontab(), -1);
    ::testing::internal::GetCapturedStdout();
}

// At a start the firewall's condition and both radios follow the schedules now.
struct NowCase {
    const char* what;
    time_t now;
    // The radio switches before the restart; want_on and want_on1 are the same two settings
    // afterwards.
    const char* wifi_on;
    const char* wifi_on1;
    const char* condition;
    // The exact commands in order. An empty list requires that none ran, as when the radios
    // already match the schedule.
    Lines commands;
    const char* want_on;
    const char* want_on1;
};

class ScheduleNow : public Schedule, public ::testing::WithParamInterface<NowCase> {};

// Here restart has to compare the present moment with the rules, not just write lines for later.
// Monday 12:50 lies in 12:40/14:00@Mon, so the first radio goes off and the second keeps its
// setting; Thursday 23:00 lies in the firewall's 22:00 to 06:30, so the condition becomes 1.
TEST_P(ScheduleNow, ConditionAndRadios) {
    const NowCase& c = GetParam();
    clock.set(c.now, 5000);
    set_cfg("wifi_if_on", c.wifi_on);
    set_cfg("wifi_if_on1", c.wifi_on1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(rc_schedule({"restart"}), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(file(vendor_path(vendor_file::condition_schedule)), c.condition);
    EXPECT_THAT(runner.commands, ElementsAreArray(c.commands));
    EXPECT_EQ(cfg("wifi_if_on"), c.want_on);
    EXPECT_EQ(cfg("wifi_if_on1"), c.want_on1);
    EXPECT_TRUE(exists("/etc/crontab"));
    EXPECT_EQ(file("/etc/TZ"), "CET-1\n");  // rewritten from the settings
}

// Turning one radio off stops and starts the wireless service as a whole, and the changed
// wifi_if_on or wifi_if_on1 tells which radio stays down. The trailing & leaves the start in the
// background.
const Lines kOff = {"/usr/sbin/rc wlan stop", "/usr/sbin/rc wlan start&"};
const Lines kOn = {"/usr/sbin/rc wlan restart&"};

// Local times (CET-1): Monday 2026-12-14 12:50 is 11:50 UTC; Saturday 2026-12-19 23:30 is 22:30 UTC.
INSTANTIATE_TEST_SUITE_P(
    Times, ScheduleNow,
    ::testing::Values(NowCase{"thursday_11h_all_on", kThursday10, "1", "1", "0\n", {}, "1", "1"},
                      NowCase{"thursday_11h_radio_back_on", kThursday10, "0", "1", "0\n", kOn, "1", "1"},
                      NowCase{"monday_12_50_off", 1797249000, "1", "1", "0\n", kOff, "0", "1"},
                      NowCase{"monday_12_50_already_off", 1797249000, "0", "1", "0\n", {}, "0", "1"},
                      NowCase{"saturday_23_30_5g_off", 1797719400, "1", "1", "0\n", kOff, "1", "0"},
                      NowCase{"thursday_23h_firewall_on", 1797544800, "1", "1", "1\n", {}, "1", "1"}),
    sys::testing::case_name());

struct UsageCase {
    const char* what;
    std::vector<const char*> words;
};

class ScheduleUsage : public Schedule, public ::testing::WithParamInterface<UsageCase> {};

// A missing or unknown word has to be turned away before anything is written, hence the check that
// no table exists.
TEST_P(ScheduleUsage, PrintsTheUsage) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(rc_schedule(GetParam().words), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "schedule [start|create]\n");
    EXPECT_FALSE(exists("/etc/crontab"));
}

INSTANTIATE_TEST_SUITE_P(Actions, ScheduleUsage,
                         ::testing::Values(UsageCase{"missing", {}}, UsageCase{"unknown", {"stop"}}),
                         sys::testing::case_name());

}  // namespace
