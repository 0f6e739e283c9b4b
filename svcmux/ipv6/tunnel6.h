// The two tunnel WAN modes: 6rd (the ISP's 6rd prefix and border relay) and 6to4 (2002::/16 and a
// 6to4 relay), each a sit tunnel over the IPv4 WAN with an address of the derived prefix on the LAN.
#pragma once

#include "svcmux/ipv6/ip6_config.h"

// 0, or -1 before anything runs: no usable border relay, no WAN IPv4 address, no LAN hardware address.
int start_6rd(const ip6_config& config);
int stop_6rd();
// 0, or -1 before anything runs: a relay that is no IPv4 address, no WAN IPv4 address, no identifier.
int start_6to4(const ip6_config& config);
int stop_6to4();
// The 6to4 action: IPv6 restarted (stopped) while a tunnel mode is configured; always 0.
int start_6to4_rc();
int stop_6to4_rc();
