#include <cstdio>
#include <vector>

#include "libwlhelp/wlhelp.h"
#include "svcmux/applets.h"

namespace wlan {
namespace {

constexpr int kSlots = 253;
constexpr int kSlotSize = 18;  // a MAC text of 17 characters and its terminator

}  // namespace
}  // namespace wlan

// The MACs of the stations associated with either radio, one a line.
int list_main(int, char*[]) {
    std::vector<char> slots(wlan::kSlots * wlan::kSlotSize, 0);
    get_all_assoc_mac(slots.data(), wlan::kSlotSize);
    for (int i = 0; i < wlan::kSlots && slots[i * wlan::kSlotSize] != 0; ++i)
        std::printf("%.17s\n", &slots[i * wlan::kSlotSize]);
    std::fflush(stdout);
    return 0;
}
