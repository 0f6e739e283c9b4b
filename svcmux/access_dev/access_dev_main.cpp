/*
 * Restarts the access_devinfo daemon for the words "start" and "restart", which share one handler,
 * so a plain start also kills a running daemon first; run_action gets the table and the usage
 * text.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/access_log/access_daemon.h"
#include "svcmux/applets.h"

namespace access_dev {
namespace {

void usage() {
    std::puts("access_dev [start | restart]");
}

int start(int, char*[]) {
    access_daemon::restart("/usr/bin/killall access_devinfo", "/sbin/access_devinfo");
    return 0;
}

constexpr action_row kActions[] = {{"start", start}, {"restart", start}};

}  // namespace
}  // namespace access_dev

int access_dev_main(int argc, char* argv[]) {
    return run_action(access_dev::kActions, argc, argv, access_dev::usage);
}
