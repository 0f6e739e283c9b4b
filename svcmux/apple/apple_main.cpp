#include <cstdio>
#include <string_view>

#include "common/action.h"
#include "common/log.h"
#include "svcmux/apple/apple_cfg.h"
#include "svcmux/applets.h"
#include "svcmux/usb_service/share_service.h"

namespace apple {
namespace {

void usage() {
    std::puts("apple [start|stop|restart|create|event]");
}

int start(int, char*[]) {
    return start_apple();
}

int stop(int, char*[]) {
    return stop_apple();
}

int restart(int, char*[]) {
    stop_apple();
    return start_apple();
}

int create(int, char*[]) {
    create_apple_cfg();
    return 0;
}

int invalid_event() {
    LOG_FUNC("invalid events for apple\n");
    return -1;
}

// AFP follows the disks as the others do, except that it keeps running through an unmount while
// another disk is still in use, and that a share change (reconfig) restarts it.
int event(int argc, char* argv[]) {
    if (argc < 3) return -1;
    const std::string_view name = argv[2];
    if (name == "mount" || name == "umount_done") return start_apple();
    if (name == "reconfig") return restart(argc, argv);
    if (name == "umount" && !usb_disk_in_use()) return stop_apple();
    return invalid_event();
}

constexpr action_row kActions[] = {
    {"start", start}, {"stop", stop}, {"restart", restart}, {"create", create}, {"event", event}};

}  // namespace
}  // namespace apple

int apple_main(int argc, char* argv[]) {
    return run_action(apple::kActions, argc, argv, apple::usage);
}
