// Test support of the sharing applets: a router with disk U (sda1) inserted and mounted, and its
// stored shares.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/sdlist/sd_list.h"
#include "platform/testing/device.h"

namespace sharing::testing {

inline SHARE_T share(const char* name, const char* folder, int read, int write) {
    return SHARE_T{folder, name, read, write};
}

struct shared_disk : platform::testing::device {
    explicit shared_disk(std::initializer_list<platform::testing::key_value> config = {}) {
        for (const auto& [key, value] : config) set_cfg(key, value);
        put("/proc/partitions", "   8 0 100 sda\n   8 1 99 sda1\n");
        put("/proc/mounts", "/dev/sda1 /tmp/mnt/shares/U ext4 rw 0 0\n");
    }

    void no_disk_mounted() const { put("/proc/mounts", "rootfs / rootfs rw 0 0\n"); }

    void shares(std::vector<SHARE_T> list) const {
        SD_T sd;
        sd.serial_num = "LAB0001:1";
        sd.type = "EXT4";
        sd.approved = true;
        sd.letter = 'U';
        sd.dev_node = "sda1";
        sd.shares = std::move(list);
        SD_LIST disks = {sd};
        ASSERT_EQ(SDL_save_shares(0, disks), 0);
    }
};

// The lines as one text, each with its line end (a golden file put into the scratch root).
inline std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// How often `part` occurs in `text`.
inline int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace sharing::testing
