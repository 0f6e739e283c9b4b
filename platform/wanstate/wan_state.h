// Whether the WANs are up, from the runtime store, and the wake-up of a dial-on-demand PPP link:
// below the controller's firmware check and the update agents, which both ask.
#pragma once

#include <string_view>

// 1 for the PPP modes "pppoe", "pptpc" and "pppoa", else 0.
int is_ppp_mode(std::string_view wan_mode);
// 1 while the default WAN is up (its runtime "wan" `uptime_` is above 0), else 0, also when there
// is no default WAN.
int wan_connected();
// Wakes a dial-on-demand PPP link: signals pppd_1 and gives it 8 s.
void trigger_wan_idle();
// trigger_wan_idle while the default WAN is down on a PPP connection.
void wake_dial_on_demand();

namespace check_fw {
// Whether WAN 1, 2 or 3 is up (its runtime `uptime_` above 0).
bool any_wan_up();
}  // namespace check_fw
