// The one check every value passes before it reaches a line of the rule script: /tmp/rule is run by
// a shell, so a value from the stores, the undo records or an interface query goes in only in the
// checked form of its kind. A rule with a value that fails its check is not written.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

enum class form {
    ipv4,        // dotted quad
    netmask,     // dotted quad with contiguous bits
    network,     // dotted quad "/" prefix length 0..32
    prefix,      // prefix length 0..32
    flag,        // 0 or 1
    ifname,      // interface name
    port,        // 1..65535
    port_range,  // "lo-hi" or one port
    protocol,    // tcp, udp, icmp, all
    mac,         // xx:xx:xx:xx:xx:xx
};

// The checked text of the value; nullopt when it is empty or not of its form. A refused value that
// is not empty is named on the console in printable characters.
std::optional<std::string> checked(form kind, std::string_view what, std::string_view text);

// The fields of a record "a:b[:c]" as the add wrote it, split at the first ':'s (the last field takes
// the rest) and each checked by its form; nullopt when the record is empty, has fewer fields, or a
// field is empty or fails its check, so that nothing is deleted with it.
std::optional<std::vector<std::string>> checked_fields(std::string_view what, std::string_view record,
                                                       std::initializer_list<form> kinds);

// Whether host lies in the subnet of address/netmask (all three dotted quads).
bool same_subnet(std::string_view host, std::string_view address, std::string_view netmask);

}  // namespace fw
