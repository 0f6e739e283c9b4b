// Fixtures of the sharing services' tests: partitions as the USB service leaves them.
#pragma once

#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "platform/sdlist/sd_list.h"
#include "platform/testing/device.h"
#include "svcmux/usb_service/share_service.h"

namespace usb::testing {

struct partition {
    char letter;
    std::string dev_node;
    std::string type;
    bool listed = true;  // still in /proc/partitions
};

// The stored list of these partitions in this order, the kernel's partition table listing the listed
// ones, and the mount table entry and mount directory of each lettered one.
inline void plug(const platform::testing::device& dev, const std::vector<partition>& partitions) {
    std::string stored, listed, mounts;
    for (const partition& p : partitions) {
        SD_T sd;
        sd.device_name = "Flash";
        sd.serial_num = "S" + p.dev_node + ":1";
        sd.type = p.type;
        sd.approved = true;
        sd.letter = p.letter;
        sd.dev_node = p.dev_node;
        sd.shares.push_back(SHARE_T{"", "USB_Storage", SHARE_EVERYONE, SHARE_EVERYONE});
        stored += format_disk(sd);
        for (const SHARE_T& share : sd.shares) stored += format_share(share);
        stored += kDiskEnd;
        if (p.listed) listed += "   8        1     1000 " + p.dev_node + "\n";
        if (p.letter == 'X') continue;
        mounts += "/dev/" + p.dev_node + " /tmp/mnt/shares/" + p.letter + " ext4 rw 0 0\n";
        sys::mkdir_p(share_dir(p.letter));
    }
    dev.set_cfg("sd_share", stored);
    dev.put("/proc/partitions", "major minor  #blocks  name\n\n" + listed);
    dev.put("/proc/mounts", "rootfs / rootfs rw 0 0\n" + mounts);
}

// A table row of one setting's value.
struct setting_case {
    const char* what;
    const char* key;
    const char* value;
};

// Two command traces one after the other (a stop and then a start).
inline std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

}  // namespace usb::testing
