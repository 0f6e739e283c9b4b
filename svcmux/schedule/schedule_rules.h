// The rules of the schedules and the cron lines they give: the firewall schedule's edges, the Wi-Fi
// off periods in half-hour slots (merged per weekday and joined across midnight) and the weekly
// firmware check's day. Pure functions of the stored texts and a local time.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace schedule {

// A firewall schedule record "days:sh:sm-eh:em"; days are '0'/'1' from Sunday to Saturday.
struct fw_rule {
    std::string days;
    int start_hour = 0;
    int start_minute = 0;
    int end_hour = 0;
    int end_minute = 0;
};

std::optional<fw_rule> parse_fw_rule(std::string_view record);
// The restart lines at the edges of every record of the stored list.
std::string fw_lines(std::string_view list);
// Whether the firewall schedule is on at the local time `now` (a period over midnight counts for the
// day it began).
bool fw_condition(const fw_rule& rule, const struct tm& now);

// A Wi-Fi off period "hh:mm/hh:mm@days": days are "Daily" or a text naming days "Sun".."Sat".
struct wifi_rule {
    int start_hour = 0;
    int start_minute = 0;
    int end_hour = 0;
    int end_minute = 0;
    std::string days;
};

std::optional<wifi_rule> parse_wifi_rule(std::string_view record);
bool names_day(std::string_view days, int weekday);
// Whether `now` lies in the rule's period, to the minute, on the rule's own day.
bool wifi_inside(const wifi_rule& rule, const struct tm& now);

// Off periods in half-hour slots (0..48, 48 being the midnight at the end of the day), one row per
// weekday from Sunday. An entry whose start and end are kVoid was removed; an end of kVoid was
// written by the previous day's join across midnight.
inline constexpr int kVoid = 49;

struct slot_entry {
    int start;
    int end;
    bool operator==(const slot_entry&) const = default;
};

using slot_row = std::vector<slot_entry>;
using slot_table = std::vector<slot_row>;  // 7 rows

int to_slot(int hour, int minute);
void merge_slot(slot_row& row, int start, int end);
slot_table wifi_slots(std::string_view rule_list);
// The stop and start lines of the table's off periods; `suffix` is "" (2.4 GHz) or "5g".
std::string wifi_lines(slot_table table, std::string_view suffix);

// The weekday of the weekly firmware check, from the last character of the serial number.
int check_fw_day(std::string_view serial);

}  // namespace schedule
