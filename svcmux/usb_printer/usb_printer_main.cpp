/*
 * Looks up the applet's start, stop and restart words in a table of handlers and passes usage
 * along for other words.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/usb_printer/usb_printer.h"

namespace usb_printer {
namespace {

void usage() {
    std::puts("usb_printer [start|stop|restart]");
}

int start_action(int, char*[]) {
    return start_tessarin_printer();
}

int stop_action(int, char*[]) {
    return stop_tessarin_printer();
}

// The start function stops everything itself, so a restart runs the stop commands twice.
int restart_action(int, char*[]) {
    stop_tessarin_printer();
    return start_tessarin_printer();
}

constexpr action_row kActions[] = {
    {"start", start_action}, {"stop", stop_action}, {"restart", restart_action}};

}  // namespace
}  // namespace usb_printer

int usb_printer_main(int argc, char* argv[]) {
    return run_action(usb_printer::kActions, argc, argv, usb_printer::usage);
}
