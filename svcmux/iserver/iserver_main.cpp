/*
 * Maps the first word of the rc_iserver command line to an action through a table and runs it; the
 * actions are thin wrappers around the start, stop and create functions of the server.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/iserver/iserver_cfg.h"
#include "svcmux/usb_service/share_service.h"

namespace iserver {
namespace {

void usage() {
    std::puts("iserver [start|stop|restart|create]");
}

int start(int, char*[]) {
    return start_iserver();
}

int stop(int, char*[]) {
    return stop_iserver();
}

int restart(int, char*[]) {
    // The stop comes first, so the server stays down if the start then refuses its settings.
    stop_iserver();
    return start_iserver();
}

int create(int, char*[]) {
    create_iserver_cfg();
    return 0;
}

int event(int argc, char* argv[]) {
    // argv[1] is the word event and argv[2] its name, so fewer than three arguments means there is
    // no name to follow.
    return argc < 3 ? -1 : follow_disk_event(argv[2], start_iserver, stop_iserver);
}

constexpr action_row kActions[] = {
    {"start", start}, {"stop", stop}, {"restart", restart}, {"create", create}, {"event", event}};

}  // namespace
}  // namespace iserver

int iserver_main(int argc, char* argv[]) {
    return run_action(iserver::kActions, argc, argv, iserver::usage);
}
