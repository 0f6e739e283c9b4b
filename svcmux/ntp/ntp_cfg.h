// The NTP client and its up hook: once the clock is set, the hook mends the DDNS bookkeeping that was
// written while it was wrong, forces an overdue DDNS update and restarts the scheduler.
#pragma once

// Starts the client with the zone or the user's server; /tmp/ntp_start marks a start while a WAN
// is up. Always 0.
int start_ntp();
int stop_ntp();
int ntp_up();
