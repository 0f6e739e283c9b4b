/*
 * Picks an openvpn action by the word on the command line and returns its result; the actions
 * ignore any further arguments.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/openvpn/openvpn_cfg.h"

namespace openvpn {
namespace {

void usage() {
    std::puts("openvpn [start|stop|restart|prepare]");
}

int start(int, char*[]) {
    return start_openvpn();
}

int stop(int, char*[]) {
    return stop_openvpn();
}

// The result of the stop is dropped, so the start follows even if stopping failed.
int restart(int, char*[]) {
    stop_openvpn();
    return start_openvpn();
}

int prepare(int, char*[]) {
    return cert_file_prepare();
}

constexpr action_row kActions[] = {
    {"start", start}, {"stop", stop}, {"restart", restart}, {"prepare", prepare}};

}  // namespace
}  // namespace openvpn

int openvpn_main(int argc, char* argv[]) {
    return run_action(openvpn::kActions, argc, argv, openvpn::usage);
}
