/*
 * Gives "start" and "restart" one handler that kills and relaunches access_logd; "stop" is not in
 * the table, so run_action answers it with the usage text and -1.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/access_log/access_daemon.h"
#include "svcmux/applets.h"

namespace access_log {
namespace {

void usage() {
    std::puts("access_log [start | restart]");
}

int start(int, char*[]) {
    access_daemon::restart("/usr/bin/killall access_logd", "/sbin/access_logd");
    return 0;
}

constexpr action_row kActions[] = {{"start", start}, {"restart", start}};

}  // namespace
}  // namespace access_log

int access_log_main(int argc, char* argv[]) {
    return run_action(access_log::kActions, argc, argv, access_log::usage);
}
