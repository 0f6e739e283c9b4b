#include "platform/testing/device.h"

#include <gtest/gtest.h>

#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace platform::testing {

device::device(std::initializer_list<key_value> config) {
    put("/etc/default", "");
    nvram_load();  // no flash copy: the working copy starts from the (empty) defaults
    for (const auto& [key, value] : config) set_cfg(key, value);
}

std::string device::cfg(std::string_view key) const {
    return store::cfg(key);
}

bool device::has_cfg(std::string_view key) const {
    return store::cfg_get(key).has_value();
}

void device::set_cfg(std::string_view key, std::string_view value) const {
    EXPECT_EQ(store::cfg_set(key, value), 0) << "configuration key " << key;
}

std::string device::rt(std::string_view section, std::string_view name, int index) const {
    return store::rt(section, name, index);
}

bool device::has_rt(std::string_view section, std::string_view name, int index) const {
    return store::taken(nv_get(std::string(section).c_str(), std::string(name).c_str(), index)).has_value();
}

void device::set_rt(std::string_view section, std::string_view name, int index,
                    std::string_view value) const {
    EXPECT_EQ(store::rt_set(section, name, index, value), 0)
        << "runtime key " << section << " " << name << index;
}

bool device::exists(const std::string& device_path) const {
    return sys::exists(device_path);
}

}  // namespace platform::testing
