// For the IPv6 module's tests: the device with the LAN's link-local address, rc_ipv6 run as the
// dispatcher would, and the golden files' common values.
#pragma once

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

namespace ipv6::testing {

inline constexpr const char* kLanLinkLocal = "fe80000000000000021122fffe334456 05 40 20 80   group1\n";

inline int rc_ipv6(const std::vector<const char*>& words) {
    return platform::testing::run_applet(ipv6_main, "rc_ipv6", words);
}

// The golden file of the module's testdata folder.
inline std::vector<std::string> golden(const std::string& name,
                                       const sys::testing::golden_values& values = {}) {
    return sys::testing::golden_lines("svcmux/ipv6/testdata/" + name, values);
}

}  // namespace ipv6::testing
