#include <cstdio>
#include <string_view>

#include "common/action.h"
#include "common/file_lock.h"
#include "common/sys/sys.h"
#include "svcmux/applets.h"
#include "svcmux/wifi_init.h"
#include "svcmux/wlan/wlan_radio.h"
#include "svcmux/wlan/wlan_script.h"

namespace wlan {
namespace {

void usage() {
    std::puts("wlan [start|stop|restart|createt|24g|5g|wps_change] [start|stop]");
}

// The boot, cron, the schedule, the web interface and the WPS write-back all run rc_wlan, and two
// runs at once would take the same interfaces down and up and rewrite the same profiles: every
// action that touches the radios waits for the one before it.
file_lock radio_lock() {
    return file_lock("/var/lock/rc_wlan");
}

template <int (*step)()>
int locked(int, char*[]) {
    const file_lock lock = radio_lock();
    step();
    return 0;
}

// The AP-client hand-over runs the WAN applet and waits for it, which may run rc wlan restart in
// turn: it runs after the lock is let go.
int start(int, char*[]) {
    {
        const file_lock lock = radio_lock();
        start_wireless();
    }
    start_wifi_service();
    return 0;
}

int restart(int, char*[]) {
    {
        const file_lock lock = radio_lock();
        stop_wifi();
        start_wireless();
    }
    start_wifi_service();
    return 0;
}

int create(int, char*[]) {
    return save_wifi();
}

int init(int, char*[]) {
    return wifi_init();
}

struct band_steps {
    int (*start)();
    int (*stop)();
};

int band(const band_steps& steps, int argc, char* argv[]) {
    if (argc < 3) return -1;
    const std::string_view sub = argv[2];
    if (sub != "start" && sub != "stop" && sub != "restart") {
        usage();
        return -1;
    }
    const file_lock lock = radio_lock();
    if (sub != "start") steps.stop();
    if (sub != "stop") steps.start();
    return 0;
}

int band_24g(int argc, char* argv[]) {
    return band({start_24g, stop_24g}, argc, argv);
}

int band_5g(int argc, char* argv[]) {
    return band({start_5g, stop_5g}, argc, argv);
}

int wps_change(int argc, char* argv[]) {
    if (argc < 3) return -1;
    if (std::string_view(argv[2]) != "start") {
        usage();
        return -1;
    }
    return wps_random_value();
}

constexpr action_row kActions[] = {
    {"start", start},
    {"stop", locked<stop_wifi>},
    {"restart", restart},
    {"create", create},
    {"init", init},
    {"up_app", locked<start_wireless_script>},
    {"24g", band_24g},
    {"5g", band_5g},
    {"wps_change", wps_change},
};

}  // namespace
}  // namespace wlan

int wlan_main(int argc, char* argv[]) {
    return run_action(wlan::kActions, argc, argv, wlan::usage);
}
