/*
 * Ties the action words to the start, stop and event functions through one table, which goes to
 * run_action along with the usage text.
 */
#include <cstdio>

#include "common/action.h"
#include "common/shell.h"
#include "svcmux/applets.h"
#include "svcmux/down_manage/down_manage.h"

namespace down_manage {
namespace {

void usage() {
    std::puts("down_manage [start|stop|restart|event]");
}

int start_action(int, char*[]) {
    return start_download_manage();
}

int stop_action(int, char*[]) {
    return stop_download_manage();
}

// Run on every WAN up: it starts, it does not stop first.
int restart_action(int, char*[]) {
    // The result is dropped: Samba is started even when the download manager was refused.
    start_download_manage();
    SYSTEM("/usr/sbin/svcmux/rc_smb start");
    return 0;
}

int event_action(int argc, char* argv[]) {
    // argv[2] is the event name, so a bare "event" has argc 2 and returns -1 before that element
    // is read.
    return argc < 3 ? -1 : mossa_download_event(argv[2]);
}

constexpr action_row kActions[] = {
    {"start", start_action}, {"stop", stop_action}, {"restart", restart_action}, {"event", event_action}};

}  // namespace
}  // namespace down_manage

int down_manage_main(int argc, char* argv[]) {
    return run_action(down_manage::kActions, argc, argv, down_manage::usage);
}
