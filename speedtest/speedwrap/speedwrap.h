// The speed-test wrapper: starts the outside speed-test command and follows its log, turning the
// log's phases (ping, upload, download) into the result keys, first as running values, then as
// each phase's average. Two builds differ only in their files, keys and console name.
#pragma once

#include <string_view>

#include "speedtest/speed_result_keys.h"

struct speedwrap_build {
    const char* name;  // the console lines' source name
    const char* config_file;
    const char* result_file;
    speed_result_keys keys;
};

inline constexpr speedwrap_build kSpeedwrap{"speedwrap", "/tmp/speedtest_config", "/tmp/speedtest_result",
                                            kSpeedResultKeys};
inline constexpr speedwrap_build kAgentSpeedwrap{"agentspeedwrap", "/tmp/VQR_speedtest_config",
                                                 "/tmp/VQR_speedtest_result", kAgentSpeedResultKeys};

struct speedwrap_state {
    int ping_process = 1;
    int upload_process = 0;
    int download_process = 0;
    int need_get_avg = 0;
    int test_finish = 0;
    long g_curr_offset = 0;  // the log up to here has been examined, line by whole line
};

// One pass over the log's new complete lines, upload measured first / download first: 0, -1 without
// a path, -2 when the log does not open. Finishes the test when the command is gone.
int c_tail(const speedwrap_build& build, speedwrap_state& state, const char* path, bool qos);
int c_tail_downloadfirst(const speedwrap_build& build, speedwrap_state& state, const char* path, bool qos);

// Whether the service's configuration document asks for the upload first (the default).
bool upload_first_from(const speedwrap_build& build, std::string_view document);

// The whole run: arguments, the configuration fetch, the command and the follower loop; always 0.
int speedwrap_main(const speedwrap_build& build, int argc, char* argv[]);
