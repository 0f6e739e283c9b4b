// Two IPv6 WAN modes without an address of their own: the automatic detection of the ISP's IPv6
// service, which starts the mode it finds from a process of its own, and the IPv6 bridge, which
// passes IPv6 frames between the WAN, the LAN ports and the enabled Wi-Fi interfaces.
#pragma once

#include <string>

#include "svcmux/ipv6/ip6_config.h"

// Caller: the detection process's id, or 0 when none was started (an IPv4 WAN type that rules
// detection out, or a failed fork). The detection process itself returns too, with the loop's
// result (0, or -1 when the fresh 6rd record fails to parse), and finishes the caller's steps.
int start_auto6(const ip6_config& config);
int stop_auto6();
int start_br6(const ip6_config& config);
int stop_br6();

namespace auto6 {
// The detection process's loop over the tool's verdicts, with the IPv4 WAN type the tool is run for.
int detect(const ip6_config& config, const std::string& v4_type);
}  // namespace auto6
