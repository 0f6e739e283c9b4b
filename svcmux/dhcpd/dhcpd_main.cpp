#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/dhcpd/dhcpd.h"

namespace dhcpd {
namespace {

// Every action acts on group 1: the group argument is accepted and has no effect.
constexpr int kGroup = 1;

void usage() {
    std::puts("dhcpd [start|stop|restart|create] [group_id]");
}

void no_usage() {}

int start(int, char*[]) {
    start_dhcp_server(kGroup);
    return 0;
}

int stop(int, char*[]) {
    stop_dhcp_server(kGroup);
    return 0;
}

int restart(int, char*[]) {
    stop_dhcp_server(kGroup);
    start_dhcp_server(kGroup);
    return 0;
}

int create(int, char*[]) {
    create_dhcp_server_cfg(kGroup);
    return 0;
}

constexpr action_row kActions[] = {
    {"start", start}, {"stop", stop}, {"restart", restart}, {"create", create}};

}  // namespace
}  // namespace dhcpd

int dhcpd_main(int argc, char* argv[]) {
    if (argc < 2) {
        dhcpd::usage();
        return -1;
    }
    // Only a missing action is a usage error; an unknown one does nothing.
    run_action(dhcpd::kActions, argc, argv, dhcpd::no_usage);
    return 0;
}
