/*
 * Checks entry texts, changes a table of them, and renders the table as its own file, as a listing
 * and as nat rules. The table holds the texts themselves, so finding, editing and removing entries
 * mostly compares strings, and the renderers parse each text again when they need its fields.
 * Texts get in through parse_table, the add calls or edit_port_map, which all parse first. The
 * later code relies on this and dereferences a stored entry's parse result untested, so a table
 * filled by other means must hold parseable texts only.
 */
#include "platform/napt/napt_table.h"

#include <algorithm>
#include <cctype>

namespace napt {
namespace {

// Keeps empty pieces: "a::b" gives three and "" gives one empty piece, so the result is never
// empty. The pieces are views into the text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1)
        out.push_back(text.substr(start, at - start));
    out.push_back(text.substr(start));
    return out;
}

std::optional<std::string> address_or_any(std::string_view text) {
    if (text == "any") return std::string(text);
    return check_ipv4(text);
}

std::optional<long> number(std::string_view text, long lo, long hi) {
    return check_int(text, lo, hi);
}

}  // namespace

std::optional<port_map> parse_port_map(std::string_view text) {
    const auto f = split(text, ':');
    // The count comes first because the code below reads up to f[6]; an eighth field is refused as
    // well.
    if (f.size() != 7 || (f[0] != "pf" && f[0] != "ls" && f[0] != "upnp")) return std::nullopt;
    auto enable = number(f[1], 0, 0x7fffffff);
    auto protocol = check_protocol_word(f[2]);
    auto inner = address_or_any(f[3]);
    auto inner_ports = port_range_bounds(f[4]);
    auto outer = address_or_any(f[5]);
    auto outer_ports = port_range_bounds(f[6]);
    if (!enable || !protocol || !inner || !inner_ports || !outer || !outer_ports) return std::nullopt;
    return port_map{std::string(f[0]), *enable, *protocol, *inner, *inner_ports, *outer, *outer_ports};
}

// Also seven fields, but starting with the enable number, so a port map with its leading kind word
// fails here.
std::optional<trigger> parse_trigger(std::string_view text) {
    const auto f = split(text, ':');
    if (f.size() != 7) return std::nullopt;
    auto enable = number(f[0], 0, 0x7fffffff);
    auto protocol = check_protocol_word(f[1]);
    auto host = address_or_any(f[2]);
    auto ports = port_range_bounds(f[3]);
    auto open_protocol = check_protocol_word(f[4]);
    auto open_ports = port_range_bounds(f[5]);
    auto timeout = number(f[6], 0, 0x7fffffff);
    if (!enable || !protocol || !host || !ports || !open_protocol || !open_ports || !timeout)
        return std::nullopt;
    return trigger{*enable, *protocol, *host, *ports, *open_protocol, *open_ports, *timeout};
}

// ---- the table file: "cpm <text>" and "cpt <text>" lines ----------------------------------------------

table parse_table(std::string_view file) {
    table t;
    for (std::string_view line : split(file, '\n')) {
        // substr throws when the start lies beyond the end, so the start is clamped for lines
        // under four characters, such as the empty piece after the last newline.
        const std::string_view text = line.substr(std::min<size_t>(4, line.size()));
        // Keeps the text as read, not a form rebuilt from the parsed values, so a later delete or
        // edit with the same text finds it. Lines that fail are dropped silently.
        if (line.starts_with("cpm ") && parse_port_map(text)) t.port_maps.emplace_back(text);
        if (line.starts_with("cpt ") && parse_trigger(text)) t.triggers.emplace_back(text);
    }
    return t;
}

// Port maps come before triggers, whatever order the two kinds were added in; the order within
// each kind survives a round trip through parse_table.
std::string format_table(const table& t) {
    std::string out;
    for (const std::string& text : t.port_maps) out += "cpm " + text + "\n";
    for (const std::string& text : t.triggers) out += "cpt " + text + "\n";
    return out;
}

// ---- changes ---------------------------------------------------------------------------------------

namespace {

bool erase_if_any(std::vector<std::string>& texts, auto matches) {
    const auto before = texts.size();
    std::erase_if(texts, matches);
    return texts.size() != before;
}

// Duplicates are found by exact text: entries that differ only in "TCP" and "tcp" are two entries.
bool add_text(std::vector<std::string>& texts, std::string_view text) {
    if (std::find(texts.begin(), texts.end(), text) != texts.end()) return false;
    texts.emplace_back(text);
    return true;
}

// A port-forward text with inner "any" stands for the same entry of any host.
bool deletes(std::string_view pattern, std::string_view text) {
    const auto p = split(pattern, ':');
    // Outside the "any" case the whole text must match. Reading p[3] needs a pattern that
    // delete_port_map has already parsed.
    if (p[0] != "pf" || p[3] != "any") return pattern == text;
    auto t = split(text, ':');
    t[3] = "any";
    return p == t;
}

// The network must already be masked, or nothing matches. Text without an address value, such as
// "any", lies in no subnet.
bool in_subnet(std::string_view address, uint32_t network, uint32_t mask) {
    auto value = ipv4_value(address);
    return value && (*value & mask) == network;
}

}  // namespace

bool add_port_map(table& t, std::string_view text) {
    return parse_port_map(text) && add_text(t.port_maps, text);
}

bool delete_port_map(table& t, std::string_view text) {
    if (!parse_port_map(text)) return false;
    return erase_if_any(t.port_maps, [&](const std::string& entry) { return deletes(text, entry); });
}

bool edit_port_map(table& t, std::string_view new_text, std::string_view old_text) {
    if (!parse_port_map(new_text) || !parse_port_map(old_text)) return false;
    // The old text is matched exactly; "any" as its host does not stand for other hosts here,
    // unlike in a delete.
    auto old = std::find(t.port_maps.begin(), t.port_maps.end(), old_text);
    if (old == t.port_maps.end()) return false;
    // Without the first test an edit of an entry to its own text would find itself as the
    // duplicate and be refused.
    if (new_text != old_text &&
        std::find(t.port_maps.begin(), t.port_maps.end(), new_text) != t.port_maps.end())
        return false;
    *old = new_text;
    return true;
}

bool flush_port_maps(table& t, std::string_view kind) {
    return erase_if_any(t.port_maps, [&](const std::string& entry) { return split(entry, ':')[0] == kind; });
}

bool add_trigger(table& t, std::string_view text) {
    return parse_trigger(text) && add_text(t.triggers, text);
}

bool delete_trigger(table& t, std::string_view text) {
    return parse_trigger(text) &&
           erase_if_any(t.triggers, [&](const std::string& entry) { return entry == text; });
}

bool flush_triggers(table& t) {
    return erase_if_any(t.triggers, [](const std::string&) { return true; });
}

bool flush_private(table& t, std::string_view lan_ipaddr, std::string_view lan_netmask) {
    auto address = ipv4_value(lan_ipaddr);
    auto mask = netmask_value(lan_netmask);
    if (!address || !mask) return false;
    const uint32_t network = *address & *mask;
    // Both erasures run before their results are joined; calling them inside the || would skip the
    // triggers once a port map had gone.
    const bool maps = erase_if_any(t.port_maps, [&](const std::string& entry) {
        return in_subnet(parse_port_map(entry)->inner, network, *mask);
    });
    const bool triggers = erase_if_any(t.triggers, [&](const std::string& entry) {
        return in_subnet(parse_trigger(entry)->host, network, *mask);
    });
    return maps || triggers;
}

// ---- what others read of the table -----------------------------------------------------------------

namespace {

int kind_number(std::string_view kind) {
    if (kind == "ls") return 0;
    if (kind == "pf") return 1;
    // A parsed kind is one of three words, so what remains here is "upnp".
    return 2;
}

std::string range_text(port_bounds range) {
    return std::to_string(range.lo) + "-" + std::to_string(range.hi);
}

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, which a plain char can have, hence the cast to
    // unsigned char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The stock protocols of a protocol word: both for a word holding '/'; none for an unknown one.
std::vector<std::string> stock_protocols(std::string_view word) {
    if (word.find('/') != std::string_view::npos) return {"tcp", "udp"};
    const std::string p = lower(word);
    if (p == "tcp" || p == "udp") return {p};
    return {};
}

std::string dport(port_bounds range) {
    return "--dport " + std::to_string(range.lo) + ":" + std::to_string(range.hi);
}

// DNAT to the inner range: a range starting elsewhere than the outer one is shifted by the outer start.
std::string to_inner(const port_map& m) {
    std::string to = m.inner + ":" + std::to_string(m.inner_ports.lo);
    if (m.inner_ports.hi != m.inner_ports.lo) to += "-" + std::to_string(m.inner_ports.hi);
    // The shift is needed only for a real range with another start: outer 1000-1010 to inner
    // 2000-2010 gives ":2000-2010/1000", which sends port 1003 to 2003.
    if (m.inner_ports.hi != m.inner_ports.lo && m.inner_ports.lo != m.outer_ports.lo)
        to += "/" + std::to_string(m.outer_ports.lo);
    return to;
}

void port_map_rules(const port_map& m, std::string& out) {
    // Inner "any" names no host to send to. Leaving here also keeps an entry with "any" on both
    // sides from passing as a local service below.
    if (m.enable == 0 || m.inner == "any") return;
    const std::string to_outer = m.outer == "any" ? "" : " -d " + m.outer;
    // A local service reached on the address it is served on keeps the packet for the router.
    const std::string target = m.inner == m.outer ? "-j ACCEPT" : "-j DNAT --to-destination " + to_inner(m);
    for (const std::string& p : stock_protocols(m.protocol))
        out += "-A CNAPT_ENTRIES" + to_outer + " -p " + p + " " + dport(m.outer_ports) + " " + target + "\n";
}

void trigger_rules(const trigger& t, std::string& out) {
    if (t.enable == 0 || t.host == "any" || t.timeout <= 0) return;
    const auto trigger_protocols = stock_protocols(t.protocol);
    // A recent list is named after one protocol, so a trigger on "TCP/UDP", which yields two, gets
    // no rules.
    if (trigger_protocols.size() != 1) return;
    for (const std::string& p : stock_protocols(t.open_protocol)) {
        // Matches a peer whose address entered the list within the last timeout seconds; --rcheck
        // does not renew the time stamp, so the peer's own replies don't prolong the opening.
        const std::string match = "-A CPT_ENTRIES -p " + p + " " + dport(t.open_ports) +
                                  " -m recent --name " +
                                  trigger_list(t.host, trigger_protocols[0], t.ports.lo) +
                                  " --rcheck --seconds " + std::to_string(t.timeout);
        // MARK lets the packet go on to the next rule while DNAT ends the walk, so the mark has to
        // come first.
        out += match + " -j MARK --set-mark 0x2512\n";
        out += match + " -j DNAT --to-destination " + t.host + "\n";
    }
}

}  // namespace

// Disabled entries are listed too, with enable=0; triggers are not.
std::string service_listing(const table& t) {
    std::string out;
    for (const std::string& text : t.port_maps) {
        const port_map m = *parse_port_map(text);
        out += "cpm-" + std::to_string(kind_number(m.kind)) + ": enable=" + std::to_string(m.enable) +
               " priv=" + m.inner + ":" + range_text(m.inner_ports) + " pub=" + m.outer + ":" +
               range_text(m.outer_ports) + " protocol=" + m.protocol + "\n";
    }
    return out;
}

std::string nat_rules(const table& t) {
    // Declaring a chain makes iptables-restore create it, or empty it if it exists even under
    // --noflush, so each load replaces the previous rules.
    std::string out = "*nat\n:CNAPT_ENTRIES - [0:0]\n:CPT_ENTRIES - [0:0]\n";
    for (const std::string& text : t.port_maps) port_map_rules(*parse_port_map(text), out);
    for (const std::string& text : t.triggers) trigger_rules(*parse_trigger(text), out);
    return out + "COMMIT\n";
}

std::string trigger_list(std::string_view host, std::string_view protocol, int port) {
    return "cpt_" + std::string(host) + "_" + lower(protocol) + "_" + std::to_string(port);
}

}  // namespace napt
