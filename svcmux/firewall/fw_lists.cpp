/*
 * Turns the stored list settings into typed records: services, in and out rules, port forwards and
 * port triggers. A public lookup fetches the setting and hands it to cached, which parses only
 * when the text has changed; each_record splits it and a parse function checks the fields and
 * builds the record. Results are references into static caches, and rule entries hold pointers
 * into the service cache, so neither may be kept across a change of the settings.
 */
#include "svcmux/firewall/fw_lists.h"

#include <cctype>
#include <functional>

#include "common/log.h"
#include "platform/store/store.h"
#include "svcmux/firewall/fw_check.h"

namespace fw {
namespace {

using record_fields = std::vector<std::string_view>;

// A stored value and what was parsed from it.
template <class T>
struct parsed_list {
    // Optional, so that the first call differs from every text, the empty one included, and always
    // parses.
    std::optional<std::string> value;
    std::vector<T> records;
};

// The records of the value, parsed again only when the stored value is another one.
template <class T>
const std::vector<T>& cached(parsed_list<T>& cache, const std::string& value,
                             const std::function<std::vector<T>(std::string_view)>& parse) {
    // The comparison covers the whole text, so whatever a parse reads must be part of the value,
    // or a change of it goes unnoticed.
    if (cache.value != value) {
        cache.records = parse(value);
        cache.value = value;
    }
    return cache.records;
}

// Each field cut to its width, as the fixed buffers of the lists have them (terminator excluded).
std::string_view cut(std::string_view field, size_t width) {
    return field.substr(0, width);
}

void refused(std::string_view what, std::string_view text) {
    LOG_FUNC("firewall: %.*s \"%s\" refused\n", int(what.size()), what.data(), visible(text).c_str());
}

// The records of a list with at least `fields` fields each (the last field takes no separator).
template <class T>
std::vector<T> each_record(std::string_view list, size_t fields,
                           const std::function<std::optional<T>(const record_fields&)>& make) {
    std::vector<T> out;
    for (std::string_view record : store::config_list_records(list)) {
        const record_fields f = store::config_list_fields(record);
        // A record with too few fields is skipped without a word; one that make refuses is named
        // on the console. The check also lets the parse functions index f up to their field count.
        if (f.size() < fields) continue;
        if (auto value = make(f))
            out.push_back(*value);
        else
            refused("list record", record);
    }
    return out;
}

int leading_number(std::string_view text) {
    return store::to_int(text);
}

bool service_name_char(char c) {
    // isalnum is undefined for a negative char, hence the cast for bytes above 127.
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view(" _.+/-").find(c) != std::string_view::npos;
}

std::optional<std::string> service_name(std::string_view text) {
    // Names are cut to 31 characters both in the service lists and in the rules, so a longer name
    // is shortened alike on both sides and is still found.
    text = cut(text, 31);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (!service_name_char(c)) return std::nullopt;
    return std::string(text);
}

// Only the first letter counts, in either case: "TCP" and "t" both give 1. An empty or other word
// gives -1, which does not make parse_service refuse the record.
int protocol_code(std::string_view word) {
    switch (word.empty() ? '\0' : word[0]) {
        case 'A':
        case 'a':
            return 0;
        case 'T':
        case 't':
            return 1;
        case 'U':
        case 'u':
            return 2;
        case 'B':
        case 'b':
            return 3;
    }
    return -1;
}

std::optional<fw_service> parse_service(const record_fields& f) {
    auto name = service_name(f[0]);
    // Without a dash substr(0, npos) is the whole field and hi copies lo: "80" gives 80 to 80.
    // "1000-2000" gives both ends, and "2000-1000" is refused because lo is above hi.
    const size_t dash = f[2].find('-');
    auto lo = check_int(f[2].substr(0, dash), 0, 65535);
    auto hi = dash == std::string_view::npos ? lo : check_int(f[2].substr(dash + 1), 0, 65535);
    if (!name || !lo || !hi || *lo > *hi) return std::nullopt;
    return fw_service{*name, protocol_code(f[1]), int(*lo), int(*hi)};
}

const std::vector<fw_service>& services() {
    static parsed_list<fw_service> cache;
    const std::string user = store::cfg("fw_services");
    const std::string factory = store::cfg("fw_services_def");
    // The null character keeps the two settings apart in the key: "ab" with "c" and "a" with "bc"
    // would otherwise look the same. User services come first in the result, so they win over
    // factory ones of the same name.
    return cached<fw_service>(cache, user + '\0' + factory, [&](std::string_view) {
        auto out = each_record<fw_service>(user, 3, parse_service);
        for (fw_service& s : each_record<fw_service>(factory, 3, parse_service)) out.push_back(s);
        return out;
    });
}

// 1 single, 2 range, 3 subnet; 0 when the text is none of them.
int address_kind(std::string_view text) {
    // A slash decides for the subnet form before a dash is looked for, so a text with both is
    // checked as a network and fails.
    if (text.find('/') != std::string_view::npos)
        return checked(form::network, "address", text) ? FW_ADDR_SUBNET : 0;
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos) return check_ipv4(text) ? FW_ADDR_SINGLE : 0;
    return check_ipv4(text.substr(0, dash)) && check_ipv4(text.substr(dash + 1)) ? FW_ADDR_RANGE : 0;
}

std::vector<fw_rule_entry> parse_rules(std::string_view list) {
    const int block_mode = store::to_int(store::cfg("fw_service_block"));
    int seq = 0;
    return each_record<fw_rule_entry>(list, 6, [&](const record_fields& f) -> std::optional<fw_rule_entry> {
        // Counted before the checks, so a refused record still uses up its number: if the second
        // of three is refused, the third keeps seq 3. Records with too few fields never get here
        // and are not counted.
        ++seq;
        const std::string_view lan = cut(f[3], 63), remote = cut(f[4], 63);
        auto name = service_name(f[1]);
        auto log_mode = check_int(f[5], 0, 3);
        const int lan_kind = address_kind(lan), remote_kind = address_kind(remote);
        if (!name || !log_mode || lan_kind == 0 || remote_kind == 0) return std::nullopt;
        // A service name found in neither list gives nullptr, and the entry is kept with it, so a
        // user of the entry has to test the pointer.
        return fw_rule_entry{fw_service_find(*name),
                             seq,
                             leading_number(f[0]),
                             block_mode,
                             lan_kind,
                             remote_kind,
                             int(*log_mode),
                             std::string(lan),
                             std::string(remote)};
    });
}

std::optional<forward_record> parse_forward(const record_fields& f) {
    auto protocol = check_protocol_word(cut(f[2], 7));
    auto external = port_range_bounds(cut(f[3], 11));
    auto internal = port_range_bounds(cut(f[4], 11));
    auto host = check_ipv4(cut(f[5], 15));
    if (!protocol || !external || !internal || !host) return std::nullopt;
    return forward_record{leading_number(f[0]), *protocol, *external, *internal, *host};
}

// The host may be the word "any" instead of an address; it is stored as that word, so a caller
// must tell it apart before using it as an address.
std::optional<trigger_record> parse_trigger(const record_fields& f) {
    const std::string_view host = cut(f[2], 15);
    auto address = host == "any" ? std::optional<std::string>("any") : check_ipv4(host);
    auto protocol = check_protocol_word(cut(f[3], 7));
    auto port = port_range_bounds(cut(f[4], 11));
    auto open_protocol = check_protocol_word(cut(f[5], 7));
    auto open_ports = port_range_bounds(cut(f[6], 11));
    if (!address || !protocol || !port || !open_protocol || !open_ports) return std::nullopt;
    return trigger_record{leading_number(f[0]), *address, *protocol, *port, *open_protocol, *open_ports};
}

}  // namespace

const std::vector<forward_record>& port_forwards() {
    static parsed_list<forward_record> cache;
    return cached<forward_record>(cache, store::cfg("port_forward_rules"), [](std::string_view list) {
        return each_record<forward_record>(list, 6, parse_forward);
    });
}

const std::vector<trigger_record>& port_triggers() {
    static parsed_list<trigger_record> cache;
    return cached<trigger_record>(cache, store::cfg("port_trigger_rules"), [](std::string_view list) {
        return each_record<trigger_record>(list, 7, parse_trigger);
    });
}

// An empty text gives nullopt without a console line, as an unset value is no refusal worth
// naming.
std::optional<std::string> protocol_word(std::string_view what, std::string_view text) {
    auto word = check_protocol_word(text);
    if (!word && !text.empty()) refused(what, text);
    return word;
}

// A single port is written as a range too: 80 to 80 gives "80-80".
std::string range_text(port_bounds range) {
    return std::to_string(range.lo) + "-" + std::to_string(range.hi);
}

}  // namespace fw

const std::vector<fw_rule_entry>& fw_rule_parser(int kind) {
    // One cache for each direction, so that calls alternating between in and out rules do not make
    // each other parse again.
    static fw::parsed_list<fw_rule_entry> lists[2];
    const int k = kind == 0 ? 0 : 1;
    const std::string key = k == 0 ? "fw_in_rules" : "fw_out_rules";
    // The entries point into the service list: parsed again with it.
    const std::string value = store::cfg(key) + '\0' + store::cfg("fw_services") + '\0' +
                              store::cfg("fw_services_def") + '\0' + store::cfg("fw_service_block");
    // The joined value serves only as the key; the list to parse is fetched by itself.
    return fw::cached<fw_rule_entry>(lists[k], value,
                                     [&](std::string_view) { return fw::parse_rules(store::cfg(key)); });
}

// The pointer leads into the cached service list and is good only until a later call finds
// fw_services or fw_services_def changed, as the list is then built anew.
const fw_service* fw_service_find(std::string_view name) {
    for (const fw_service& s : fw::services())
        if (s.name == name) return &s;
    return nullptr;
}
