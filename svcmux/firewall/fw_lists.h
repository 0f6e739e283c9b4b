// The user lists behind the service, port-forward and trigger rules, parsed once per stored value
// (the process sees the lists as they were at its first use, unless the value changes under it).
// Every field is checked against its form while parsing: a record with a field that fails is left
// out, so nothing of it reaches a rule line, a shell command or an entry text of the NAPT table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/quote.h"

// A service definition of fw_services (the user's) or fw_services_def (the factory's).
struct fw_service {
    std::string name;  // letters, digits, blank and . _ + / - only: it is pasted between double quotes
    int proto;         // -1 unknown, 0 any, 1 TCP, 2 UDP, 3 both
    int port_lo;
    int port_hi;
};

enum { FW_ADDR_SINGLE = 1, FW_ADDR_RANGE = 2, FW_ADDR_SUBNET = 3 };

// An inbound (kind 0, fw_in_rules) or outbound (kind 1, fw_out_rules) service rule.
struct fw_rule_entry {
    const fw_service* service;  // nullptr when no service has the name
    int seq;                    // 1-based position in the list
    int enable;
    int block_mode;  // fw_service_block, the same for every entry
    int lan_kind;
    int remote_kind;
    int log_mode;  // 0..3
    std::string lan_addr;
    std::string remote_addr;
};

const std::vector<fw_rule_entry>& fw_rule_parser(int kind);
// The first service of the name, the user's before the factory's.
const fw_service* fw_service_find(std::string_view name);

namespace fw {

// A record of port_forward_rules. A single stored port p is the range p-p.
struct forward_record {
    int enable;
    std::string protocol;  // "TCP", "UDP", or a word holding '/' for both
    port_bounds external;
    port_bounds internal;
    std::string host;
};
const std::vector<forward_record>& port_forwards();

// A record of port_trigger_rules.
struct trigger_record {
    int enable;
    std::string host;  // "any" or a dotted address
    std::string protocol;
    port_bounds port;  // the trigger port: a range counts by its first port
    std::string open_protocol;
    port_bounds open_ports;
};
const std::vector<trigger_record>& port_triggers();

// A protocol word of the lists: 1..7 letters, or words joined by '/'.
std::optional<std::string> protocol_word(std::string_view what, std::string_view text);
// "lo-hi" of a range.
std::string range_text(port_bounds range);

}  // namespace fw
