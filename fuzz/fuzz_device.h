// What the targets that read files through the seam share: a scratch root with a loaded
// configuration store, a test clock (the code's pauses cost nothing) and a quiet standard output
// (the progress lines would cost more than most inputs).
#pragma once

#include <cstdio>
#include <cstdlib>

#include "common/sys/testing.h"
#include "platform/store/nvram.h"

namespace fuzz {

inline void quiet_stdout() {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

struct store_device {
    store_device() {
        root.put("/etc/default", "");
        nvram_load();
        quiet_stdout();
    }
    sys::testing::scoped_root root;
    sys::testing::test_clock clock;
};

}  // namespace fuzz
