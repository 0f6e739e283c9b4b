/*
 * Maps the applet's action words to the start and stop functions, and passes disk events on to
 * follow_disk_event with the same two functions as its callbacks.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/mediaserver/mediaserver_cfg.h"
#include "svcmux/usb_service/share_service.h"

namespace mediaserver {
namespace {

void usage() {
    std::puts("mediaserver [start|stop|restart]");
}

int start(int, char*[]) {
    return start_mediaserver();
}

int stop(int, char*[]) {
    return stop_mediaserver();
}

int restart(int, char*[]) {
    // Waits for the old daemon to leave the process list, for up to 16 seconds, before the new one
    // is launched.
    stop_mediaserver();
    return start_mediaserver();
}

int event(int argc, char* argv[]) {
    // The event name is the third word, so "event" alone has argc 2 and gives -1 without reading
    // argv[2].
    return argc < 3 ? -1 : follow_disk_event(argv[2], start_mediaserver, stop_mediaserver);
}

constexpr action_row kActions[] = {{"start", start}, {"stop", stop}, {"restart", restart}, {"event", event}};

}  // namespace
}  // namespace mediaserver

int mediaserver_main(int argc, char* argv[]) {
    return run_action(mediaserver::kActions, argc, argv, mediaserver::usage);
}
