/*
 * Turns the command word into a change of the kernel's console log levels; an unknown word gets
 * the usage text.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/printk/printk.h"

namespace printk {
namespace {

void usage() {
    std::puts("printk [start|stop|restart]");
}

int start(int, char*[]) {
    start_printk();
    return 0;
}

int stop(int, char*[]) {
    stop_printk();
    return 0;
}

// Passes through the verbose levels and ends with the quiet ones, so the order decides the final
// state.
int restart(int, char*[]) {
    stop_printk();
    start_printk();
    return 0;
}

constexpr action_row kActions[] = {{"start", start}, {"stop", stop}, {"restart", restart}};

}  // namespace
}  // namespace printk

int printk_main(int argc, char* argv[]) {
    return run_action(printk::kActions, argc, argv, printk::usage);
}
