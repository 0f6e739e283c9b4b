// Test helpers of the WAN module: a scratch device root with empty stores, the whole console output
// of an action, and interface addresses answered from a table.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/store/nvram.h"
#include "svcmux/wan/wan_l3.h"

namespace wan_testing {

// A device root whose configuration working copy was loaded from empty factory defaults, as after a
// factory restore: the stores of a test start empty and writable.
class ScratchDevice : public sys::testing::ScopedRoot {
  public:
    ScratchDevice() {
        put("/etc/default", "");
        nvram_load();
    }
};

// The console is reopened for writing (truncating) with every function-tagged message, so a plain
// file keeps only the last one. A pipe behind /dev/console keeps them all, in order.
class ConsoleCapture {
  public:
    ConsoleCapture() {
        if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
        ::fcntl(fds_[1], F_SETPIPE_SZ, 1 << 20);
        sys::mkdir_p("/dev");
        sys::unlink("/dev/console");
        sys::symlink("/proc/self/fd/" + std::to_string(fds_[1]), "/dev/console");
    }
    ~ConsoleCapture() {
        sys::unlink("/dev/console");
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Everything written since the last call.
    std::string take() {
        char buf[4096];
        ssize_t got;
        while ((got = ::read(fds_[0], buf, sizeof buf)) > 0) text_.append(buf, static_cast<size_t>(got));
        return std::exchange(text_, std::string());
    }

  private:
    int fds_[2] = {-1, -1};
    std::string text_;
};

// Interface addresses for the handlers: name -> {address, netmask}; an empty text means none.
class FakeInterfaces {
  public:
    FakeInterfaces() : previous_(set_wan_if_query({address, netmask})) { table().clear(); }
    ~FakeInterfaces() {
        set_wan_if_query(previous_);
        table().clear();
    }
    FakeInterfaces(const FakeInterfaces&) = delete;
    FakeInterfaces& operator=(const FakeInterfaces&) = delete;

    void set(const std::string& ifname, std::string address, std::string mask) {
        table()[ifname] = {std::move(address), std::move(mask)};
    }

  private:
    static std::map<std::string, std::pair<std::string, std::string>>& table() {
        static std::map<std::string, std::pair<std::string, std::string>> interfaces;
        return interfaces;
    }
    static std::optional<std::string> lookup(std::string_view ifname, bool want_mask) {
        auto it = table().find(std::string(ifname));
        if (it == table().end()) return std::nullopt;
        const std::string& value = want_mask ? it->second.second : it->second.first;
        if (value.empty()) return std::nullopt;
        return value;
    }
    static std::optional<std::string> address(std::string_view ifname) { return lookup(ifname, false); }
    static std::optional<std::string> netmask(std::string_view ifname) { return lookup(ifname, true); }

    wan_if_query previous_;
};

// A test name from the `what` of a table row.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

}  // namespace wan_testing
