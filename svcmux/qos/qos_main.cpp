/*
 * Maps the words start, stop and restart to the calls that set up and tear down QoS; restart stops
 * first and returns just the result of the start.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/qos/qos.h"

namespace qos {
namespace {

void usage() {
    std::fputs("qos start|stop|restart", stdout);
}

int start(int, char*[]) {
    return start_qos();
}

int stop(int, char*[]) {
    return stop_qos();
}

int restart(int, char*[]) {
    stop_qos();
    return start_qos();
}

constexpr action_row kActions[] = {{"start", start}, {"stop", stop}, {"restart", restart}};

}  // namespace
}  // namespace qos

int qos_main(int argc, char* argv[]) {
    return run_action(qos::kActions, argc, argv, qos::usage);
}
