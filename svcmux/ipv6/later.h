// The IPv6 services this build does not have yet: the bridge, PPPoE and automatic WAN modes. Each
// says "not built" on the console and does nothing.
#pragma once

#include "svcmux/ipv6/ip6_config.h"

int start_br6(const ip6_config& config);
int stop_br6();
int start_ppp6(const ip6_config& config);
int stop_ppp6();
int start_ipv6pppup();
// The detection process's id, or 0 when none was started.
int start_auto6(const ip6_config& config);
int stop_auto6();
