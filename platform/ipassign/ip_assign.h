// Stand-in for the platform's closed address-conflict library (libip_assign_chk).
//
// Addresses and masks are 32-bit numbers in host byte order; an entry or a DNS slot of 0 is unused.
#pragma once

#include <cstdint>

struct wan_ip_entry {
    uint32_t addr;
    uint32_t mask;
};

inline constexpr int kWanIpEntries = 10;
inline constexpr int kWanDnsSlots = 10;  // the caller's 40-byte buffer

// Fills the slots with the DNS servers of the WAN status files (/tmp/w/info_1 to info_3, their "dns"
// lines, in order); the slots left over are 0.
void prepare_wan_dns_ips(uint32_t dns[kWanDnsSlots]);
// Prints both lists to the console.
void dump_wan_and_dns_ips(const wan_ip_entry wan[kWanIpEntries], const uint32_t dns[kWanDnsSlots]);
// Non-zero when the LAN subnet of group `g` overlaps a WAN subnet or holds one of the DNS servers.
int lan_wan_conflict(int g, uint32_t lan_ip, uint32_t lan_mask, const wan_ip_entry wan[kWanIpEntries],
                     const uint32_t dns[kWanDnsSlots]);
// Moves LAN group g to the first private subnet of its mask that is clear of every WAN subnet and DNS
// server: the group's `lan_ipaddr` and its pool (`dhcp_start_ip`, `dhcp_end_ip`) keep their host parts
// in the new subnet. The change is committed and marked by /tmp/lan_ip_auto_changed. Nothing changes
// when no subnet is free.
void lanip_auto_switch(int g, const wan_ip_entry wan[kWanIpEntries], const uint32_t dns[kWanDnsSlots]);
