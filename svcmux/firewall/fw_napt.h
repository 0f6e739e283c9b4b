// The NAPT module's port-map and trigger entries of each LAN group, kept in step with the group's LAN
// subnet, WAN address and intranet address. What the entries were built from is remembered per group
// in the runtime section "firewall" (cnapt_lanip_, cnapt_lanmask_, cnapt_wanip_,
// cnapt_intranet_wanip_); an empty snapshot makes the next apply add every entry. Every change of the
// table and of the snapshot happens under /var/lock/cnapt_lock.
#pragma once

#include <string>
#include <string_view>

#include "svcmux/firewall/fw_lists.h"
#include "svcmux/wan/wan_record.h"

// The entry texts every writer of the table uses (the library's form, see platform/napt/napt.h).
std::string cpm_rule(std::string_view kind, int enable, std::string_view protocol, std::string_view inner,
                     port_bounds inner_ports, std::string_view outer, port_bounds outer_ports);
std::string cpt_rule(int enable, std::string_view protocol, std::string_view host, port_bounds ports,
                     std::string_view open_protocol, port_bounds open_ports, int timeout);

void cnapt_conf_apply(int g);
// For the WAN's group, on its events up and down.
void cnapt_conf_wan(const wanParams& wpar);
void cnapt_conf_group(int g);
// Every local-service, port-forward and trigger entry removed, and every group's snapshot emptied.
void cnapt_flush_all();
// Action "cnapt": "flush" runs cnapt_flush_all; any other word does nothing. 0.
int fw_cmd_cnapt(int count, char* words[]);
