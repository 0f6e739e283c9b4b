/*
 * Maps the words start, stop and restart to the static route calls; restart stops first, which
 * also deletes the routes of inactive records before the active ones are added again.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/route/route.h"

namespace route {
namespace {

void usage() {
    std::puts("route [start|stop|restart]");
}

int start(int, char*[]) {
    return start_static_route();
}

int stop(int, char*[]) {
    return stop_static_route();
}

int restart(int, char*[]) {
    stop_static_route();
    return start_static_route();
}

constexpr action_row kActions[] = {{"start", start}, {"stop", stop}, {"restart", restart}};

}  // namespace
}  // namespace route

int route_main(int argc, char* argv[]) {
    return run_action(route::kActions, argc, argv, route::usage);
}
