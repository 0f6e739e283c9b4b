// One device for a unit test: a scratch root whose configuration store was loaded (from empty factory
// defaults, then the keys given), a recording runner, a test clock, fake interfaces and the whole
// console output, with readers of the stores and the files. A module's testing header
// (<module>_testing.h) keeps only the module's own fakes.
//
//     platform::testing::device dev{{"wan_mode", "dhcpc"}, {"default_wan", "1"}};
//     dev.interfaces.set_ipv4("eth3", "10.0.0.2", "255.255.255.0");
//     wan_up(wpar);
//     EXPECT_THAT(dev.runner.commands, ElementsAreArray(kUpWan1));
//     EXPECT_EQ(dev.rt("wan", "gw_", 1), "10.0.0.1");
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/sys/testing.h"

namespace platform::testing {

using key_value = std::pair<std::string_view, std::string_view>;

class device {
  public:
    explicit device(std::initializer_list<key_value> config = {});
    device(const device&) = delete;
    device& operator=(const device&) = delete;

    // Declared in this order: the root exists before anything writes under it.
    sys::testing::scoped_root root;
    sys::testing::recording_runner runner;
    sys::testing::test_clock clock;
    sys::testing::fake_interfaces interfaces;
    sys::testing::console_capture console;

    // Configuration and runtime stores; writes fail the test when the store refuses them.
    std::string cfg(std::string_view key) const;
    bool has_cfg(std::string_view key) const;
    void set_cfg(std::string_view key, std::string_view value) const;
    std::string rt(std::string_view section, std::string_view name, int index) const;
    bool has_rt(std::string_view section, std::string_view name, int index) const;
    void set_rt(std::string_view section, std::string_view name, int index, std::string_view value) const;

    // Files under the root: written with their folders, read back ("" when missing).
    void put(const std::string& device_path, const std::string& data) const { root.put(device_path, data); }
    std::string file(const std::string& device_path) const { return root.get(device_path); }
    // The file's lines without their line ends (none for a missing or empty file).
    std::vector<std::string> file_lines(const std::string& device_path) const;
    bool exists(const std::string& device_path) const;
};

// One row of a switch's table: a stored value and whether the reader under test takes it as on. The
// store has one reader per rule (platform/store/store.h); a table gives the values those rules read
// differently ("10", " 1", "2", "t", "f", ""), so that a site that reads its switch by another rule
// fails it.
struct flag_case {
    const char* what;
    const char* value;
    bool on;
};

// Runs an applet's handler as the dispatcher would: argv[0] the applet's name, then the words.
int run_applet(int (*handler)(int, char*[]), const char* name, const std::vector<const char*>& words);

}  // namespace platform::testing
