// What the sharing services ask of the disks before they start, and how the services that follow
// every disk (the iTunes and DLNA servers) take the USB service's events.
#pragma once

#include <string>
#include <string_view>

#include "platform/sdlist/sd_list.h"

// Some USB disk is inserted and mounted: a sharing service starts only then.
inline bool usb_disk_in_use() {
    return is_inserted("sd") && is_mounted("sd");
}

// A partition mounted under its letter now: lettered, and its device still listed by the kernel.
inline bool is_shared_now(const SD_T& sd) {
    return sd.letter != 'X' && !sd.dev_node.empty() && is_inserted(sd.dev_node);
}

// Where a lettered partition is mounted.
inline std::string share_dir(char letter) {
    return std::string("/mnt/shares/") + letter;
}

// A mount or a finished unmount restarts the service, an unmount stops it; other events (reconfig
// among them) leave it as it is. Always 0.
inline int follow_disk_event(std::string_view event, int (*start)(), int (*stop)()) {
    if (event == "mount" || event == "umount_done") {
        stop();
        start();
    } else if (event == "umount") {
        stop();
    }
    return 0;
}
