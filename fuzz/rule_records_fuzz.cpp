// Any stored rule lists of the firewall, the priority module and the schedules, as the web pages or a
// restored configuration leave them: a forward or trigger is taken only with its fields in their
// forms, and its rule lines hold nothing a shell would act on; a priority record gives only whole
// 16-byte rules of its kinds; a schedule record printed again reads back the same, and the cron lines
// of the lists hold numbers and the fixed words only.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/quote.h"
#include "fuzz/fuzz_device.h"
#include "platform/store/store.h"
#include "svcmux/firewall/fw_lists.h"
#include "svcmux/firewall/fw_script.h"
#include "svcmux/firewall/fw_services.h"
#include "svcmux/qos/qos_rules.h"
#include "svcmux/schedule/schedule_rules.h"

namespace {

// What a rule line of the script may hold: words, numbers, addresses, ranges and options.
bool rule_line(std::string_view line) {
    for (char c : line) {
        // Quotes, '$', ';', '|', '&', backslash and newline are left out of the set, so a rule
        // cannot end its command or start another. An empty line passes.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::string_view(" .:/_,-!+=").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

void check_forwards_and_triggers(FuzzedDataProvider& in) {
    // The store outlives a single input, so both lists are set each time and neither check sees
    // records left by an earlier run.
    store::cfg_set("port_forward_rules", in.ConsumeRandomLengthString(400));
    store::cfg_set("port_trigger_rules", in.ConsumeRandomLengthString(400));
    for (const fw::forward_record& r : fw::port_forwards()) {
        if (!check_ipv4(r.host) || !fw::protocol_word("protocol", r.protocol)) std::abort();
        // With lo at least 1, lo not above hi and hi at most 65535, both ends are held in the port
        // range; a single port has lo equal to hi.
        if (r.external.lo < 1 || r.external.lo > r.external.hi || r.external.hi > 65535) std::abort();
        if (r.internal.lo < 1 || r.internal.lo > r.internal.hi || r.internal.hi > 65535) std::abort();
        // The interface and address are fixed words that pass rule_line themselves, so a refused
        // character comes from the record or from the rule's own text.
        for (const std::string& line : fw::forward_rules("eth3", "100.64.0.2", r))
            if (!rule_line(line)) std::abort();
    }
    for (const fw::trigger_record& t : fw::port_triggers()) {
        // Unlike a forward, which needs one address to send to, a trigger may name "any" as its
        // host.
        if (t.host != "any" && !check_ipv4(t.host)) std::abort();
        if (!fw::protocol_word("protocol", t.protocol) || !fw::protocol_word("protocol", t.open_protocol))
            std::abort();
        if (t.port.lo < 1 || t.port.lo > t.port.hi || t.open_ports.lo < 1 ||
            t.open_ports.lo > t.open_ports.hi)
            std::abort();
    }
}

void check_priority_record(const std::string& record) {
    std::optional<qos::rule_list_entry> entry = qos::read_rule_record(record);
    if (!entry) return;
    for (const qos::nl_rule& rule : entry->rules) {
        switch (rule[0]) {
            case qos::kind_port:
            case qos::kind_mac:
                break;
            case qos::kind_proto_ports: {
                // Ports lie low byte first: bytes 0x90 0x1F give 0x90 | 0x1F00, which is 8080. Two
                // bytes cannot exceed 65535, so the test below needs no upper bound.
                const int first = rule[6] | rule[7] << 8;
                const int last = rule[8] | rule[9] << 8;
                if ((rule[4] != 6 && rule[4] != 17) || first < 1 || first > last) std::abort();
                break;
            }
            default:
                std::abort();
        }
        // The message must come to 32 bytes for each rule, whatever its kind.
        if (qos::rule_message(rule, 1).size() != 32) std::abort();
    }
}

// "M H * * D root /usr/sbin/rc ..." with numbers for M, H and D (D may be '*').
bool cron_line(std::string_view line) {
    // Each pass cuts one word and its blank from the front: "30 7 * * 1 root /usr/sbin/rc schedule
    // restart" loses 30, 7, two stars and 1, and leaves the command.
    for (int field = 0; field < 5; ++field) {
        size_t blank = line.find(' ');
        if (blank == std::string_view::npos) return false;
        std::string_view word = line.substr(0, blank);
        bool number = (field == 2 || field == 3 || field == 4) && word == "*";
        // This asks only for a whole number that fits an int, not for a real hour or minute. The
        // lower bound is written as a subtraction because 2147483648 does not fit a 32-bit long.
        if (!number && !check_int(word, -2147483647L - 1, 2147483647L)) return false;
        line.remove_prefix(blank + 1);
    }
    while (line.starts_with(' ')) line.remove_prefix(1);
    // The whole remainder is compared, so nothing from a record can follow the command.
    return line == "root /usr/sbin/rc schedule restart" || line == "root /usr/sbin/rc wifi_sched stop" ||
           line == "root /usr/sbin/rc wifi_sched start" || line == "root /usr/sbin/rc wifi_sched stop5g" ||
           line == "root /usr/sbin/rc wifi_sched start5g";
}

void expect_cron_lines(std::string_view lines) {
    while (!lines.empty()) {
        size_t nl = lines.find('\n');
        // The last line needs its newline too. Without the npos test, nl + 1 would wrap to 0,
        // nothing would be removed and the loop would never end.
        if (nl == std::string_view::npos || !cron_line(lines.substr(0, nl))) std::abort();
        lines.remove_prefix(nl + 1);
    }
}

void check_schedules(const std::string& list) {
    // Each record is offered to both parsers, as the two forms are told apart only by whether they
    // parse.
    for (std::string_view record : store::config_list_records(list)) {
        if (std::optional<schedule::fw_rule> r = schedule::parse_fw_rule(record)) {
            // Numbers are printed without leading zeros, so days "1" from 7:05 to 18:30 becomes
            // "1:7:5-18:30" and the parser has to take one-digit minutes.
            std::string again = r->days + ":" + std::to_string(r->start_hour) + ":" +
                                std::to_string(r->start_minute) + "-" + std::to_string(r->end_hour) + ":" +
                                std::to_string(r->end_minute);
            std::optional<schedule::fw_rule> reread = schedule::parse_fw_rule(again);
            if (!reread || reread->days != r->days || reread->start_hour != r->start_hour ||
                reread->start_minute != r->start_minute || reread->end_hour != r->end_hour ||
                reread->end_minute != r->end_minute)
                std::abort();
        }
        if (std::optional<schedule::wifi_rule> w = schedule::parse_wifi_rule(record)) {
            // Here the days come last, after '@', and '/' parts the times: the same hours give
            // "7:5/18:30@1".
            std::string again = std::to_string(w->start_hour) + ":" + std::to_string(w->start_minute) + "/" +
                                std::to_string(w->end_hour) + ":" + std::to_string(w->end_minute) + "@" +
                                w->days;
            std::optional<schedule::wifi_rule> reread = schedule::parse_wifi_rule(again);
            if (!reread || reread->start_hour != w->start_hour || reread->start_minute != w->start_minute ||
                reread->end_hour != w->end_hour || reread->end_minute != w->end_minute ||
                reread->days != w->days)
                std::abort();
        }
    }
    // The whole list goes in, with the records the parsers refused, so those must not leave a
    // malformed line either.
    expect_cron_lines(schedule::fw_lines(list));
    expect_cron_lines(schedule::wifi_lines(schedule::wifi_slots(list), "5g"));
    // The result must be 0 to 6 for whatever list came in, even one with no usable record.
    int day = schedule::check_fw_day(list);
    if (day < 0 || day > 6) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::store_device device;
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0:
            check_forwards_and_triggers(in);
            break;
        case 1:
            check_priority_record(in.ConsumeRemainingBytesAsString());
            break;
        default:
            check_schedules(in.ConsumeRemainingBytesAsString());
    }
    return 0;
}
