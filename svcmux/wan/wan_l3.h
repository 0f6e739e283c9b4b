// Layer 3 of a WAN coming up, going down, armed on demand, and its intranet side: runtime keys, the
// policy table of the WAN's LAN group (group + 100), the main default route, /etc/resolv.conf and
// /tmp/wan_uptime of the default WAN, and the notifications of the other applets in their fixed order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "svcmux/wan/wan_record.h"

int wan_up(wanParams& wpar);
int wan_down(wanParams& wpar);
int wan_demand_up(wanParams& wpar);
int wan_intranet_up(wanParams& wpar);

// Writes /etc/resolv.conf inside the context of LAN group g. -1 when g <= 0 or the context cannot be entered.
int write_group_resolv_conf(int g, const char* const servers[3]);
// Empties the DNS, gateway, lease and DHCP server keys of WAN n.
void wan_clear_lease_info(int n);
