/*
 * Looks up the applet's action word in a table of handlers and passes usage along for words that
 * have no row.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/upnp/upnp_cfg.h"

namespace upnp {
namespace {

void usage() {
    std::puts("upnp [start|stop|restart]");
}

int restart(int, char*[]) {
    stop_upnp();
    return start_upnp();
}

int stop(int, char*[]) {
    return stop_upnp();
}

int kick(int, char*[]) {
    return kick_upnp();
}

// "start" shares the restart handler, so it also kills a running daemon and waits before the new
// one starts.
constexpr action_row kActions[] = {{"start", restart}, {"restart", restart}, {"stop", stop}, {"kick", kick}};

}  // namespace
}  // namespace upnp

int upnp_main(int argc, char* argv[]) {
    return run_action(upnp::kActions, argc, argv, upnp::usage);
}
