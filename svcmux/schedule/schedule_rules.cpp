/*
 * Turns the stored schedule texts into cron lines and into answers about the present moment. The
 * parsers give no value for a malformed record, and the list functions skip it and go on. Wi-Fi
 * rules are first gathered by wifi_slots() into rows of half-hour slots, merged by merge_slot();
 * wifi_lines() then writes the lines and joins periods over midnight. That join looks into the
 * next day's row, so the table must be complete before any line is written. Firewall records skip
 * the slots: they give restart lines, and fw_condition() decides what holds when those run.
 */
#include "svcmux/schedule/schedule_rules.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/store/store.h"

namespace schedule {
namespace {

// In the order of tm_wday, which is also cron's: the index is the weekday, 0 being Sunday.
constexpr std::string_view kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr int kDays = 7;

// A leading decimal number (blanks and sign allowed, as scanf's %d takes it) and the rest after it.
std::optional<int> leading_int(std::string_view& text) {
    // strtol needs a terminated text, which a view into a longer record is not.
    const std::string copy(text);
    char* end = nullptr;
    const long value = std::strtol(copy.c_str(), &end, 10);
    // No digits were read. The view is left as it was, since it moves on only after a number.
    if (end == copy.c_str()) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - copy.c_str()));
    return static_cast<int>(value);
}

bool take(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

// "h:m" as two numbers.
// A time of the day: hours 0 to 24 (24:00 ends a day), minutes 0 to 59. A record holding another
// time is skipped: no slot or cron line can be made of it.
bool time_of_day(int hour, int minute) {
    return hour >= 0 && hour <= 24 && minute >= 0 && minute <= 59;
}

bool parse_time(std::string_view text, int& hour, int& minute) {
    auto h = leading_int(text);
    if (!h || !take(text, ':')) return false;
    auto m = leading_int(text);
    if (!m || !time_of_day(*h, *m)) return false;
    // Written only once both numbers have passed, so a failed parse leaves the caller's values
    // alone. Text after the minutes is not looked at.
    hour = *h;
    minute = *m;
    return true;
}

std::string restart_line(int minute, int hour) {
    char line[64];
    std::snprintf(line, sizeof line, "%d %d * * * ", minute, hour);
    return std::string(line) + " root /usr/sbin/rc schedule restart\n";
}

int minute_of(int slot) {
    return slot % 2 == 1 ? 30 : 0;
}

// Slot 45 on day 1 with "stop" and "5g" gives "30 22 * * 1 root /usr/sbin/rc wifi_sched stop5g":
// 45 / 2 is the hour, and the odd slot gives the 30.
std::string wifi_line(int slot, int day, const char* action, std::string_view suffix) {
    char line[96];
    std::snprintf(line, sizeof line, "%d %d * * %d root /usr/sbin/rc wifi_sched %s%.*s\n", minute_of(slot),
                  slot / 2, day, action, static_cast<int>(suffix.size()), suffix.data());
    return line;
}

bool day_on(std::string_view days, int weekday) {
    // A day text shorter than seven characters leaves the missing days off.
    return weekday >= 0 && static_cast<size_t>(weekday) < days.size() && days[weekday] == '1';
}

// The entry of the next day that ends an off period running past midnight: among its leading
// entries with an end in 1..48, the first that starts at 0 and ends before midnight.
slot_entry* next_day_end(slot_row& next) {
    for (slot_entry& e : next) {
        if (e.end < 1 || e.end > 48) return nullptr;
        if (e.start == 0 && e.end < 48) return &e;
    }
    return nullptr;
}

bool ends_at_midnight(const slot_row& row) {
    for (const slot_entry& e : row)
        if (e.end == 48) return true;
    return false;
}

// Monday 23:00 to 07:00 stands as {46, 48} on Monday and {0, 14} on Tuesday. This writes the stop
// on Monday at 23:00 and the start on Tuesday at 07:00, with nothing at midnight between them.
std::string midnight_lines(slot_table& table, int day, const slot_entry& e, std::string_view suffix) {
    const int next = (day + 1) % kDays;
    std::string lines = wifi_line(e.start, day, "stop", suffix);
    if (slot_entry* end = next_day_end(table[next])) {
        lines += wifi_line(end->end, next, "start", suffix);
        // Marks the entry as written. Without it the next day's turn would add a stop at 00:00 and
        // the same start again.
        end->end = kVoid;
    } else {
        // Saturday's midnight is day 7, which cron takes for Sunday.
        lines += wifi_line(0, day + 1, "start", suffix);
    }
    return lines;
}

}  // namespace

// "0111110:22:00-07:30" gives Monday to Friday, 22:00 to 07:30. An empty day text, a missing
// separator or a time out of range refuses the whole record.
std::optional<fw_rule> parse_fw_rule(std::string_view record) {
    const size_t colon = record.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    fw_rule r;
    r.days = std::string(record.substr(0, colon));
    std::string_view rest = record.substr(colon + 1);
    auto sh = leading_int(rest);
    if (!sh || !take(rest, ':')) return std::nullopt;
    auto sm = leading_int(rest);
    if (!sm || !time_of_day(*sh, *sm) || !take(rest, '-')) return std::nullopt;
    if (!parse_time(rest, r.end_hour, r.end_minute)) return std::nullopt;
    r.start_hour = *sh;
    r.start_minute = *sm;
    return r;
}

std::string fw_lines(std::string_view list) {
    std::string lines;
    for (std::string_view record : store::config_list_records(list)) {
        auto r = parse_fw_rule(record);
        if (!r) continue;
        // A period from hour 0 to hour 24 can change only with the weekday, so one restart at
        // midnight does. Others get one at each edge, on every day: fw_condition() sorts out the
        // weekdays.
        if (r->start_hour != 0 || r->end_hour != 24) {
            lines += restart_line(r->start_minute, r->start_hour);
            lines += restart_line(r->end_minute, r->end_hour);
        } else {
            lines += "0 0 * * * root /usr/sbin/rc schedule restart\n";
        }
    }
    return lines;
}

bool fw_condition(const fw_rule& r, const struct tm& now) {
    const int start = r.start_hour * 60 + r.start_minute;
    const int end = r.end_hour * 60 + r.end_minute;
    // Counted one minute ahead, so that a restart run exactly at an edge sees the new state. For
    // 22:00 to 07:30, at 22:00 this is 1321, past the start of 1320; at 07:30 it is 451, past the
    // end of 450.
    const int minute = now.tm_hour * 60 + now.tm_min + 1;
    const int today = now.tm_wday;
    // Adding 6 instead of taking 1 away keeps Sunday from going negative: (0 + 6) % 7 is 6,
    // Saturday.
    const int yesterday = (today + kDays - 1) % kDays;
    if (r.start_hour == 0 && r.end_hour == 24) return day_on(r.days, today);
    // Over midnight the evening part needs today's flag and the morning part yesterday's: Monday
    // 22:00 to 07:30 still holds on Tuesday at 03:00 because Monday is on.
    if (end < start)
        return (minute >= start && day_on(r.days, today)) || (minute <= end && day_on(r.days, yesterday));
    return day_on(r.days, today) && start <= minute && minute <= end;
}

std::optional<wifi_rule> parse_wifi_rule(std::string_view record) {
    const size_t slash = record.find('/');
    if (slash == 0 || slash == std::string_view::npos) return std::nullopt;
    const size_t at = record.find('@', slash + 1);
    if (at == slash + 1 || at == std::string_view::npos) return std::nullopt;
    wifi_rule r;
    if (!parse_time(record.substr(0, slash), r.start_hour, r.start_minute)) return std::nullopt;
    if (!parse_time(record.substr(slash + 1, at - slash - 1), r.end_hour, r.end_minute)) return std::nullopt;
    // The day text ends at the first character that is not a letter, a dot or a comma, so nothing
    // behind it can spoil the exact comparison with "Daily".
    for (char c : record.substr(at + 1)) {
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != '.' && c != ',') break;
        r.days += c;
    }
    if (r.days.empty()) return std::nullopt;
    return r;
}

bool names_day(std::string_view days, int weekday) {
    // "Daily" must be the whole text, while a day's name may stand anywhere in it; both are
    // case-sensitive.
    return days == "Daily" || days.find(kDayNames[weekday]) != std::string_view::npos;
}

bool wifi_inside(const wifi_rule& r, const struct tm& now) {
    const int start = r.start_hour * 60 + r.start_minute;
    const int end = r.end_hour * 60 + r.end_minute;
    const int minute = now.tm_hour * 60 + now.tm_min + 1;
    if (end < start) return minute >= start || minute <= end;
    return start <= minute && minute <= end;
}

int to_slot(int hour, int minute) {
    // Minutes other than 0 count as the half hour: 22:30 and 22:10 both give 45, and 24:00 gives
    // 48.
    return hour * 2 + (minute != 0 ? 1 : 0);
}

// Widens each entry the new period overlaps or touches: {20, 30} with 28 to 40 becomes {20, 40},
// and with 30 to 34 becomes {20, 34}. Only a period that meets no entry is appended.
void merge_slot(slot_row& row, int a, int b) {
    bool overlapped = false;
    for (slot_entry& e : row) {
        if (a < e.start) {
            if (b < e.start) continue;
            e = e.end < b ? slot_entry{a, b} : slot_entry{a, e.end};
        } else {
            if (e.end < a) continue;
            if (e.end < b) e.end = b;
        }
        overlapped = true;
    }
    if (!overlapped) row.push_back({a, b});
    // A period can widen several entries to the same end: 4 to 20 turns {2, 6} and {10, 14} into
    // {2, 20} and {4, 20}. The one that starts later is voided, as the other covers it. Void
    // entries lie above slots 0 to 48, so later merges pass them over.
    for (size_t j = 0; j < row.size(); ++j)
        for (size_t k = j + 1; k < row.size(); ++k) {
            if (row[j].end != row[k].end) continue;
            slot_entry& later = row[k].start >= row[j].start ? row[k] : row[j];
            later = {kVoid, kVoid};
        }
}

slot_table wifi_slots(std::string_view rule_list) {
    slot_table table(kDays);
    for (std::string_view record : store::config_list_records(rule_list)) {
        auto r = parse_wifi_rule(record);
        if (!r) continue;
        const int s = to_slot(r->start_hour, r->start_minute);
        const int e = to_slot(r->end_hour, r->end_minute);
        for (int d = 0; d < kDays; ++d) {
            if (!names_day(r->days, d)) continue;
            if (s < e) {
                merge_slot(table[d], s, e);
                continue;
            }
            // The period runs over midnight and is split: Monday 22:30 to 07:00 becomes {45, 48}
            // on Monday and {0, 14} on Tuesday. Saturday's rest goes to Sunday's row; an end at
            // 00:00 leaves no rest.
            merge_slot(table[d], s, 48);
            if (e > 0) merge_slot(table[(d + 1) % kDays], 0, e);
        }
    }
    return table;
}

// Takes the table by value because the joins over midnight void entries in it. Entries with an end
// of kVoid match neither branch and write nothing.
std::string wifi_lines(slot_table table, std::string_view suffix) {
    std::string lines;
    for (int d = 0; d < kDays; ++d) {
        for (size_t i = 0; i < table[d].size(); ++i) {
            const slot_entry e = table[d][i];
            if (e.start != kVoid && e.end == 48) {
                lines += midnight_lines(table, d, e, suffix);
            } else if (e.end >= 1 && e.end <= 47) {
                // Saturday's join writes the end of a period that runs into Sunday.
                if (d == 0 && e.start == 0 && ends_at_midnight(table[6])) continue;
                lines += wifi_line(e.start, d, "stop", suffix);
                lines += wifi_line(e.end, d, "start", suffix);
            }
        }
    }
    return lines;
}

int check_fw_day(std::string_view serial) {
    // back() must not be called on an empty text. Any last character without a case of its own,
    // lower-case letters included, gives Monday too.
    if (serial.empty()) return 1;
    switch (serial.back()) {
        case '3':
        case '4':
            return 2;
        case '5':
        case '6':
            return 3;
        case '7':
        case '8':
            return 4;
        case '9':
        case 'A':
            return 5;
        case 'B':
        case 'C':
            return 6;
        case 'D':
        case 'E':
        case 'F':
            return 0;
        default:
            return 1;
    }
}

}  // namespace schedule
