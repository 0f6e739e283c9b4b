// The boot's firmware check: once some WAN is up, shortly after boot, runs the ordinary check.
#pragma once

namespace fwcheckkick {

inline constexpr unsigned kBootSettleSeconds = 100;
inline constexpr int kRounds = 21;

// One round: runs the check when WAN 1, 2 or 3 is up; whether it ran.
bool kick_if_wan_up();
// The whole run: the wait after boot, then up to 21 rounds a second apart. 0.
int run();

}  // namespace fwcheckkick
