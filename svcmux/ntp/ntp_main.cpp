/*
 * Looks up the command line's action word in a table of handlers, with a usage printer passed
 * alongside.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/ntp/ntp_cfg.h"

namespace ntp {
namespace {

void usage() {
    std::puts("ntp [start|stop|restart]");
}

int start(int, char*[]) {
    return start_ntp();
}

int stop(int, char*[]) {
    return stop_ntp();
}

// The result of the stop is dropped, so the start follows regardless.
int restart(int, char*[]) {
    stop_ntp();
    return start_ntp();
}

int up(int, char*[]) {
    return ntp_up();
}

constexpr action_row kActions[] = {{"start", start}, {"stop", stop}, {"restart", restart}, {"up", up}};

}  // namespace
}  // namespace ntp

int ntp_main(int argc, char* argv[]) {
    return run_action(ntp::kActions, argc, argv, ntp::usage);
}
