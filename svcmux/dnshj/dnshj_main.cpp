/*
 * Maps the applet's action word to the hijack's start and stop and returns run_action's result. A
 * restart stops first, because stopping afterwards would remove the new marker and rules.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/dnshj/dnshj.h"

namespace dnshj {
namespace {

void usage() {
    std::puts("dnshj [start|stop|restart]");
}

int start(int, char*[]) {
    return start_dnshj();
}

int stop(int, char*[]) {
    return stop_dnshj();
}

int restart(int, char*[]) {
    stop_dnshj();
    return start_dnshj();
}

constexpr action_row kActions[] = {{"start", start}, {"stop", stop}, {"restart", restart}};

}  // namespace
}  // namespace dnshj

int dnshj_main(int argc, char* argv[]) {
    return run_action(dnshj::kActions, argc, argv, dnshj::usage);
}
