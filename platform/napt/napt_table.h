// The NAPT table of the stand-in as values: its entries, the checks of their texts, the changes the
// library calls make, the /proc/cnapt_serv listing and the nat rules that give the entries their
// effect in the lab. Pure functions; napt.cpp keeps the table in its file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/quote.h"

namespace napt {

struct port_map {
    std::string kind;  // pf, ls, upnp
    long enable;
    std::string protocol;
    std::string inner;  // dotted address or "any"
    port_bounds inner_ports;
    std::string outer;
    port_bounds outer_ports;
};

struct trigger {
    long enable;
    std::string protocol;
    std::string host;  // dotted address or "any"
    port_bounds ports;
    std::string open_protocol;
    port_bounds open_ports;
    long timeout;
};

std::optional<port_map> parse_port_map(std::string_view text);
std::optional<trigger> parse_trigger(std::string_view text);

// The table: the texts of its entries as they were added, in the order they were added.
struct table {
    std::vector<std::string> port_maps;
    std::vector<std::string> triggers;
};

table parse_table(std::string_view file);
std::string format_table(const table& t);

// The changes; each false when the text is refused or there is nothing to change (t unchanged). An
// edit of an entry to its own text changes nothing and is true: the entry is there.
bool add_port_map(table& t, std::string_view text);
bool delete_port_map(table& t, std::string_view text);
bool edit_port_map(table& t, std::string_view new_text, std::string_view old_text);
bool flush_port_maps(table& t, std::string_view kind);
bool add_trigger(table& t, std::string_view text);
bool delete_trigger(table& t, std::string_view text);
bool flush_triggers(table& t);
bool flush_private(table& t, std::string_view lan_ipaddr, std::string_view lan_netmask);

// /proc/cnapt_serv: one line per port map, "cpm-<kind number>: enable=<e> priv=<inner>:<lo>-<hi>
// pub=<outer>:<lo>-<hi> protocol=<protocol>"; kind numbers ls 0, pf 1, upnp 2.
std::string service_listing(const table& t);

// The lab's effect of the enabled entries, as iptables-restore input for the nat table: the chain
// CNAPT_ENTRIES (port maps; the platform's CNAPT target jumps there for the WAN address) and the chain
// CPT_ENTRIES (the ports that triggers opened; the CPT target of PT_NAT jumps there). A trigger
// packet of a LAN host is recorded in the recent list cpt_<host>_<protocol>_<port> by the peer it was
// sent to; a trigger opens its ports to that peer for its timeout.
std::string nat_rules(const table& t);
// The recent list of the trigger of a host, protocol and first trigger port.
std::string trigger_list(std::string_view host, std::string_view protocol, int port);

}  // namespace napt
