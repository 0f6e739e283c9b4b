/*
 * Builds the router's crontab from the image's fixed table and the stored settings, and applies
 * the schedules that hold now. create_crontab() appends the text of one section after another to a
 * single string and replaces the file once; a section that is off or whose value is refused adds
 * less or nothing. start_schedule() writes the table, starts the time zone and only then judges
 * the firewall condition and the radios. The firewall's cron lines run a schedule restart at the
 * edges of its periods, so the condition is judged anew there.
 */
#include "svcmux/schedule/schedule.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/sys/sys.h"
#include "platform/factory/factory.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_files.h"
#include "svcmux/ddns/ddns_cfg.h"
#include "svcmux/schedule/schedule_rules.h"
#include "svcmux/timezone/timezone.h"
#include "svcmux/wifi_sched/wifi_sched.h"

namespace schedule {
namespace {

// 2000-01-01 00:00 UTC; a clock before it is taken as not set yet.
constexpr long kYear2000 = 946684800;

int local_year(const struct tm& t) {
    return t.tm_year + 1900;
}

__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...) {
    // Longer text is cut to 127 characters, which would also lose the newline, so only short lines
    // of numbers and fixed words may go through here.
    char line[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    return line;
}

// A value that must be of a form to stand in the root crontab; a newline in it would add root jobs.
template <class T>
std::optional<T> refused(const char* key, const std::string& value) {
    LOG_FILE("%s \"%s\" refused, its crontab line is left out\n", key, visible(value).c_str());
    return std::nullopt;
}

std::optional<std::string> zone_value(const char* key) {
    const std::string value = store::cfg(key);
    if (auto checked = zone::check_tz_text(value)) return checked;
    return refused<std::string>(key, value);
}

std::optional<int> int_value(const char* key, long lo, long hi) {
    const std::string value = store::cfg(key);
    if (auto checked = check_int(value, lo, hi)) return static_cast<int>(*checked);
    return refused<int>(key, value);
}

// A refused daylight value drops only its own line: TZ is still tried, and the closing empty line
// is written in any case.
std::string zone_lines() {
    std::string lines;
    if (store::cfg_first_is_1("time_daylight"))
        if (auto daylight = zone_value("time_daylight")) lines += "DAYLIGHT=" + *daylight + "\n";
    if (auto tz = zone_value("time_zone")) lines += "TZ=" + *tz + "\n";
    return lines + "\n";
}

// The wall-clock time of the last DDNS update: from the uptime it was made at, or, when that is 0,
// from `ddns_cache` once the clock is set.
std::optional<time_t> last_ddns_update() {
    if (!sys::exists(ddns::kCacheFile)) return std::nullopt;
    auto up_time = sys::read_file(ddns::kUpTimeFile);
    if (!up_time) return std::nullopt;
    // Text without a leading number gives 0 too and so takes the way through the cache below.
    const unsigned long long at = std::strtoull(up_time->c_str(), nullptr, 10);
    // Now less the uptime is the moment of boot, to which the update's uptime is added: with now
    // 1700000000, an uptime of 5000 and an update at 200, the result is 1699995200.
    if (at != 0) return sys::now() + static_cast<time_t>(at) - sys::uptime();
    if (sys::now() < kYear2000) return std::nullopt;
    auto cached = ddns::parse_cache(store::cfg("ddns_cache"));
    if (!cached || cached->time == 0) return std::nullopt;
    return cached->time;
}

// Repeats the update daily at the time of the last one: 14:05 gives "5 14 * * *". Without a known
// last update there is no line.
std::string ddns_line() {
    auto at = last_ddns_update();
    if (!at) return "";
    const struct tm t = sys::local_time(*at);
    return format("%d %d * * * root /usr/sbin/rc ddns start\n", t.tm_min, t.tm_hour);
}

std::string check_conn_line() {
    // Modes such as pppoe and pptpc get no check; the others are checked every minute.
    if (store::cfg("wan_mode").starts_with('p')) return "";
    return "0-59 * * * * root /usr/sbin/rc check_conn start\n";
}

std::string wifi_schedule_lines(const struct tm& now) {
    std::puts("set crontab for wifi_schedule --- 0");
    // Until the clock reads 2010 or later no Wi-Fi line is written, so the table has to be built
    // again once the time is set.
    const bool clock_set = local_year(now) > 2009;
    std::string lines;
    if (store::cfg_first_is_1("wifi_schedule_on") && clock_set) {
        std::puts("set crontab for wifi_schedule --- 1");
        lines += wifi_lines(wifi_slots(store::cfg("wifi_schedule_rule")), "");
    }
    if (store::cfg_first_is_1("wifi_schedule_on1") && clock_set)
        lines += wifi_lines(wifi_slots(store::cfg("wifi_schedule_rule1")), "5g");
    return lines;
}

std::string mail_lines() {
    // An empty setting reads as the terminating zero here and falls to the default, no line. 2, 3
    // and 4 send syslogd a hangup signal hourly, daily and weekly.
    switch (store::cfg("mail_sendlog")[0]) {
        case '2':
            return "0 * * * * root killall -1 syslogd\n";
        case '3':
            if (auto hour = int_value("mail_sh_hour", 0, 23))
                return format("0 %d * * * root killall -1 syslogd\n", *hour);
            return "";
        case '4': {
            auto hour = int_value("mail_sh_hour", 0, 23);
            // Days run to 7 because cron takes both 0 and 7 for Sunday. Both values are read
            // before the test, so each bad one gets its own log line.
            auto day = int_value("mail_sh_day", 0, 7);
            if (hour && day) return format("0 %d * * %d root killall -1 syslogd\n", *hour, *day);
            return "";
        }
        default:
            return "";
    }
}

bool wan_reset_region() {
    char region[8] = "";
    get_region(region, sizeof region);
    return region_isGR() || (std::string_view(region) == "WW" && store::cfg("wiz_language") == "German");
}

std::string wan_reset_line() {
    if (!wan_reset_region()) return "";
    const std::string mode = store::cfg("wan_mode");
    int v = 0;
    if (mode == "pppoe" && store::cfg_first_is_1("wan_reset_enable"))
        v = store::cfg_int("wan_reset_time");
    else if (mode == "pptpc" && store::cfg_first_is_1("wan_reset_enable_pptp"))
        v = store::cfg_int("wan_reset_time_pptp");
    else
        return "";
    // The setting counts half hours from midnight: 5 gives 02:30, 47 gives 23:30, and 48 wraps
    // round to 00:00.
    return format("%d %d * * * ", v % 2 != 0 ? 30 : 0, (v % 48) / 2) + " root /usr/sbin/rc wan reset 1\n";
}

// The serial number as the factory data holds it: 42 characters at most, an erased tail of 0xFF
// bytes ending it.
std::string serial_number() {
    char serial[43] = "";
    dv_get_sn(serial, sizeof serial);
    std::string text(serial);
    return text.substr(0, text.find('\xff'));
}

std::string check_fw_lines() {
    const int day = check_fw_day(serial_number());
    ::srandom(static_cast<unsigned>(sys::now()));
    // Any minute from 22:00 to 22:59. It is drawn again on each build, so two tables made from the
    // same settings can differ in this line.
    const int minute = static_cast<int>(::random() % 60);
    return format("%d 22 * * %d root /usr/sbin/rc check_fw start\n", minute, day) +
           format("0 1 * * %d root /usr/sbin/rc check_fw fwautoupd\n", day);
}

void set_condition(bool on) {
    sys::write_file(vendor_path(vendor_file::condition_schedule), on ? "1\n" : "0\n");
}

// The setting names and switches of one radio, so that apply_wifi_now() serves both bands with the
// same code.
struct wifi_band {
    const char* schedule_on;
    const char* rules;
    const char* radio_on;
    int (*stop)();
    int (*start)();
};

constexpr wifi_band kBands[] = {
    {"wifi_schedule_on", "wifi_schedule_rule", "wifi_if_on", stop_wifi_sched, start_wifi_sched},
    {"wifi_schedule_on1", "wifi_schedule_rule1", "wifi_if_on1", stop_5g_wifi_sched, start_5g_wifi_sched},
};

// The radio off inside any of today's periods, on outside all of them.
void apply_wifi_now(const wifi_band& band, const struct tm& now) {
    if (!store::cfg_first_is_1(band.schedule_on) || local_year(now) <= 2009) return;
    bool inside_any = false;
    // Held in a named string because the records are views of it and are used throughout the loop.
    const std::string rules = store::cfg(band.rules);
    for (std::string_view record : store::config_list_records(rules)) {
        auto rule = parse_wifi_rule(record);
        if (!rule || !names_day(rule->days, now.tm_wday) || !wifi_inside(*rule, now)) continue;
        // Set whether or not the radio is marked on: being inside a period must also prevent the
        // start after the loop.
        inside_any = true;
        if (store::cfg_first_is_1(band.radio_on)) band.stop();
    }
    // Reached with no period matching; a radio not marked as off is left alone.
    if (!inside_any && !store::cfg_first_not_0(band.radio_on)) band.start();
}

bool fw_condition_now(const struct tm& now) {
    const std::string list = store::cfg("fw_schedule");
    const auto records = store::config_list_records(list);
    // front() needs a record, so an empty list means the condition is off. The first record alone
    // decides it.
    if (records.empty()) return false;
    auto rule = parse_fw_rule(records.front());
    return rule && fw_condition(*rule, now);
}

}  // namespace
}  // namespace schedule

int create_crontab() {
    const struct tm now = sys::local_time(sys::now());
    // A missing image table counts as empty; the lines of the settings are still written.
    std::string table = sys::read_file("/usr/etc/crontab").value_or("");
    table += schedule::zone_lines();
    table += schedule::ddns_line();
    table += schedule::check_conn_line();
    table += schedule::fw_lines(store::cfg("fw_schedule"));
    table += schedule::wifi_schedule_lines(now);
    table += schedule::mail_lines();
    table += schedule::wan_reset_line();
    table += schedule::check_fw_lines();
    // Cron, the NTP hook and the applets may write at once: each table is whole, the last one stands.
    return sys::replace_file("/etc/crontab", table, 0644) ? 0 : -1;
}

int start_schedule() {
    create_crontab();
    start_timezone();
    // Read after start_timezone(), so a zone set there is in place before the hour and weekday are
    // judged.
    const struct tm now = sys::local_time(sys::now());
    schedule::set_condition(schedule::fw_condition_now(now));
    for (const schedule::wifi_band& band : schedule::kBands) schedule::apply_wifi_now(band, now);
    return 0;
}
