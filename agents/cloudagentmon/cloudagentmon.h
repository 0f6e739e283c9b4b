// The cloud-agent starter: once the clock is set it starts the cloud agent and, on a router
// registered with the cloud-storage service, enables that service and waits for its tunnel before
// restarting Samba.
#pragma once

#include <ctime>
#include <string_view>

namespace cloudagentmon {

// 1999-12-25 00:00:01 UTC: a clock below it has not been set since boot.
inline constexpr time_t kClockSet = 946080001;
inline constexpr unsigned kClockLookSeconds = 10;
inline constexpr int kTunnelTries = 60;
inline constexpr unsigned kTunnelLookSeconds = 10;
inline constexpr const char* kTunnel = "Pondrils";

// The whole start; with the single argument "checkpondrilup" only the tunnel wait. 0.
int run(int argc, char* argv[]);

}  // namespace cloudagentmon

// Whether the interface is set up.
bool if_is_up(std::string_view name);
// Waits up to ten minutes for the tunnel, then restarts Samba whatever came of it.
void wait_pondril_up_and_restartsmb();
