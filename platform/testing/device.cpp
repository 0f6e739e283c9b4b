/*
 * Sets up a scratch device whose configuration store is loaded and ready, then reads and writes it
 * through the library's own store functions, so tests and the code under test share one state. The
 * constructor must lay down the defaults before loading, and load before setting keys. Refused
 * writes are reported as test failures but do not stop the test.
 */
#include "platform/testing/device.h"

#include <gtest/gtest.h>

#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace platform::testing {

device::device(std::initializer_list<key_value> config) {
    // The device's processes are those a test puts under /kernel/proc: none by default. The build
    // machine's own (a lab's udhcpc_1 or dnrd_1 running beside the tests) are not the device's.
    sys::mkdir_p("/kernel/proc");
    sys::set_kernel_root(sys::path("/kernel"));
    put("/etc/default", "");
    nvram_load();  // no flash copy: the working copy starts from the (empty) defaults
    for (const auto& [key, value] : config) set_cfg(key, value);
}

std::string device::cfg(std::string_view key) const {
    return store::cfg(key);
}

bool device::has_cfg(std::string_view key) const {
    // Tells a missing key from one set to "", which the text alone may not show.
    return store::cfg_get(key).has_value();
}

void device::set_cfg(std::string_view key, std::string_view value) const {
    EXPECT_EQ(store::cfg_set(key, value), 0) << "configuration key " << key;
}

std::string device::rt(std::string_view section, std::string_view name, int index) const {
    return store::rt(section, name, index);
}

bool device::has_rt(std::string_view section, std::string_view name, int index) const {
    // nv_get takes C strings and a view need not end in a null byte, hence the copies, which live
    // until the call is done.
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

std::vector<std::string> device::file_lines(const std::string& device_path) const {
    std::vector<std::string> lines;
    const std::string text = file(device_path);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // A last line without a newline still counts: "a\nb" gives a and b. "a\n" gives only a,
        // because the next start equals the size and ends the loop.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

int run_applet(int (*handler)(int, char*[]), const char* name, const std::vector<const char*>& words) {
    // The const_cast only fits the handler's signature; a handler must not write into these words,
    // which may be string literals.
    std::vector<char*> argv = {const_cast<char*>(name)};
    for (const char* word : words) argv.push_back(const_cast<char*>(word));
    argv.push_back(nullptr);
    // argc leaves out the closing null pointer: two words make four elements and an argc of 3.
    return handler(static_cast<int>(argv.size() - 1), argv.data());
}

}  // namespace platform::testing
