// The classification rules of the priority module: the 16-byte rule records, their netlink framing and
// the stored rule list they come from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qos {

using nl_rule = std::array<uint8_t, 16>;  // qos_nl_rule

enum rule_kind : uint8_t { kind_port = 1, kind_mac = 2, kind_proto_ports = 5, kind_reset = 6 };
enum : uint16_t { msg_rule = 17, msg_hello = 19 };

nl_rule port_rule(int lan_port, int priority);
nl_rule mac_rule(const std::array<uint8_t, 6>& mac, int priority);
nl_rule proto_ports_rule(uint8_t protocol, uint16_t first, uint16_t last, int priority);
nl_rule reset_rule();

// The netlink messages: hello (header only) and a rule (header and record; the header's length field
// says 16, the payload's size).
std::vector<uint8_t> hello_message(uint32_t sender);
std::vector<uint8_t> rule_message(const nl_rule& rule, uint32_t sender);

// What one record of apply_qos_rules (fields type, name, target, ports, priority) asks for.
struct rule_list_entry {
    std::vector<nl_rule> rules;
    std::optional<int> icmp_priority;  // set by a record whose TCP and UDP lists both read 0
};
// nullopt, with a console line, when its MAC, LAN port or ports do not parse: such a record sends
// nothing.
std::optional<rule_list_entry> read_rule_record(std::string_view record);

}  // namespace qos
