#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/wifi_sched/wifi_sched.h"

namespace wifi_sched {
namespace {

void usage() {
    std::puts("schedule [start|create]");
}

template <int (*first)(), int (*second)() = nullptr>
int both(int, char*[]) {
    int result = first();
    if (second != nullptr) result = second();
    return result;
}

constexpr action_row kActions[] = {
    {"start", both<start_wifi_sched>},
    {"stop", both<stop_wifi_sched>},
    {"restart", both<stop_wifi_sched, start_wifi_sched>},
    {"start5g", both<start_5g_wifi_sched>},
    {"stop5g", both<stop_5g_wifi_sched>},
    {"restart5g", both<stop_5g_wifi_sched, start_5g_wifi_sched>},
};

}  // namespace
}  // namespace wifi_sched

int wifi_sched_main(int argc, char* argv[]) {
    return run_action(wifi_sched::kActions, argc, argv, wifi_sched::usage);
}
