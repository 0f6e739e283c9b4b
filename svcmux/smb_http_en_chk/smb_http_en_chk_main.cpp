/*
 * Runs the USB share service from the command line: run_action gets a table of action words with
 * their handlers, the arguments and the usage printer.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/smb_http_en_chk/usb_httpd.h"

namespace usb_httpd {
namespace {

void usage() {
    std::puts("smb_http_en_chk [start|event]");
}

int start_action(int, char*[]) {
    return start_usb_httpd_access();
}

int event_action(int argc, char* argv[]) {
    // The event name is argv[2], so a call without one returns -1.
    return argc < 3 ? -1 : usb_httpd_event(argv[2]);
}

constexpr action_row kActions[] = {{"start", start_action}, {"event", event_action}};

}  // namespace
}  // namespace usb_httpd

int smb_http_en_chk_main(int argc, char* argv[]) {
    return run_action(usb_httpd::kActions, argc, argv, usb_httpd::usage);
}
