/*
 * Decides what /etc/TZ should say and replaces the file. start_timezone reads three settings and
 * hands them to zone_text, which finds the code through daylight_zone and picks either the row's
 * rule or the plain text. The chosen text must then pass check_line before it reaches the file. An
 * unknown code and a refused text both end early with the old file in place.
 */
#include "svcmux/timezone/timezone.h"

#include <algorithm>
#include <cstring>

#include "common/log.h"
#include "common/quote.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"

namespace zone {
namespace {

// Both views point at string literals, so what daylight_zone returns stays valid for the life of
// the program.
struct zone_row {
    std::string_view code;
    std::string_view daylight;  // "" when the zone keeps one time all year
};

// The signs run opposite ways: code "+1a" is east of Greenwich, but POSIX counts offsets westward,
// hence CET-1. In a rule, M3.5.0 is the last Sunday of March (month 3, week 5 meaning last, day
// 0). Rows such as "+12a" start in October and end in March, for southern summers.
constexpr zone_row kZones[] = {
    {"-12", ""},
    {"-11", ""},
    {"-10", "HST10HDT,M3.2.0/02:00:00,M11.1.0/02:00:00"},
    {"-9", "AKST9AKDT,M3.2.0/02:00:00,M11.1.0/02:00:00"},
    {"-8", "PST8PDT,M3.2.0/02:00:00,M11.1.0/02:00:00"},
    {"-7a", "MST7MDT,M3.2.0/02:00:00,M11.1.0/02:00:00"},
    {"-7b", "MST7MDT,M3.2.0/02:00:00,M11.1.0/02:00:00"},
    {"-6a", "CST6CDT5,M3.2.0/02:00:00,M11.1.0/02:00:00"},
    {"-6b", "CST6CDT5,M4.1.0/02:00:00,M10.5.0/02:00:00"},
    {"-6c", ""},
    {"-5a", ""},
    {"-5b", "EST5EDT,M3.2.0/02:00:00,M11.1.0/02:00:00"},
    {"-5c", "EST5EDT,M3.2.0/02:00:00,M11.1.0/02:00:00"},
    {"-4a", "AST4ADT,M3.2.0/02:00:00,M11.1.0/02:00:00"},
    {"-4b", ""},
    {"-4c", "EST4EDT3,M10.2.6/23:59:59,M3.2.6/23:59:59"},
    {"-3:30", "NST+3:30NDT+2:30,M3.2.0/02:00:00,M11.1.0/02:00:00"},
    {"-3b", "BRST+3BRDT+2,M3.5.0/02:00:00,M10.5.0/02:00:00"},
    {"-3c", "UTC+3"},
    {"-2", "MAT2MDT1,M3.5.0/02:00:00,M10.5.0/02:00:00"},
    {"-1", "WAT1WDT0,M3.5.0/02:00:00,M10.5.0/02:00:00"},
    {"GMTa", "WET+0WEST-1,M3.5.0/02:00:00,M10.5.0/02:00:00"},
    {"GMTb", "GMT+0BST-1,M3.5.0/02:00:00,M10.5.0/02:00:00"},
    {"+1a", "CET-1CEST-2,M3.5.0/02:00:00,M10.5.0/02:00:00"},
    {"+1b", "CET-1CEST-2,M3.5.0/02:00:00,M10.5.0/02:00:00"},
    {"+1c", "CET-1CEST-2,M3.5.0/02:00:00,M10.5.0/02:00:00"},
    {"+1d", "CET-1CEST-2,M3.5.0/02:00:00,M10.5.0/02:00:00"},
    {"+2a", "EET-2EEST-3,M3.5.0/02:00:00,M10.5.0/02:00:00"},
    {"+2b", "EET-2EEST-3,M3.5.0/02:00:00,M10.5.0/02:00:00"},
    {"+2c", "EET-2EEST-3,M4.5.4/23:59:59,M9.5.4/23:59:59"},
    {"+2d", ""},
    {"+2e", "EET-2EEST-3,M3.5.0/02:00:00,M10.5.0/02:00:00"},
    {"+2f", ""},
    {"+3a", "BST-3BDT-4,M4.1.0/03:00:00,M10.5.0/04:00:00"},
    {"+3b", "MSK-3MSD,M3.5.0/2,M10.5.0/3"},
    {"+3c", ""},
    {"+3:30", ""},
    {"+4a", ""},
    {"+4b", "BST-4BDT-5,M3.5.0/04:00:00,M10.5.0/05:00:00"},
    {"+4c", ""},
    {"+4:30", ""},
    {"+5a", "EKT-5EDT-6,M3.5.0/02:00:00,M10.5.0/03:00:00"},
    {"+5b", ""},
    {"+5:30a", ""},
    {"+5:30b", ""},
    {"+6a", "ALDT-6ALST-7,M3.5.0/02:00:00,M10.5.0/03:00:00"},
    {"+6b", ""},
    {"+7", ""},
    {"+8a", ""},
    {"+8b", "WST-8WDT-9,M10.5.0/02:00:00,M3.5.0/03:00:00"},
    {"+8c", ""},
    {"+8d", ""},
    {"+9a", ""},
    {"+9b", ""},
    {"+9c", "JST-9JDT-10,M3.5.0/02:00:00,M10.5.0/03:00:00"},
    {"+9:30a", "CST-9:30CDT-10:30,M10.5.0/02:00:00,M3.5.0/03:00:00"},
    {"+9:30b", ""},
    {"+10a", ""},
    {"+10b", "EST-10EDT-11,M10.1.0/02:00:00,M4.1.0/02:00:00"},
    {"+10c", ""},
    {"+10d", "EST-10EDT-11,M10.1.0/02:00:00,M3.5.0/03:00:00"},
    {"+10e", "GST-10GDT-11,M10.5.0/02:00:00,M3.5.0/02:00:00"},
    {"+11a", ""},
    {"+11b", "MET-11MEST-12,M10.5.0/02:00:00,M3.5.0/02:00:00"},
    {"+12a", "NZST-12NZDT-13,M10.1.0/02:00:00,M3.3.0/03:00:00"},
    {"+12b", "NZST-12NZDT-13,M10.5.0/02:00:00,M3.5.0/02:00:00"},
    {"+12c", ""},
    {"+13", ""},
};
// Stops the build when a row is added or lost; the test's code list has to change along with it.
static_assert(std::size(kZones) == 68);

}  // namespace

std::optional<std::string_view> daylight_zone(std::string_view code) {
    // The whole code must match: "+1" finds nothing, because the table has "+1a" to "+1d".
    for (const zone_row& row : kZones)
        if (row.code == code) return row.daylight;
    return std::nullopt;
}

std::optional<std::string> zone_text(std::string_view code, int daylight, std::string_view plain) {
    auto summer = daylight_zone(code);
    if (!summer) return std::nullopt;
    // "-3c" with daylight 1 gives "UTC+3", although that text holds no summer rule; "+7" with 1
    // has an empty column and falls through to the plain text.
    if (!summer->empty() && daylight == 1) return std::string(*summer);
    return std::string(plain);
}

std::optional<std::string> check_tz_text(std::string_view text) {
    if (text.empty() || text.size() > 64) return std::nullopt;
    // Taking the byte as unsigned keeps values above 127 positive, so they fall outside every
    // range below and are refused.
    const bool ok = std::all_of(text.begin(), text.end(), [](unsigned char c) {
        // strchr also matches the terminating zero of its list, so a zero byte inside the text has
        // to be excluded by hand.
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               (c != '\0' && std::strchr("+-,.:/<>", c) != nullptr);
    });
    if (!ok) return std::nullopt;
    return std::string(text);
}

}  // namespace zone

int start_timezone() {
    const auto text =
        zone::zone_text(store::cfg("fw_time_zone"), store::cfg_int("time_daylight"), store::cfg("time_zone"));
    if (!text) return 0;
    // A line break would give the C library a zone of the writer's choosing on the next line.
    if (!check_line(*text)) {
        LOG_FILE("time_zone \"%s\" refused, /etc/TZ kept\n", visible(*text).c_str());
        return 0;
    }
    // The line end is added after the check, since check_line would refuse a text that already
    // held one.
    sys::replace_file("/etc/TZ", *text + "\n");
    return 0;
}
