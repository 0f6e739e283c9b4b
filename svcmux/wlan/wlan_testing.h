// What the Wi-Fi module's tests compare with.
#pragma once

#include <string>
#include <vector>

#include "common/sys/testing.h"

namespace wlan::testing {

// The lines of a file of svcmux/wlan/testdata, with its placeholders filled from the values.
inline std::vector<std::string> golden(const std::string& name,
                                       const sys::testing::golden_values& values = {}) {
    return sys::testing::golden_lines("svcmux/wlan/testdata/" + name, values);
}

}  // namespace wlan::testing
