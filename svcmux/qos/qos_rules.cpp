/*
 * Turns stored rule records into the 16-byte records of the priority module and frames them as
 * netlink messages. read_rule_record splits a record into fields and picks a reader by its type;
 * the reader checks the text and calls a rule builder, which fills in a zeroed record. Framing is
 * a separate step: rule_message wraps one finished rule together with the sender's id. A record
 * that does not parse gives nullopt and a console line, while one that asks for nothing gives an
 * empty entry.
 */
#include "svcmux/qos/qos_rules.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/byteorder.h"
#include "common/log.h"
#include "common/quote.h"
#include "platform/store/store.h"

namespace qos {
namespace {

constexpr size_t kHeaderSize = 16;
constexpr uint16_t kRequest = 1;
constexpr uint8_t kTcp = 6;
constexpr uint8_t kUdp = 17;

// The kind goes in byte 0 and the priority in byte 12; the builders fill in bytes from 4 on and
// leave the rest zero. The cast keeps the low 8 bits, so a priority of 256 would be sent as 0.
nl_rule record(rule_kind kind, int priority) {
    nl_rule r{};
    r[0] = kind;
    r[12] = static_cast<uint8_t>(priority);
    return r;
}

// Netlink headers are in the host's order (the board's is little-endian, as the record's ports are).
// The length field says 16 also for a rule message: the payload's size, as the module reads it.
std::vector<uint8_t> message(uint16_t type, uint32_t sender, size_t size) {
    std::vector<uint8_t> m(size, 0);
    const uint32_t length = kHeaderSize;
    const uint32_t sequence = 0;
    std::memcpy(m.data(), &length, 4);
    std::memcpy(m.data() + 4, &type, 2);
    std::memcpy(m.data() + 6, &kRequest, 2);
    std::memcpy(m.data() + 8, &sequence, 4);
    std::memcpy(m.data() + 12, &sender, 4);
    return m;
}

void refuse(std::string_view what, std::string_view value) {
    console_printf(true, "qos rule %s \"%s\" does not parse, rule left out\n", std::string(what).c_str(),
                   visible(value).c_str());
}

// A ports list "a,b-c,...": its ranges, none when its first number is not above 0, nullopt when an
// item of a list that counts does not parse.
std::optional<std::vector<port_bounds>> read_port_list(std::string_view list) {
    std::vector<port_bounds> ranges;
    // The leading number alone decides: "0,80" gives no ranges although 80 follows, while "80,abc"
    // goes on and fails at abc.
    if (store::to_int(list) <= 0) return ranges;
    while (true) {
        const size_t comma = list.find(',');
        std::optional<port_bounds> range = port_range_bounds(list.substr(0, comma));
        if (!range) return std::nullopt;
        ranges.push_back(*range);
        if (comma == std::string_view::npos) return ranges;
        list.remove_prefix(comma + 1);
    }
}

std::optional<rule_list_entry> read_ports(std::string_view ports, int priority) {
    const size_t plus = ports.find('+');
    const std::string_view tcp = ports.substr(0, plus);
    // Without a plus there is no UDP list at all, which differs from an empty one after a plus:
    // "80" is TCP only.
    const std::optional<std::string_view> udp =
        plus == std::string_view::npos ? std::nullopt : std::optional(ports.substr(plus + 1));
    rule_list_entry entry;
    // "0+0" is the ICMP form. "0" alone lacks the UDP list and "+0" lacks the TCP list, so neither
    // sets the priority.
    if (plus != 0 && udp && store::to_int(tcp) == 0 && store::to_int(*udp) == 0)
        entry.icmp_priority = priority;
    for (const auto& [list, protocol] : {std::pair{std::optional(tcp), kTcp}, std::pair{udp, kUdp}}) {
        if (!list || (protocol == kTcp && plus == 0)) continue;
        std::optional<std::vector<port_bounds>> ranges = read_port_list(*list);
        // One bad item drops the whole record, with the ranges already collected: "80+70000" does
        // not send TCP 80 either.
        if (!ranges) {
            refuse("ports", ports);
            return std::nullopt;
        }
        for (const port_bounds& r : *ranges)
            entry.rules.push_back(proto_ports_rule(protocol, static_cast<uint16_t>(r.lo),
                                                   static_cast<uint16_t>(r.hi), priority));
    }
    return entry;
}

std::optional<rule_list_entry> read_mac(std::string_view target, int priority) {
    std::optional<std::string> mac = check_mac(target);
    if (!mac) {
        refuse("MAC", target);
        return std::nullopt;
    }
    std::array<uint8_t, 6> bytes{};
    unsigned b[6];
    // The result of sscanf is not looked at, so this relies on check_mac having returned six hex
    // bytes with colons; otherwise b would be read unset. %x needs unsigned targets, hence the
    // narrowing copy below.
    std::sscanf(mac->c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(b[i]);
    return rule_list_entry{{mac_rule(bytes, priority)}, std::nullopt};
}

std::optional<rule_list_entry> read_lan_port(std::string_view target, int priority) {
    // The upper bound is what fits the single byte the port takes in the record.
    std::optional<long> port = check_int(target, 0, 255);
    if (!port) {
        refuse("LAN port", target);
        return std::nullopt;
    }
    return rule_list_entry{{port_rule(static_cast<int>(*port), priority)}, std::nullopt};
}

}  // namespace

// Ports 0 to 3 are sent in reverse order, 0 as 3, 1 as 2, 2 as 1 and 3 as 0; ports from 4 on keep
// their number.
nl_rule port_rule(int lan_port, int priority) {
    nl_rule r = record(kind_port, priority);
    r[4] = static_cast<uint8_t>(lan_port < 4 ? 3 - lan_port : lan_port);
    return r;
}

nl_rule mac_rule(const std::array<uint8_t, 6>& mac, int priority) {
    nl_rule r = record(kind_mac, priority);
    std::memcpy(&r[4], mac.data(), mac.size());
    return r;
}

// The range includes both ends, so a single port has first equal to last. Ports are little-endian
// at bytes 6 and 8: 1000 is 0x03e8 and is stored as e8 03.
nl_rule proto_ports_rule(uint8_t protocol, uint16_t first, uint16_t last, int priority) {
    nl_rule r = record(kind_proto_ports, priority);
    r[4] = protocol;
    put_le16(&r[6], first);
    put_le16(&r[8], last);
    return r;
}

nl_rule reset_rule() {
    nl_rule r = record(kind_reset, 0);
    put_le32(&r[4], 6);
    return r;
}

std::vector<uint8_t> hello_message(uint32_t sender) {
    return message(msg_hello, sender, kHeaderSize);
}

std::vector<uint8_t> rule_message(const nl_rule& rule, uint32_t sender) {
    std::vector<uint8_t> m = message(msg_rule, sender, kHeaderSize + rule.size());
    std::memcpy(m.data() + kHeaderSize, rule.data(), rule.size());
    return m;
}

std::optional<rule_list_entry> read_rule_record(std::string_view record) {
    const std::vector<std::string_view> f = store::config_list_fields(record);
    // A short record has fewer fields than are asked for; the missing ones read as empty instead
    // of past the end of the vector.
    auto field = [&f](size_t i) { return i < f.size() ? f[i] : std::string_view{}; };
    const std::string_view target = field(2);
    const int priority = store::to_int(field(4));
    switch (store::to_int(field(0))) {
        case 0:
        case 1:
            // Tested before the ports, so a record with target "L7_http" and ports "80" sends no
            // rule for port 80.
            if (target.substr(0, 2) == "L7") {
                std::puts("apply layer 7 rules.");
                return rule_list_entry{};
            }
            return read_ports(field(3), priority);
        case 2:
            return read_mac(target, priority);
        case 4:
            return read_lan_port(target, priority);
        // An unknown type is not an error: the entry is empty and nothing is printed, unlike the
        // nullopt of a record that fails to parse.
        default:
            return rule_list_entry{};
    }
}

}  // namespace qos
