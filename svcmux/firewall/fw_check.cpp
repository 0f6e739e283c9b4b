/*
 * Turns text into a checked value of one expected form, or into nothing. checked() picks the
 * checker through of_form() and logs what is refused; checked_fields() splits a record at its
 * colons and puts each field through checked(), so one bad field refuses the whole record.
 */
#include "svcmux/firewall/fw_check.h"

#include "common/log.h"
#include "common/quote.h"

namespace fw {
namespace {

// The slash is required, so a bare address is refused.
std::optional<std::string> network_form(std::string_view text) {
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto address = check_ipv4(text.substr(0, slash));
    auto prefix = check_int(text.substr(slash + 1), 0, 32);
    if (!address || !prefix) return std::nullopt;
    return *address + "/" + std::to_string(*prefix);
}

// Returns the parsed number printed again, not the text it came from.
std::optional<std::string> number_form(std::string_view text, long lo, long hi) {
    auto value = check_int(text, lo, hi);
    if (!value) return std::nullopt;
    return std::to_string(*value);
}

std::optional<std::string> of_form(form kind, std::string_view text) {
    switch (kind) {
        case form::ipv4:
            return check_ipv4(text);
        case form::netmask:
            return check_netmask(text);
        case form::network:
            return network_form(text);
        case form::prefix:
            return number_form(text, 0, 32);
        case form::flag:
            return number_form(text, 0, 1);
        case form::ifname:
            return check_ifname(text);
        case form::port: {
            auto port = check_port(text);
            if (!port) return std::nullopt;
            return std::to_string(*port);
        }
        case form::port_range:
            return check_port_range(text);
        case form::protocol:
            return check_protocol(text);
        case form::mac:
            return check_mac(text);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> checked(form kind, std::string_view what, std::string_view text) {
    // Empty text counts as unset and gives nothing without a log line.
    if (text.empty()) return std::nullopt;
    auto value = of_form(kind, text);
    if (!value)
        LOG_FUNC("firewall: %.*s \"%s\" refused\n", int(what.size()), what.data(), visible(text).c_str());
    return value;
}

std::optional<std::vector<std::string>> checked_fields(std::string_view what, std::string_view record,
                                                       std::initializer_list<form> kinds) {
    if (record.empty()) return std::nullopt;
    std::vector<std::string> fields;
    std::string_view rest = record;
    size_t left = kinds.size();
    for (form kind : kinds) {
        std::string_view field = rest;
        if (--left > 0) {
            const size_t colon = rest.find(':');
            if (colon == std::string_view::npos) return std::nullopt;
            field = rest.substr(0, colon);
            rest.remove_prefix(colon + 1);
        }
        auto value = checked(kind, what, field);
        if (!value) return std::nullopt;
        fields.push_back(*value);
    }
    return fields;
}

bool same_subnet(std::string_view host, std::string_view address, std::string_view netmask) {
    auto h = ipv4_value(host);
    auto a = ipv4_value(address);
    auto m = netmask_value(netmask);
    return h && a && m && ((*h ^ *a) & *m) == 0;
}

}  // namespace fw
