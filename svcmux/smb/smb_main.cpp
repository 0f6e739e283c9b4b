/*
 * Command-line front of the Samba applet: run_action picks a row of the action table by its word,
 * and each action prepares the environment before it calls into smb_cfg.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/smb/smb_cfg.h"

namespace smb {
namespace {

void usage() {
    std::puts("smb [start|stop|restart|create|event]");
}

int start_action(int, char*[]) {
    smb_environment();
    return start_smb();
}

int stop_action(int, char*[]) {
    smb_environment();
    return stop_smb();
}

int restart_action(int, char*[]) {
    smb_environment();
    stop_smb();
    return start_smb();
}

int create_action(int, char*[]) {
    smb_environment();
    create_smb_cfg();
    return 0;
}

int event_action(int argc, char* argv[]) {
    smb_environment();
    // The event name is the third argument, as in "rc_smb event mount"; without it the result is
    // -1 and nothing is started or stopped.
    return argc < 3 ? -1 : smb_event(argv[2]);
}

constexpr action_row kActions[] = {{"start", start_action},
                                   {"stop", stop_action},
                                   {"restart", restart_action},
                                   {"create", create_action},
                                   {"event", event_action}};

}  // namespace
}  // namespace smb

int smb_main(int argc, char* argv[]) {
    return run_action(smb::kActions, argc, argv, smb::usage);
}
