/*
 * Maps the words of the rc_ftpd command to the start, stop, restart, create and event functions
 * through a table handed to run_action together with the usage text.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/ftpd/ftpd_cfg.h"

namespace ftpd {
namespace {

void usage() {
    std::puts("ftpd [start|stop|restart|create|event]");
}

int start_action(int, char*[]) {
    return start_ftpd();
}

int stop_action(int, char*[]) {
    return stop_ftpd();
}

int restart_action(int, char*[]) {
    stop_ftpd();
    return start_ftpd();
}

int create_action(int, char*[]) {
    create_ftpd_cfg();
    return 0;
}

// The event name is argv[2], after the applet name and the action word, so fewer than three
// arguments mean it is missing.
int event_action(int argc, char* argv[]) {
    return argc < 3 ? -1 : ftpd_event(argv[2]);
}

constexpr action_row kActions[] = {{"start", start_action},
                                   {"stop", stop_action},
                                   {"restart", restart_action},
                                   {"create", create_action},
                                   {"event", event_action}};

}  // namespace
}  // namespace ftpd

int ftpd_main(int argc, char* argv[]) {
    return run_action(ftpd::kActions, argc, argv, ftpd::usage);
}
