/*
 * Checks the zone file from three sides: the text start_timezone writes, the table behind it, and
 * the command that calls it. Most cases fill a test device with settings, run the code and compare
 * /etc/TZ afterwards. The table test instead walks a second, hand-kept list of codes, so that a
 * change to kZones has to be made in both places. TzText feeds check_tz_text directly, without a
 * device.
 */
#include "svcmux/timezone/timezone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::HasSubstr;

namespace {

// Equals the "+1a" row of kZones and doubles as a sample of a valid rule for check_tz_text.
constexpr const char* kCet = "CET-1CEST-2,M3.5.0/02:00:00,M10.5.0/02:00:00";

// One run of start_timezone: the code and switch to store, and the text expected in the file
// without its line end.
struct ZoneCase {
    const char* what;
    const char* code;
    const char* daylight;
    const char* want;  // nullptr: /etc/TZ untouched
};

class ZoneFile : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneFile, WritesTheChosenText) {
    const ZoneCase& c = GetParam();
    // PLAIN-1 appears in no row of the table, so finding it in the file proves that the plain text
    // was chosen.
    platform::testing::device dev{
        {"fw_time_zone", c.code}, {"time_daylight", c.daylight}, {"time_zone", "PLAIN-1"}};
    // Old content lets the test tell a file left alone from one rewritten: with want null, OLD0
    // must still be there.
    dev.put("/etc/TZ", "OLD0\n");
    EXPECT_EQ(start_timezone(), 0);
    EXPECT_EQ(dev.file("/etc/TZ"), c.want ? std::string(c.want) + "\n" : "OLD0\n");
}

// The cases cover each way through zone_text: a rule with the switch at 1, the same code with 0
// and 2, a code with an empty column, and codes that are not in the table.
INSTANTIATE_TEST_SUITE_P(
    Zones, ZoneFile,
    ::testing::Values(ZoneCase{"cet_with_daylight", "+1a", "1", kCet},
                      ZoneCase{"cet_without", "+1a", "0", "PLAIN-1"},
                      ZoneCase{"daylight_not_exactly_one", "+1a", "2", "PLAIN-1"},
                      ZoneCase{"no_daylight_column", "+7", "1", "PLAIN-1"},
                      ZoneCase{"unknown_code", "+14", "1", nullptr}, ZoneCase{"empty_code", "", "1", nullptr},
                      ZoneCase{"usa", "-8", "1", "PST8PDT,M3.2.0/02:00:00,M11.1.0/02:00:00"},
                      ZoneCase{"southern", "+12a", "1", "NZST-12NZDT-13,M10.1.0/02:00:00,M3.3.0/03:00:00"},
                      ZoneCase{"half_hour", "-3:30", "1",
                               "NST+3:30NDT+2:30,M3.2.0/02:00:00,M11.1.0/02:00:00"},
                      ZoneCase{"moscow", "+3b", "1", "MSK-3MSD,M3.5.0/2,M10.5.0/3"},
                      ZoneCase{"plain_only", "-3c", "1", "UTC+3"},
                      ZoneCase{"british", "GMTb", "1", "GMT+0BST-1,M3.5.0/02:00:00,M10.5.0/02:00:00"}),
    sys::testing::case_name());

// Every code of the web interface is in the table, and exactly these 28 keep one time all year.
TEST(ZoneTable, CodesAndTheirDaylightColumn) {
    // The codes whose daylight column must be empty. "-3c" is not among them, since its column
    // holds "UTC+3".
    const std::vector<std::string> plain_only = {
        "-12", "-11",   "-6c",    "-5a",    "-4b",    "+2d",  "+2f",  "+3c", "+3:30", "+4a",
        "+4c", "+4:30", "+5b",    "+5:30a", "+5:30b", "+6b",  "+7",   "+8a", "+8c",   "+8d",
        "+9a", "+9b",   "+9:30b", "+10a",   "+10c",   "+11a", "+12c", "+13"};
    const std::vector<std::string> codes = {
        "-12",   "-11",  "-10",  "-9",   "-8",    "-7a",  "-7b",  "-6a",    "-6b",    "-6c",  "-5a",  "-5b",
        "-5c",   "-4a",  "-4b",  "-4c",  "-3:30", "-3b",  "-3c",  "-2",     "-1",     "GMTa", "GMTb", "+1a",
        "+1b",   "+1c",  "+1d",  "+2a",  "+2b",   "+2c",  "+2d",  "+2e",    "+2f",    "+3a",  "+3b",  "+3c",
        "+3:30", "+4a",  "+4b",  "+4c",  "+4:30", "+5a",  "+5b",  "+5:30a", "+5:30b", "+6a",  "+6b",  "+7",
        "+8a",   "+8b",  "+8c",  "+8d",  "+9a",   "+9b",  "+9c",  "+9:30a", "+9:30b", "+10a", "+10b", "+10c",
        "+10d",  "+10e", "+11a", "+11b", "+12a",  "+12b", "+12c", "+13"};
    // Guards the list itself: together with the static_assert on kZones, equal counts and distinct
    // codes mean that no row goes unchecked.
    ASSERT_EQ(codes.size(), 68u);
    for (const std::string& code : codes) {
        auto daylight = zone::daylight_zone(code);
        // Has to be an ASSERT: the lines below dereference the optional, so the test must stop at
        // a missing code.
        ASSERT_TRUE(daylight.has_value()) << code;
        const bool plain = std::find(plain_only.begin(), plain_only.end(), code) != plain_only.end();
        // Compares in both directions: a listed code with a rule fails, and so does an unlisted
        // code without one.
        EXPECT_EQ(daylight->empty(), plain) << code;
        if (!plain) {
            // Rules must also fit the character set and the 64-byte limit of check_tz_text; an
            // empty column would fail there, so plain codes are skipped.
            EXPECT_TRUE(zone::check_tz_text(*daylight)) << code;
        }
    }
}

// A plain TEST that shares the fixture's name but takes no parameter; it runs once, apart from the
// instantiated Zones cases.
TEST(ZoneFile, ALineBreakIsRefusedAndTheFileKept) {
    // Code "+7" is known and has no rule, so the stored time_zone reaches check_line unchanged.
    platform::testing::device dev{
        {"fw_time_zone", "+7"}, {"time_daylight", "0"}, {"time_zone", "UTC-7\n* * * * * root reboot"}};
    dev.put("/etc/TZ", "OLD0\n");
    EXPECT_EQ(start_timezone(), 0);
    EXPECT_EQ(dev.file("/etc/TZ"), "OLD0\n");
    const std::string console = dev.console.take();
    // The log shows the line break as "?", which keeps the refused text on a single console line.
    EXPECT_THAT(console, HasSubstr("time_zone \"UTC-7?* * * * * root reboot\" refused"));
}

// A text for check_tz_text and whether it should be let through.
struct TzTextCase {
    const char* what;
    const char* text;
    bool accepted;
};

class TzText : public ::testing::TestWithParam<TzTextCase> {};

TEST_P(TzText, OnlyTheCharactersOfAZoneText) {
    EXPECT_EQ(zone::check_tz_text(GetParam().text).has_value(), GetParam().accepted);
}

// The refused texts fail for different reasons: "UTC 0" for its blank, "$(reboot)" for the dollar
// sign and brackets, and the run of A's for length alone, as each letter is allowed.
INSTANTIATE_TEST_SUITE_P(
    Texts, TzText,
    ::testing::Values(TzTextCase{"rule", kCet, true}, TzTextCase{"quoted_name", "<+03>-3", true},
                      TzTextCase{"daylight_flag", "1", true}, TzTextCase{"empty", "", false},
                      TzTextCase{"newline", "UTC0\n* * * * * root reboot", false},
                      TzTextCase{"blank", "UTC 0", false}, TzTextCase{"dollar", "$(reboot)", false},
                      TzTextCase{"too_long",
                                 "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false}),
    sys::testing::case_name());

// The words after the command name, the result expected from the applet, and whether a zone file
// should exist afterwards.
struct ActionCase {
    const char* what;
    std::vector<const char*> args;
    int result;
    bool written;
};

class TimezoneApplet : public ::testing::TestWithParam<ActionCase> {};

TEST_P(TimezoneApplet, StartOnly) {
    // No zone file is put in place first, so its existence shows whether start ran.
    platform::testing::device dev{{"fw_time_zone", "+7"}, {"time_zone", "UTC-7"}};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(platform::testing::run_applet(timezone_main, "rc_timezone", GetParam().args),
              GetParam().result);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(dev.exists("/etc/TZ"), GetParam().written);
    // The two outcomes exclude each other: a run that writes the file prints nothing, and a
    // refused one prints just the usage line.
    EXPECT_EQ(out, GetParam().written ? "" : "timezone [start]\n");
}

INSTANTIATE_TEST_SUITE_P(Actions, TimezoneApplet,
                         ::testing::Values(ActionCase{"start", {"start"}, 0, true},
                                           ActionCase{"missing", {}, -1, false},
                                           ActionCase{"stop_is_unknown", {"stop"}, -1, false}),
                         sys::testing::case_name());

}  // namespace
