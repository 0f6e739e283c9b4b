// The web-server watchdog: restarts mini_httpd when it has been missing for five checks in a row.
#pragma once

namespace webwatch {

inline constexpr unsigned kCheckSeconds = 60;
inline constexpr int kMissesBeforeRestart = 5;

// One check: reads the process list and, from the fifth miss in a row, restarts the web server.
// `misses` is the count of checks in a row without it.
void check(int& misses);

// The daemon: checks every minute for ever.
[[noreturn]] void watch();

}  // namespace webwatch
