/*
 * Maps a word of the command line to the VLAN service call behind it and passes that call's result
 * back.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/vlan/vlan.h"

namespace vlan {
namespace {

void usage() {
    std::puts("vlan [start|stop|restart]");
}

int start(int, char*[]) {
    return start_vlan_service();
}

int stop(int, char*[]) {
    return stop_vlan_service();
}

int restart(int, char*[]) {
    // Must come first: the start replaces the down script, which holds the undo of the set-up in
    // place.
    stop_vlan_service();
    return start_vlan_service();
}

constexpr action_row kActions[] = {{"start", start}, {"stop", stop}, {"restart", restart}};

}  // namespace
}  // namespace vlan

int vlan_main(int argc, char* argv[]) {
    return run_action(vlan::kActions, argc, argv, vlan::usage);
}
