/*
 * Hands run_action the action words of the rc_VQR applet with their handlers, which pass straight
 * on to the functions in analytics.cpp.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/analytics/analytics.h"
#include "svcmux/applets.h"

namespace analytics {
namespace {

void usage() {
    std::puts("VQR [start|stop|restart|start_new_binary]");
}

int start(int, char*[]) {
    return start_analytics();
}

int stop(int, char*[]) {
    return stop_analytics();
}

int restart(int, char*[]) {
    // Must come first: killall after the start would take down the new agentupd and reachmon.
    stop_analytics();
    return start_analytics();
}

int start_new_binary(int, char*[]) {
    return analytics_start_new_binary();
}

constexpr action_row kActions[] = {
    {"start", start}, {"stop", stop}, {"restart", restart}, {"start_new_binary", start_new_binary}};

}  // namespace
}  // namespace analytics

int analytics_main(int argc, char* argv[]) {
    return run_action(analytics::kActions, argc, argv, analytics::usage);
}
