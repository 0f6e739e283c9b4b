// The LAN applet as its callers run it, for the LAN unit tests: "rc_lan <args>".
#pragma once

#include <vector>

#include "svcmux/applets.h"

namespace lan::testing {

inline int rc_lan(std::vector<const char*> args) {
    std::vector<char*> argv = {const_cast<char*>("rc_lan")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    return lan_main(static_cast<int>(argv.size() - 1), argv.data());
}

}  // namespace lan::testing
