/*
 * Turns the action word into starting or stopping the daemon; restart stops it first, because
 * start_tlnconsoleblock returns before its own stop in access-point and repeater mode, where a
 * running daemon must still end.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/debug_mode/debug_mode.h"

namespace debug_mode {
namespace {

void usage() {
    std::puts("debug_mode [start|stop]");
}

int start(int, char*[]) {
    return start_tlnconsoleblock();
}

int stop(int, char*[]) {
    return stop_tlnconsoleblock();
}

int restart(int, char*[]) {
    stop_tlnconsoleblock();
    return start_tlnconsoleblock();
}

constexpr action_row kActions[] = {{"start", start}, {"stop", stop}, {"restart", restart}};

}  // namespace
}  // namespace debug_mode

int debug_mode_main(int argc, char* argv[]) {
    return run_action(debug_mode::kActions, argc, argv, debug_mode::usage);
}
