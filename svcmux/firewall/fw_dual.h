// Dual access (Russian PPTP, PPPoE and supported L2TP WANs): the provider's own network is reached
// through an interface of its own, which the NAT, forward and trigger families serve besides the WAN.
#pragma once

#include <optional>
#include <string>

namespace fw {

bool dual_access();
// The intranet interface, checked: wan_l2_ifname when the intranet VLAN is hidden, else
// intranet_ifname; nullopt when it is missing or refused.
std::optional<std::string> intranet_ifname();
// The interface in the dual-access case only.
std::optional<std::string> dual_intranet_ifname();

}  // namespace fw
