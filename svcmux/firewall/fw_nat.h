// The WAN NAT families: hairpin, CNAPT, cone UDP, the CNAPT DMZ, the NAT session limit, the race
// guard, firewall-disabled, DMZ, DNS relay, ping reply, masquerading and the no-NAT exemption. Each
// keeps undo records in the runtime section "firewall"; its delete writes the "-D" twins of what the
// record says was added, its add writes the "-A" lines with the values of now and records them.
#pragma once

#include "svcmux/wan/wan_record.h"

// Drivers, called by the WAN and group appliers in their fixed order. The per-WAN ones take a record
// filled by fw_fillWanParam.
void fw_cnapt_wan(const wanParams& wpar);
void fw_cnapt_group(int g);
void fw_post_nat(const wanParams& wpar);
void fw_post_nonat_wan(const wanParams& wpar);
void fw_post_nonat_group(int g);
void fw_disabled_wan(const wanParams& wpar);
void fw_disabled_group(int g);
void fw_dns_relay_wan(const wanParams& wpar);
void fw_dns_relay_group(int g);
void fw_response_ping(const wanParams& wpar);
void fw_dmz_wan(const wanParams& wpar);
void fw_dmz_group(int g);
