/*
 * Rebuilds the port-forward, port-trigger and local-service entries of the NAPT library from the
 * stored settings. Each of the three init functions flushes its own kinds of entry first, then
 * reads the settings, checks each value and hands the finished entry text to cpm_add or cpt_add.
 * Forward and trigger records are split, cut and checked by forward_rule and trigger_rule, which
 * answer nullopt for a record that cannot be used. Such a record is logged and skipped, and the
 * loop goes on with the next one.
 */
#include "tools/natrulesload/natrulesload.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "common/log.h"
#include "common/quote.h"
#include "platform/factory/factory.h"
#include "platform/napt/napt.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace natrules {
namespace {

using fields = std::vector<std::string_view>;

// Every field of a record has a 16-byte slot on the board: what is longer is cut there.
std::string_view slot(std::string_view field) {
    return field.substr(0, 15);
}

// The fields of a record, each cut to its slot; nullopt, said on the console, when there are fewer
// than the layout has: an entry is never built from fields that are not there.
std::optional<fields> record_fields(std::string_view what, std::string_view record, size_t count) {
    fields f = store::config_list_fields(record);
    // Extra fields are allowed and ignored. Callers index up to count - 1, so this check has to
    // come before any access.
    if (f.size() < count) {
        LOG_FUNC("natrulesload: %.*s record \"%s\" has %zu of %zu fields, skipped\n", int(what.size()),
                 what.data(), visible(record).c_str(), f.size(), count);
        return std::nullopt;
    }
    for (std::string_view& field : f) field = slot(field);
    return f;
}

void refused(std::string_view what, std::string_view record) {
    LOG_FUNC("natrulesload: %.*s record \"%s\" refused\n", int(what.size()), what.data(),
             visible(record).c_str());
}

std::optional<std::string> trigger_host(std::string_view text) {
    // The word "any" is let through by itself because it is not an address and check_ipv4 is meant
    // for those.
    return text == "any" ? std::optional<std::string>("any") : check_ipv4(text);
}

// A port or range that has its form goes into the entry as written ("08080" stays 08080).
std::optional<std::string> port_as_written(std::string_view text) {
    return check_port(text) ? std::optional<std::string>(text) : std::nullopt;
}
std::optional<std::string> ports_as_written(std::string_view text) {
    return port_range_bounds(text) ? std::optional<std::string>(text) : std::nullopt;
}

// The open ports run to the first blank.
std::string_view open_ports_field(std::string_view field) {
    // Without a blank, find gives npos and substr keeps the whole field.
    return field.substr(0, field.find(' '));
}

}  // namespace

// An entry text; the board builds them in 128-byte buffers.
std::string entry_text(const char* form, ...) {
    // vsnprintf cuts a longer text at 127 characters and still terminates it. The arguments must
    // agree with the form in number and type, which is why callers pass c_str() and not strings.
    char text[128];
    va_list ap;
    va_start(ap, form);
    std::vsnprintf(text, sizeof text, form, ap);
    va_end(ap);
    return text;
}

std::optional<std::string> forward_rule(std::string_view record) {
    const auto f = record_fields("forward", record, 6);
    if (!f) return std::nullopt;
    const auto protocol = check_protocol_word((*f)[2]);
    const auto external = ports_as_written((*f)[3]);
    const auto internal = ports_as_written((*f)[4]);
    const auto host = check_ipv4((*f)[5]);
    if (!protocol || !external || !internal || !host) {
        refused("forward", record);
        return std::nullopt;
    }
    return entry_text("pf:%d:%s:%s:%s:any:%s", store::to_int((*f)[0]), protocol->c_str(), host->c_str(),
                      internal->c_str(), external->c_str());
}

// The trigger port is a single port, written twice as a range. With a timeout of 300, the fields
// 1, game, any, UDP, 5000, TCP, 6000-6010 become "1:UDP:any:5000-5000:TCP:6000-6010:300". Field 1
// is not used here either.
std::optional<std::string> trigger_rule(std::string_view record, int timeout) {
    const auto f = record_fields("trigger", record, 7);
    if (!f) return std::nullopt;
    const auto host = trigger_host((*f)[2]);
    const auto protocol = check_protocol_word((*f)[3]);
    const auto port = port_as_written((*f)[4]);
    const auto open_protocol = check_protocol_word((*f)[5]);
    const auto open_ports = ports_as_written(open_ports_field((*f)[6]));
    if (!host || !protocol || !port || !open_protocol || !open_ports) {
        refused("trigger", record);
        return std::nullopt;
    }
    return entry_text("%d:%s:%s:%s-%s:%s:%s:%d", store::to_int((*f)[0]), protocol->c_str(), host->c_str(),
                      port->c_str(), port->c_str(), open_protocol->c_str(), open_ports->c_str(), timeout);
}

}  // namespace natrules

namespace {

// The placeholder address under which a remote-management entry is registered: the stored one, or
// the default when none is stored; stored back either way. nullopt, said on the console, when the
// stored text is not an address.
std::optional<std::string> placeholder(const char* key, const char* fallback) {
    std::string stored = store::taken(nvram_get_func(key, "/tmp/nvram.bcm")).value_or("");
    // A key stored as an empty text is treated like a missing one.
    if (stored.empty()) stored = fallback;
    const auto address = check_ipv4(stored);
    if (!address) {
        LOG_FUNC("natrulesload: %s \"%s\" refused\n", key, visible(stored).c_str());
        return std::nullopt;
    }
    nvram_bcm_set(key, address->c_str());
    return address;
}

std::optional<std::string> checked_port(const char* key) {
    const std::string text = store::cfg(key);
    const auto port = natrules::port_as_written(text);
    if (!port) LOG_FUNC("natrulesload: %s \"%s\" refused\n", key, visible(text).c_str());
    return port;
}

void add_remote_management(const char* key, const char* fallback, const std::string& port) {
    const auto address = placeholder(key, fallback);
    if (!address) return;
    cpm_add(natrules::entry_text("ls:1:TCP:%s:%s-%s:%s:%s-%s", address->c_str(), port.c_str(), port.c_str(),
                                 address->c_str(), port.c_str(), port.c_str())
                .c_str());
}

void add_share_access(const std::string& lan_ipaddr, const char* lan_port, const std::string& wan_port) {
    cpm_add(natrules::entry_text("ls:1:TCP:%s:%s-%s:any:%s-%s", lan_ipaddr.c_str(), lan_port, lan_port,
                                 wan_port.c_str(), wan_port.c_str())
                .c_str());
}

bool physical_wan_side() {
    const std::string mode = store::cfg("wan_mode");
    return region_isRU() && (mode == "pppoe" || mode == "pptpc" || mode == "l2tp");
}

void remote_management() {
    if (!store::cfg("fw_remote").starts_with('1')) return;
    const auto port = checked_port("fw_remote_port");
    if (!port) return;
    add_remote_management("remote_priv_ip", "0.0.0.1", *port);
    // The second entry has its own key and default address, so it differs from the first, and it
    // is tried even when the first address was refused.
    if (physical_wan_side()) add_remote_management("remote_priv_eth_ip", "0.0.0.2", *port);
}

// A null lan_port means that the inside port equals the outside one. Address and port are both
// checked before the decision, so one run logs both when both are bad.
void share_access(const char* enable_key, const char* port_key, const char* lan_port) {
    if (!store::cfg(enable_key).starts_with('1')) return;
    const std::string lan = store::cfg("lan_ipaddr");
    const auto lan_ipaddr = check_ipv4(lan);
    const auto wan_port = checked_port(port_key);
    if (!lan_ipaddr) LOG_FUNC("natrulesload: lan_ipaddr \"%s\" refused\n", visible(lan).c_str());
    if (lan_ipaddr && wan_port)
        add_share_access(*lan_ipaddr, lan_port ? lan_port : wan_port->c_str(), *wan_port);
}

}  // namespace

void pf_init() {
    // The flushes come before the loop, since afterwards they would take the new entries with
    // them.
    cpm_flush("pf");
    cpm_flush("upnp");
    // The records are views without text of their own, so the string stays named until the loop
    // ends.
    const std::string rules = store::cfg("port_forward_rules");
    for (std::string_view record : store::config_list_records(rules)) {
        // An empty record is passed over here, or record_fields would log it as one with too few
        // fields.
        if (record.empty()) continue;
        if (auto text = natrules::forward_rule(record)) cpm_add(text->c_str());
    }
}

void pt_init() {
    cpt_flush();
    const std::string rules = store::cfg("port_trigger_rules");
    // One timeout serves every trigger entry of the run.
    const int timeout = store::to_int(store::cfg("port_trigger_timeout"));
    std::printf("rules = <%s>, timeout = %d\n", visible(rules, rules.size()).c_str(), timeout);
    for (std::string_view record : store::config_list_records(rules)) {
        if (record.empty()) continue;
        if (auto text = natrules::trigger_rule(record, timeout)) cpt_add(text->c_str());
    }
}

void ls_init() {
    // Remote management and both share services use the "ls" kind, so it is flushed once, ahead of
    // them; a flush between them would drop what was just added.
    cpm_flush("ls");
    remote_management();
    share_access("http_server_wan_enable", "http_server_wan_port", nullptr);
    share_access("ftp_server_wan_enable", "ftp_server_wan_port", "21");
}

int natrulesload_main() {
    pf_init();
    pt_init();
    ls_init();
    return 0;
}
