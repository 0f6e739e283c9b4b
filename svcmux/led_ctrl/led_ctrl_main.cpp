/*
 * Turns the stored led_ctrl_opt setting into one run of led_app: the action table picks the
 * handler, and start passes a mode word derived from the setting.
 */
#include <cstdio>
#include <string>

#include "common/action.h"
#include "common/shell.h"
#include "platform/store/store.h"
#include "svcmux/applets.h"

namespace led_ctrl {
namespace {

void usage() {
    std::puts("led_ctrl [start|stop|restart]");
}

// Only the first letter counts, case-sensitive: "Blink" is no blinking.
const char* mode_word(const std::string& option) {
    if (option.starts_with('o')) return "off";
    if (option.starts_with('b')) return "blink_data";
    return "no_blink_data";
}

int start(int, char*[]) {
    // One of three fixed words goes into the command, not the stored text, so an unset or odd
    // value still gives a complete command.
    SYSTEM("/bin/led_app ctrl %s", mode_word(store::cfg("led_ctrl_opt")));
    return 0;
}

int stop(int, char*[]) {
    return 0;
}

// restart shares start's handler: stop runs no command, so there is nothing to undo before the
// setting is applied again.
constexpr action_row kActions[] = {{"start", start}, {"stop", stop}, {"restart", start}};

}  // namespace
}  // namespace led_ctrl

int led_ctrl_main(int argc, char* argv[]) {
    return run_action(led_ctrl::kActions, argc, argv, led_ctrl::usage);
}
