// The IPv6 services this build does not have yet: the bridge, PPPoE and automatic WAN modes, the DNS
// proxy, MLD and NAT-PT. Each says "not built" on the console and does nothing.
#pragma once

#include "svcmux/ipv6/ip6_config.h"

int start_totd(const ip6_config& config);
int stop_totd();
int start_mld(const ip6_config& config);
int stop_mld();
int start_naptd();
int stop_naptd();
int start_br6(const ip6_config& config);
int stop_br6();
int start_ppp6(const ip6_config& config);
int stop_ppp6();
int start_ipv6pppup();
// The detection process's id, or 0 when none was started.
int start_auto6(const ip6_config& config);
int stop_auto6();
