// The parts of running a task that the tests look at on their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fetchq {

// The BitTorrent client's speed settings.
struct speeds {
    int down = 0;
    int up = 0;
    bool no_limit = false;  // bt_no_limit begins with "1"
};

// The client's speed options: as set or unlimited (-D, -U) without a limit, else capped at 500 and 100.
std::vector<std::string> speed_options(const speeds& s);
// CheckPath.
int check_path(std::string_view base, std::string_view path);

}  // namespace fetchq
