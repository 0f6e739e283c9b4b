/*
 * Maps the action word of the command line to a start, stop or restart of IGMP, or to a start or
 * stop of its forward module.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/igmp/igmp_cfg.h"

namespace igmp {
namespace {

void usage() {
    std::puts("igmp [start|stop|restart]");
}

int start(int, char*[]) {
    return start_igmp();
}

int stop(int, char*[]) {
    return stop_igmp();
}

int restart(int, char*[]) {
    stop_igmp();
    return start_igmp();
}

int bt_start(int, char*[]) {
    return start_bt_igmp();
}

int bt_stop(int, char*[]) {
    return stop_bt_igmp();
}

// A stop also runs the rc command with bt_igmp_stop, so that word can't be renamed here alone.
constexpr action_row kActions[] = {{"start", start},
                                   {"stop", stop},
                                   {"restart", restart},
                                   {"bt_igmp_start", bt_start},
                                   {"bt_igmp_stop", bt_stop}};

}  // namespace
}  // namespace igmp

int igmp_main(int argc, char* argv[]) {
    return run_action(igmp::kActions, argc, argv, igmp::usage);
}
