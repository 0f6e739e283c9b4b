// For the WAN module's tests: rc_wan run with its arguments, as the dispatcher would, and the device
// with the WAN's configuration.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/testing/device.h"
#include "svcmux/applets.h"
#include "svcmux/wan/wan_record.h"

namespace wan::testing {

inline int rc_wan(std::vector<const char*> args) {
    std::vector<char*> argv = {const_cast<char*>("rc_wan")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    return wan_main(static_cast<int>(argv.size() - 1), argv.data());
}

using settings = std::vector<std::pair<std::string, std::string>>;

// The device with the configuration set in one call and WAN 1's record read back from it.
class wan_device : public platform::testing::device {
  public:
    void configure(const settings& values) const {
        for (const auto& [key, value] : values) set_cfg(key, value);
    }

    static wanParams configured_record() {
        wanParams wpar;
        wpar.idWan = 1;
        EXPECT_EQ(read_wanParams(wpar, 0), 0);
        return wpar;
    }
};

}  // namespace wan::testing
