// The IPv6 services this build does not have yet: the tunnel, bridge, static, PPPoE and automatic WAN
// modes. Each says "not built" on the console and does nothing.
#pragma once

#include "svcmux/ipv6/ip6_config.h"

int start_6to4(const ip6_config& config);
int stop_6to4();
int start_6to4_rc();
int stop_6to4_rc();
int start_6rd(const ip6_config& config);
int stop_6rd();
int start_br6(const ip6_config& config);
int stop_br6();
int start_static6(const ip6_config& config);
int stop_static6();
int start_ppp6(const ip6_config& config);
int stop_ppp6();
int start_ipv6pppup();
// The detection process's id, or 0 when none was started.
int start_auto6(const ip6_config& config);
int stop_auto6();
