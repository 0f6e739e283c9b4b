// Any NAPT table file and any entry texts UPnP peers and the web pages hand the library: the table
// holds only entries that read as their form, writes and reads back the same after every change, and
// the nat rules and the listing made of it hold nothing but the rules' own words and checked values.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/napt/napt_table.h"

namespace {

bool rule_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(" .:/_-*[]").find(c) != std::string_view::npos;
}

void check_rules(const napt::table& t) {
    const std::string text = napt::nat_rules(t);
    std::string_view rules = text;
    if (!rules.starts_with("*nat\n") || !rules.ends_with("COMMIT\n")) std::abort();
    for (size_t at = 0; at < rules.size();) {
        size_t end = rules.find('\n', at);
        std::string_view line = rules.substr(at, end - at);
        if (!(line.starts_with("-A ") || line.starts_with(":") || line == "*nat" || line == "COMMIT"))
            std::abort();
        for (char c : line)
            if (!rule_character(c)) std::abort();
        at = end + 1;
    }
    std::string listing = napt::service_listing(t);
    size_t lines = 0;
    for (char c : listing) {
        lines += c == '\n' ? 1 : 0;
        if (c != '\n' && !rule_character(c) && c != '=') std::abort();
    }
    if (lines != t.port_maps.size()) std::abort();
}

void check_table(const napt::table& t) {
    for (const std::string& text : t.port_maps)
        if (!napt::parse_port_map(text)) std::abort();
    for (const std::string& text : t.triggers)
        if (!napt::parse_trigger(text)) std::abort();
    napt::table again = napt::parse_table(napt::format_table(t));
    if (again.port_maps != t.port_maps || again.triggers != t.triggers) std::abort();
    check_rules(t);
}

void change(napt::table& t, FuzzedDataProvider& in) {
    std::string text = in.ConsumeRandomLengthString(80);
    switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0:
            napt::add_port_map(t, text);
            break;
        case 1:
            napt::delete_port_map(t, text);
            break;
        case 2:
            napt::edit_port_map(t, text, in.ConsumeRandomLengthString(80));
            break;
        case 3:
            napt::flush_port_maps(t, text);
            break;
        case 4:
            napt::add_trigger(t, text);
            break;
        case 5:
            napt::delete_trigger(t, text);
            break;
        case 6:
            napt::flush_triggers(t);
            break;
        default:
            napt::flush_private(t, text, in.ConsumeRandomLengthString(20));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    napt::table t = napt::parse_table(in.ConsumeRandomLengthString(1000));
    check_table(t);
    while (in.remaining_bytes() > 0) {
        change(t, in);
        check_table(t);
    }
    return 0;
}
