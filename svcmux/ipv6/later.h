// The IPv6 services this build does not have yet: the tunnel, bridge, static, PPPoE and automatic WAN
// modes, the DNS proxy, MLD and NAT-PT. Each says "not built" on the console and does nothing.
#pragma once

#include "svcmux/ipv6/ip6_config.h"

int start_totd(const ip6_config& config);
int stop_totd();
int start_mld(const ip6_config& config);
int stop_mld();
int start_naptd();
int stop_naptd();
int start_6to4(const ip6_config& config);
int stop_6to4();
int start_6to4_rc();
int stop_6to4_rc();
int start_6rd(const ip6_config& config);
int stop_6rd();
int start_static6(const ip6_config& config);
int stop_static6();
