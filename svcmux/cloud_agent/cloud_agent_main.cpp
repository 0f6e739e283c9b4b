/*
 * Maps the applet's action word to the start and stop functions of the cloud agent and of the
 * access point's NAT rule.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/cloud_agent/cloud_agent.h"

namespace cloud_agent {
namespace {

void usage() {
    std::puts("zNebra [start|stop|restart]");
}

int start(int, char*[]) {
    return start_cloud_monitor();
}

int stop(int, char*[]) {
    return stop_cloud_agent();
}

int restart(int, char*[]) {
    stop_cloud_agent();
    return start_cloud_monitor();
}

// argv[1] is the action, so the address is argv[2]; without one the empty text makes
// apworkaround_start do nothing.
int workaround_start(int argc, char* argv[]) {
    return apworkaround_start(argc > 2 ? argv[2] : "");
}

int workaround_stop(int, char*[]) {
    return apworkaround_stop();
}

constexpr action_row kActions[] = {{"start", start},
                                   {"stop", stop},
                                   {"restart", restart},
                                   {"apworkaround_start", workaround_start},
                                   {"apworkaround_stop", workaround_stop}};

}  // namespace
}  // namespace cloud_agent

// Unlike the firmware check's applet, this one passes run_action's result on, so a missing action
// gives -1.
int cloud_agent_main(int argc, char* argv[]) {
    return run_action(cloud_agent::kActions, argc, argv, cloud_agent::usage);
}
