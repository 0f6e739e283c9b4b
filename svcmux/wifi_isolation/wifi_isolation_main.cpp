/*
 * Maps the applet's words start, stop and restart onto the module functions. run_action picks the
 * row, and the chosen function's result becomes the applet's.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/wifi_isolation/wifi_isolation.h"

namespace wifi_isolation {
namespace {

void usage() {
    std::puts("wifi_isolation [start|stop|restart]");
}

int start(int, char*[]) {
    return start_wifi_isolation();
}

int stop(int, char*[]) {
    return stop_wifi_isolation();
}

// The stop result is dropped, so a module that was not loaded does not prevent the start.
int restart(int, char*[]) {
    stop_wifi_isolation();
    return start_wifi_isolation();
}

constexpr action_row kActions[] = {{"start", start}, {"stop", stop}, {"restart", restart}};

}  // namespace
}  // namespace wifi_isolation

int wifi_isolation_main(int argc, char* argv[]) {
    return run_action(wifi_isolation::kActions, argc, argv, wifi_isolation::usage);
}
