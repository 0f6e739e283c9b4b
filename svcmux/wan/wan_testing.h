// For the WAN module's tests: rc_wan run with its arguments, as the dispatcher would.
#pragma once

#include <vector>

#include "svcmux/applets.h"

namespace wan::testing {

inline int rc_wan(std::vector<const char*> args) {
    std::vector<char*> argv = {const_cast<char*>("rc_wan")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    return wan_main(static_cast<int>(argv.size() - 1), argv.data());
}

}  // namespace wan::testing
