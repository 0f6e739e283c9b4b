/*
 * Maps the schedule applet's words onto the four on and off functions, one set for each radio. The
 * chosen function's result, 1 from each of them, becomes the applet's.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/wifi_sched/wifi_sched.h"

namespace wifi_sched {
namespace {

void usage() {
    std::puts("schedule [start|create]");
}

// Gives a function without parameters the signature a table row needs; each turn function gets its
// own instance.
template <int (*turn)()>
int one(int, char*[]) {
    return turn();
}

// With the radio already off, the stop changes nothing and only the start acts.
int restart(int, char*[]) {
    stop_wifi_sched();
    return start_wifi_sched();
}

int restart_5g(int, char*[]) {
    stop_5g_wifi_sched();
    return start_5g_wifi_sched();
}

constexpr action_row kActions[] = {
    {"start", one<start_wifi_sched>},      {"stop", one<stop_wifi_sched>},      {"restart", restart},
    {"start5g", one<start_5g_wifi_sched>}, {"stop5g", one<stop_5g_wifi_sched>}, {"restart5g", restart_5g},
};

}  // namespace
}  // namespace wifi_sched

int wifi_sched_main(int argc, char* argv[]) {
    return run_action(wifi_sched::kActions, argc, argv, wifi_sched::usage);
}
