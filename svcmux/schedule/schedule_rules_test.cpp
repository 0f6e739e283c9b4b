/*
 * Checks the rule functions behind the router's timed jobs: firewall records become crontab lines
 * and an on or off answer, Wi-Fi rules become half-hour slots and then stop and start lines, and a
 * serial number becomes a weekday. Each group is a table of cases run by one parameterised test,
 * so a new case is one more row. The time under test is passed in as a struct tm and not read from
 * a clock. Expected crontab lines are compared whole, so a change in spacing fails a case too.
 */
#include "svcmux/schedule/schedule_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"

using ::testing::ElementsAreArray;
using Lines = std::vector<std::string>;

namespace {

using schedule::slot_entry;
using schedule::slot_row;

// Cuts at each newline and drops it; an empty text gives no lines. It relies on the last line
// ending in a newline as well, as crontab text does.
Lines split(const std::string& text) {
    Lines lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Builds only what the cases vary. The weekday is set by hand (0 is Sunday) and has no tie to the
// date fields, which stay 0 except the year, 126 being 2026 counted from 1900.
struct tm at(int weekday, int hour, int minute) {
    struct tm t {};
    t.tm_wday = weekday;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_year = 126;
    return t;
}

// ---- firewall schedule ---------------------------------------------------------------------------

struct FwLinesCase {
    const char* what;
    // Records joined by the byte 0x01. A record is seven day flags, Sunday first, then start and
    // end as hour:minute without leading zeros.
    std::string list;
    Lines lines;
};

class FwLines : public ::testing::TestWithParam<FwLinesCase> {};

// The lines name no weekday: a Monday to Friday record still restarts the schedule at its edges on
// all seven days. Which days count is left to fw_condition, which looks at the flags when the
// restart runs.
TEST_P(FwLines, RestartAtEveryEdge) {
    EXPECT_THAT(split(schedule::fw_lines(GetParam().list)), ElementsAreArray(GetParam().lines));
}

// Two edges give two lines, start first, but 0:0-24:0 gives a single midnight line, with one space
// before root where the others have two. Starting at 0:0 is not enough for that: 0:0-12:0 still
// gives two lines. An empty record between two separators is skipped, and hour 99 or minute 60
// drops the record. The literals are split after \x01 because a hex escape would swallow the
// digits that follow it.
INSTANTIATE_TEST_SUITE_P(Records, FwLines,
                         ::testing::Values(FwLinesCase{"whole_day",
                                                       "1111111:0:0-24:0",
                                                       {"0 0 * * * root /usr/sbin/rc schedule restart"}},
                                           FwLinesCase{"over_midnight",
                                                       "0111110:22:0-6:30",
                                                       {"0 22 * * *  root /usr/sbin/rc schedule restart",
                                                        "30 6 * * *  root /usr/sbin/rc schedule restart"}},
                                           FwLinesCase{"two_records_and_an_empty_one",
                                                       "1000000:8:15-9:0\x01\x01"
                                                       "0000001:0:0-24:0",
                                                       {"15 8 * * *  root /usr/sbin/rc schedule restart",
                                                        "0 9 * * *  root /usr/sbin/rc schedule restart",
                                                        "0 0 * * * root /usr/sbin/rc schedule restart"}},
                                           FwLinesCase{"start_at_midnight_ends_before_24",
                                                       "1111111:0:0-12:0",
                                                       {"0 0 * * *  root /usr/sbin/rc schedule restart",
                                                        "0 12 * * *  root /usr/sbin/rc schedule restart"}},
                                           FwLinesCase{"not_a_record", "1111111", {}},
                                           FwLinesCase{"no_time_of_the_day",
                                                       "1111111:99:0-6:0\x01"
                                                       "1111111:8:0-6:60",
                                                       {}},
                                           FwLinesCase{"empty", "", {}}),
                         sys::testing::case_name());

struct FwConditionCase {
    const char* what;
    const char* record;
    int weekday;
    int hour;
    int minute;
    bool on;
};

class FwCondition : public ::testing::TestWithParam<FwConditionCase> {};

// The rule is parsed first and asserted, since the next line dereferences it; a record that does
// not parse ends the case there.
TEST_P(FwCondition, OnInsideTheSchedule) {
    const FwConditionCase& c = GetParam();
    auto rule = schedule::parse_fw_rule(c.record);
    ASSERT_TRUE(rule);
    EXPECT_EQ(schedule::fw_condition(*rule, at(c.weekday, c.hour, c.minute)), c.on);
}

// The answer is worked out one minute ahead. For 8:0-9:0, 7:59 counts as 8:00 and is on while 7:58
// is off; for an end at 6:30, 6:29 is still on and 6:30 is off. After midnight the flag of the day
// before decides: with 0111110, Saturday 02:00 is on through Friday, and Sunday 02:00 is off
// because Saturday is. A flag text too short to reach the weekday, such as 01 for Friday, means
// off.
INSTANTIATE_TEST_SUITE_P(
    Times, FwCondition,
    ::testing::Values(FwConditionCase{"whole_day_midnight", "1111111:0:0-24:0", 0, 0, 0, true},
                      FwConditionCase{"whole_day_late", "1111111:0:0-24:0", 3, 23, 59, true},
                      FwConditionCase{"whole_day_off_day", "1011111:0:0-24:0", 1, 12, 0, false},
                      FwConditionCase{"saturday_2am_friday_on", "0111110:22:0-6:30", 6, 2, 0, true},
                      FwConditionCase{"sunday_2am_saturday_off", "0111110:22:0-6:30", 0, 2, 0, false},
                      FwConditionCase{"monday_22h", "0111110:22:0-6:30", 1, 22, 0, true},
                      FwConditionCase{"saturday_22h_off_day", "0111110:22:0-6:30", 6, 22, 0, false},
                      FwConditionCase{"one_minute_ahead_at_the_end", "0111110:22:0-6:30", 2, 6, 29, true},
                      FwConditionCase{"after_the_end", "0111110:22:0-6:30", 2, 6, 30, false},
                      FwConditionCase{"day_period_inside", "0100000:8:0-9:0", 1, 8, 30, true},
                      FwConditionCase{"day_period_before_counts_the_next_minute", "0100000:8:0-9:0", 1, 7, 59,
                                      true},
                      FwConditionCase{"day_period_before", "0100000:8:0-9:0", 1, 7, 58, false},
                      FwConditionCase{"day_period_other_day", "0100000:8:0-9:0", 2, 8, 30, false},
                      FwConditionCase{"short_days_text", "01:8:0-9:0", 5, 8, 30, false}),
    sys::testing::case_name());

// ---- Wi-Fi slots ---------------------------------------------------------------------------------

struct MergeCase {
    const char* what;
    // The row before the merge. Entries not listed are zero-initialised, and the whole row is
    // compared afterwards, so the unused tail has to stay as it was.
    slot_row row;
    int a;
    int b;
    slot_row want;
};

class Merge : public ::testing::TestWithParam<MergeCase> {};

// merge_slot changes the row in place, so the case's row is copied first; the parameter itself is
// const.
TEST_P(Merge, JoinsOverlapsAndVoidsDuplicateEnds) {
    slot_row row = GetParam().row;
    schedule::merge_slot(row, GetParam().a, GetParam().b);
    EXPECT_THAT(row, ElementsAreArray(GetParam().want));
}

// What a merged-away entry looks like: both ends are kVoid. It keeps its place in the row, so the
// entries behind it do not move up.
constexpr slot_entry kVoided{schedule::kVoid, schedule::kVoid};

// A new slot that meets no entry goes behind the used ones, so a row is not sorted by time.
// Touching counts as meeting: 10-20 with 20-30 gives 10-30. One slot may widen several entries:
// 11-18 stretches both 10-12 and 14-16 to end at 18, and of entries with the same end the first
// stays, here 10-18, and the later one is voided. A void entry is neither joined nor reused, so
// 0-48, a whole day of half hours, lands behind it.
INSTANTIATE_TEST_SUITE_P(
    Rows, Merge,
    ::testing::Values(
        MergeCase{"into_empty", {}, 10, 20, {{10, 20}}},
        MergeCase{"after_disjoint", {{10, 20}}, 30, 40, {{10, 20}, {30, 40}}},
        MergeCase{"before_disjoint", {{30, 40}}, 10, 20, {{30, 40}, {10, 20}}},
        MergeCase{"covers_the_entry", {{12, 18}}, 10, 20, {{10, 20}}},
        MergeCase{"starts_before_ends_inside", {{12, 18}}, 10, 15, {{10, 18}}},
        MergeCase{"starts_inside_ends_after", {{12, 18}}, 15, 20, {{12, 20}}},
        MergeCase{"inside_the_entry", {{10, 20}}, 12, 18, {{10, 20}}},
        MergeCase{"touching_end", {{10, 20}}, 20, 30, {{10, 30}}},
        MergeCase{"bridges_two_entries_then_voids_a_duplicate_end",
                  {{10, 20}, {30, 40}},
                  15,
                  40,
                  {{10, 40}, kVoided}},
        MergeCase{"grows_two_entries_to_one_end", {{10, 12}, {14, 16}}, 11, 18, {{10, 18}, kVoided}},
        MergeCase{"equal_starts_keep_the_first", {{10, 20}, {10, 15}}, 12, 20, {{10, 20}, kVoided}},
        MergeCase{"void_entries_do_not_overlap", {kVoided}, 0, 48, {kVoided, {0, 48}}}),
    sys::testing::case_name());

struct WifiLinesCase {
    const char* what;
    std::string rules;
    // Added straight after stop and start, so 5g gives stop5g and start5g; empty leaves the words
    // bare.
    const char* suffix;
    Lines lines;
};

class WifiLines : public ::testing::TestWithParam<WifiLinesCase> {};

// Runs both stages together: wifi_slots merges the rules into slots and wifi_lines prints them, so
// a case fails if either stage changes.
TEST_P(WifiLines, StopAndStartLines) {
    EXPECT_THAT(split(schedule::wifi_lines(schedule::wifi_slots(GetParam().rules), GetParam().suffix)),
                ElementsAreArray(GetParam().lines));
}

// The lines for 23:00/06:00@Daily. Each night is one stop and one start on the following day, with
// nothing printed at midnight, and Saturday's start wraps from day 7 to day 0.
Lines daily_night() {
    Lines lines;
    for (int d = 0; d < 7; ++d) {
        lines.push_back("0 23 * * " + std::to_string(d) + " root /usr/sbin/rc wifi_sched stop");
        lines.push_back("0 6 * * " + std::to_string((d + 1) % 7) + " root /usr/sbin/rc wifi_sched start");
    }
    return lines;
}

// Stop is the start of a slot, when the radio goes off, and start is its end. An end exactly at
// midnight belongs to the day before plus one, so Saturday's is day 7, which cron takes as Sunday,
// while an end at 02:00 wraps to day 0. Slots that meet at midnight are joined: all of Wednesday
// and Thursday until 05:00 leave one stop and one start. A rule with a bad hour or minute is
// skipped without losing the valid rules after it.
INSTANTIATE_TEST_SUITE_P(
    Rules, WifiLines,
    ::testing::Values(
        WifiLinesCase{"daily_night_joined", "23:00/06:00@Daily", "", daily_night()},
        WifiLinesCase{
            "saturday_to_midnight_is_day_7",
            "22:00/00:00@Sat",
            "",
            {"0 22 * * 6 root /usr/sbin/rc wifi_sched stop", "0 0 * * 7 root /usr/sbin/rc wifi_sched start"}},
        WifiLinesCase{"minutes_round_up_to_the_half_hour",
                      "07:10/08:00@Mon",
                      "5g",
                      {"30 7 * * 1 root /usr/sbin/rc wifi_sched stop5g",
                       "0 8 * * 1 root /usr/sbin/rc wifi_sched start5g"}},
        WifiLinesCase{"friday_night_into_saturday",
                      "22:30/01:30@Fri",
                      "",
                      {"30 22 * * 5 root /usr/sbin/rc wifi_sched stop",
                       "30 1 * * 6 root /usr/sbin/rc wifi_sched start"}},
        WifiLinesCase{
            "saturday_night_into_sunday",
            "23:00/02:00@Sat",
            "",
            {"0 23 * * 6 root /usr/sbin/rc wifi_sched stop", "0 2 * * 0 root /usr/sbin/rc wifi_sched start"}},
        WifiLinesCase{
            "overlapping_rules_merged",
            "08:00/10:00@Mon,Tue\x01"
            "09:00/12:00@Mon",
            "",
            {"0 8 * * 1 root /usr/sbin/rc wifi_sched stop", "0 12 * * 1 root /usr/sbin/rc wifi_sched start",
             "0 8 * * 2 root /usr/sbin/rc wifi_sched stop", "0 10 * * 2 root /usr/sbin/rc wifi_sched start"}},
        WifiLinesCase{
            "whole_day_to_the_next_morning",
            "00:00/00:00@Wed\x01"
            "00:00/05:00@Thu",
            "",
            {"0 0 * * 3 root /usr/sbin/rc wifi_sched stop", "0 5 * * 4 root /usr/sbin/rc wifi_sched start"}},
        WifiLinesCase{"not_a_rule", "08:00-10:00@Mon", "", {}},
        WifiLinesCase{
            "no_time_of_the_day_skipped",
            "2000000000:00/06:00@Mon\x01"
            "05:00/06:75@Tue\x01"
            "07:00/08:00@Wed",
            "",
            {"0 7 * * 3 root /usr/sbin/rc wifi_sched stop", "0 8 * * 3 root /usr/sbin/rc wifi_sched start"}},
        WifiLinesCase{"no_days", "08:00/10:00@", "", {}}, WifiLinesCase{"empty", "", "", {}}),
    sys::testing::case_name());

struct InsideCase {
    const char* what;
    const char* record;
    int weekday;
    int hour;
    int minute;
    // Kept apart from the time answer because the two checks are independent: Tuesday 07:30 is
    // inside 07:10/08:00@Mon by time although the rule does not name Tuesday. A caller needs both.
    bool names_today;
    bool inside;
};

class WifiNow : public ::testing::TestWithParam<InsideCase> {};

// Unlike the crontab lines, this check uses the rule's own minutes and not the half-hour slot.
TEST_P(WifiNow, ExactMinutesOnTheRulesOwnDay) {
    const InsideCase& c = GetParam();
    auto rule = schedule::parse_wifi_rule(c.record);
    ASSERT_TRUE(rule);
    EXPECT_EQ(schedule::names_day(rule->days, c.weekday), c.names_today);
    EXPECT_EQ(schedule::wifi_inside(*rule, at(c.weekday, c.hour, c.minute)), c.inside);
}

// The one-minute lead applies here too: for a start at 07:10, 07:09 is inside and 07:08 is not.
INSTANTIATE_TEST_SUITE_P(
    Times, WifiNow,
    ::testing::Values(InsideCase{"exact_start_not_the_slot", "07:10/08:00@Mon", 1, 7, 9, true, true},
                      InsideCase{"before_the_exact_start", "07:10/08:00@Mon", 1, 7, 8, true, false},
                      InsideCase{"other_day", "07:10/08:00@Mon", 2, 7, 30, false, true},
                      InsideCase{"over_midnight_late", "23:00/06:00@Mon", 1, 23, 30, true, true},
                      // The rule's own day across midnight: Monday 02:00 counts as inside.
                      InsideCase{"over_midnight_early_same_day", "23:00/06:00@Mon", 1, 2, 0, true, true},
                      InsideCase{"over_midnight_noon", "23:00/06:00@Daily", 4, 12, 0, true, false},
                      InsideCase{"day_list", "08:00/09:00@Sun,Sat", 6, 8, 30, true, true}),
    sys::testing::case_name());

// ---- the weekly firmware check -----------------------------------------------------------------

struct DayCase {
    const char* what;
    const char* serial;
    int day;
};

class CheckFwDay : public ::testing::TestWithParam<DayCase> {};

// The result is a weekday as cron counts it, 0 for Sunday to 6 for Saturday.
TEST_P(CheckFwDay, FromTheLastCharacter) {
    EXPECT_EQ(schedule::check_fw_day(GetParam().serial), GetParam().day);
}

// The last character is read as an upper-case hex digit. 0 and 2 give Monday, then each pair moves
// one day on: 3 and 4 Tuesday, 5 and 6 Wednesday, up to B and C for Saturday, and D and F give
// Sunday. A lower-case f is no such digit and falls back to Monday, as an empty serial does.
INSTANTIATE_TEST_SUITE_P(Serials, CheckFwDay,
                         ::testing::Values(DayCase{"d0", "SN0", 1}, DayCase{"d2", "SN2", 1},
                                           DayCase{"d3", "SN3", 2}, DayCase{"d4", "SN4", 2},
                                           DayCase{"d5", "SN5", 3}, DayCase{"d6", "SN6", 3},
                                           DayCase{"d7", "SN7", 4}, DayCase{"d8", "SN8", 4},
                                           DayCase{"d9", "SN9", 5}, DayCase{"dA", "SNA", 5},
                                           DayCase{"dB", "SNB", 6}, DayCase{"dC", "SNC", 6},
                                           DayCase{"dD", "SND", 0}, DayCase{"dF", "SNF", 0},
                                           DayCase{"lower_case", "SNf", 1}, DayCase{"empty", "", 1}),
                         sys::testing::case_name());

}  // namespace
