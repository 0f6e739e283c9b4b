// agentupd: keeps the analytics engine (/tmp/RWFS/VQR/VQR_sys_monitor) current and running. At
// the policy's interval it fetches policy.json and stores a newer policy's settings, fetches
// fileinfo.txt and, when the server's engine is newer, replaces the engine. Started by "rc VQR
// start"; never exits on its own once running.
//
// Code the router runs as root is installed only on the word of verified HTTPS: the package is
// decrypted only when it and the fileinfo.txt whose md5 it matches both came whole over HTTPS,
// every redirect included, with the servers' certificates verified. What came over FTP, or over
// plain HTTP while the debug marker /tmp/debug_VQR exists, installs nothing.
#pragma once

namespace agentupd {

struct state {
    int run_time = 0;          // seconds since the start-up wait ended
    int interval_minutes = 0;  // the policy's VQR_updaterInternal
};

// Minutes between cycles when VQR_updaterInternal and its factory default are both unusable.
inline constexpr int kFallbackIntervalMinutes = 1440;

// Makes the download and engine folders and the curl link; false when the read-write flash area is
// missing. Reads the interval and installs the SIGUSR1 handler.
bool start_up(state& s);
// Waits, a minute at a time, until set-up is finished and the WAN is up; then a minute more.
void wait_until_ready();
// One minute: a cycle when run_time is a multiple of the interval (or SIGUSR1 came), then the sleep.
void tick(state& s);
// Policy, engine update, watchdog and clean-up.
void run_cycle(state& s);

// The SIGUSR1 handler's work, done at the next tick.
void reset_run_time(int signal);

}  // namespace agentupd

// The cycle's steps: 0 on success, -1 on failure.
int VQR_download_policy();
int VQR_update_policy(agentupd::state& s);
int VQR_download_fileinfo();
int VQR_download_binary();
