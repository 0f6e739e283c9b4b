#include <cstdio>

#include "common/action.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "svcmux/applets.h"

namespace dbus {
namespace {

void usage() {
    std::puts("dbus [start|stop|restart]");
}

// The daemon forks by its configuration, so the start returns once the bus is there. It binds its
// socket in /var/run/dbus but does not make the folder, and /var starts empty at every boot.
int start(int, char*[]) {
    sys::mkdir_p("/var/run/dbus", 0755);
    SYSTEM("/usr/sbin/dbus-daemon --config-file=/etc/dbus-1/system.conf");
    return 0;
}

int stop(int, char*[]) {
    SYSTEM("/usr/sbin/killall dbus-daemon");
    return 0;
}

int restart(int argc, char* argv[]) {
    stop(argc, argv);
    return start(argc, argv);
}

constexpr action_row kActions[] = {{"start", start}, {"stop", stop}, {"restart", restart}};

}  // namespace
}  // namespace dbus

int dbus_main(int argc, char* argv[]) {
    return run_action(dbus::kActions, argc, argv, dbus::usage);
}
