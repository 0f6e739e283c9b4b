// The multicast listener discovery daemon of the WAN device, run while the LAN side is up.
#pragma once

#include "svcmux/ipv6/ip6_config.h"

// Kills a running daemon, then starts one on `wan_l2_ifname` (also over PPPoE); 0.
int start_mld(const ip6_config& config);
int stop_mld();
