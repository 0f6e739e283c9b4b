/*
 * Starts and stops the potcounter program through shell commands; the applet returns 0 whatever
 * the action was.
 */
#include "common/action.h"
#include "common/shell.h"
#include "svcmux/applets.h"

namespace potcounter {
namespace {

int stop(int, char*[]) {
    SYSTEM("/usr/bin/killall potcounter");
    return 0;
}

// Kills a running instance first, which is why restart can use this same function.
int start(int argc, char* argv[]) {
    stop(argc, argv);
    SYSTEM("/usr/sbin/potcounter&");
    return 0;
}

// A missing or unknown action does nothing, quietly.
void no_usage() {}

constexpr action_row kActions[] = {{"start", start}, {"stop", stop}, {"restart", start}};

}  // namespace
}  // namespace potcounter

int potcounter_main(int argc, char* argv[]) {
    run_action(potcounter::kActions, argc, argv, potcounter::no_usage);
    return 0;
}
