#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/ripd/ripd.h"

namespace ripd {
namespace {

void usage() {
    std::puts("ripd [start|stop|restart|create]");
}

void no_usage() {}

int start(int, char*[]) {
    return start_rip_daemon();
}

int stop(int, char*[]) {
    return stop_rip_daemon();
}

int restart(int, char*[]) {
    stop_rip_daemon();
    return start_rip_daemon();
}

int create(int, char*[]) {
    return create_rip_daemon_cfg();
}

constexpr action_row kActions[] = {
    {"start", start}, {"stop", stop}, {"restart", restart}, {"create", create}};

}  // namespace
}  // namespace ripd

int ripd_main(int argc, char* argv[]) {
    if (argc < 2) {
        ripd::usage();
        return -1;
    }
    // Only a missing action is a usage error; any other word does nothing.
    run_action(ripd::kActions, argc, argv, ripd::no_usage);
    return 0;
}
