/*
 * Turns the words of the traffic meter command into calls of start_tm and stop_tm, and lets WAN
 * events start the meter too.
 */
#include <cstdio>
#include <string_view>

#include "common/action.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "svcmux/applets.h"
#include "svcmux/traffic_meter/traffic_meter.h"

namespace meter {
namespace {

void usage() {
    std::puts("tm [start|stop|restart|create]");
}

int start(int, char*[]) {
    return start_tm();
}

int stop(int, char*[]) {
    return stop_tm();
}

int restart(int, char*[]) {
    // With the meter on, hardware NAT may be loaded here and removed again by start_tm; the daemon
    // itself is not stopped.
    stop_tm();
    return start_tm();
}

// "wan N up|down": only the default WAN's up starts the meter.
int wan_event(int, char* argv[]) {
    if (store::to_int(argv[2]) != get_default_wan()) return 0;
    if (std::string_view(argv[3]) == "up") start_tm();
    return 0;
}

// wan_event reads argv[2] and argv[3] unchecked, so its row must demand all four words.
constexpr action_row kActions[] = {
    {"start", start}, {"stop", stop}, {"restart", restart}, {"wan", wan_event, 4, 4}};

}  // namespace
}  // namespace meter

int traffic_meter_main(int argc, char* argv[]) {
    return run_action(meter::kActions, argc, argv, meter::usage);
}
