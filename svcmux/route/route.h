// Static routes. The lists `rt_static_route` (gateway on a LAN) and `rt_wan_static_route` (gateway on
// a WAN) hold records of seven fields: name, destination, netmask, gateway, metric, private, active.
// Routes marked private are listed in /tmp/sroute ("target group gateway" per line), which the RIP
// configuration reads to keep them out of its advertisements.
#pragma once

#include <string_view>

// 0, or -1 when a list cannot be applied.
int start_static_route();
int stop_static_route();
// The LAN group 1..N whose LAN subnet (whose WAN interface's subnet) holds ip, else 0.
int get_idGroup_from_IP(std::string_view ip);
int get_idGroup_from_IP_WAN(std::string_view ip);
// The prefix length of a dotted mask; -1 for a text that is no address.
int rt_mask_convert(std::string_view mask);
// Writes ip AND mask as dotted decimal into buf (16 bytes); -1 when either is missing or not an address.
int rt_get_net(const char* ip, const char* mask, char* buf);

namespace route {

inline constexpr const char* kPrivateRoutes = "/tmp/sroute";

}  // namespace route
