// The rule families of the user lists: outbound service rules (OUTBOUND_FILTER_<g>, record
// fw_outbound_), port forwarding (PORT_FORWARD in nat and filter, rebuilt whole at every WAN up, no
// record) and port triggering (PT_IN_<g>, PT_<g> and the PT_NAT hook, record pt_: the WAN interface).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "svcmux/firewall/fw_family.h"
#include "svcmux/firewall/fw_lists.h"
#include "svcmux/firewall/fw_script.h"
#include "svcmux/wan/wan_record.h"

void fw_inbound_wan(const wanParams& wpar);
void fw_inbound_group(int g);
void fw_outbound_group(int g);
void fw_pt_wan(const wanParams& wpar);
void fw_pt_group(int g);

// Actions "inbound", "outbound" and "pt": the family's group driver for every group. 0.
int fw_cmd_inbound(int count, char* words[]);
int fw_cmd_outbound(int count, char* words[]);
int fw_cmd_pt(int count, char* words[]);

namespace fw {

// The lines of one outbound entry of group g (the entry's service known, block mode 0..3).
rules outbound_rules(int g, const fw_rule_entry& entry);
// The nat and filter lines of one forward on interface ifname of address wan_ip.
rules forward_rules(const std::string& ifname, const std::string& wan_ip, const forward_record& r);

// What a WAN's forwards are built from, read whole before anything is written.
struct forward_settings {
    std::vector<wan_link> links;           // the WAN, then in the dual-access case the intranet
    std::optional<std::string> lan_if;     // none: no log line
    std::vector<forward_record> forwards;  // the enabled records, in list order
};
// PORT_FORWARD of nat and filter flushed, then every link's log line and forwards.
rules forward_chain(const forward_settings& s);
// The firewall-block notices of the forwards: every link's, in order.
std::vector<std::string> forward_notices(const forward_settings& s);

}  // namespace fw
