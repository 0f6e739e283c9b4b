// The static IPv6 WAN: fixed WAN and LAN addresses and a fixed gateway from the configuration.
#pragma once

#include "svcmux/ipv6/ip6_config.h"

// 0; -1 with nothing run when an address, length, gateway or fixed DNS server is not of its form.
int start_static6(const ip6_config& config);
int stop_static6();
