// The access logging daemons' start: both are started the same way, and waited for (each puts
// itself in the background).
#pragma once

namespace access_daemon {

// Kills the daemon by name, gives it a second to go, then runs the program and waits for it.
void restart(const char* killall_command, const char* program);

}  // namespace access_daemon
