// Mounting and unmounting USB partitions under their drive letters, and the action driver that runs
// one mount, unmount or remount over the stored list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "svcmux/usb_service/sd_list.h"

enum sd_action_type { SD_MOUNT = 1, SD_UMOUNT = 2, SD_REMOUNT = 3 };

// Loads the stored list, mounts (unmounts) the named partition or disk, or all of them for none, saves
// the list and sends the events. The list is held under its lock from load to save.
int sd_action(int type, std::optional<std::string> name);

namespace usb {

// How a file system is mounted: its mount type and options, the type recorded when a type-less
// partition mounts with it, and whether the share folder is opened to everyone afterwards.
struct fs_mount {
    char initial;  // the first letter of the probed type it serves
    const char* fstype;
    const char* options;  // nullptr: none
    const char* recorded_type;
    bool open_folder;
    const char* shown;  // the command line the console shows, with the partition and the folder
};

// The mount of a probed type; nullptr for a type none serves. fallback_mounts(): the order tried
// for a partition whose type is unknown.
const fs_mount* mount_for_type(std::string_view type);
const std::vector<const fs_mount*>& fallback_mounts();
// The mount command's words for a partition and its folder.
std::vector<std::string> mount_words(const fs_mount& fs, std::string_view name, const std::string& dir);

// The folder of a letter and the link the sharing services find it by.
std::string letter_dir(char letter);
std::string letter_link(char letter);

int sd_mount_part(SD_LIST& working, const std::string& name);
int sd_umount_part(SD_LIST& working, const std::string& name);
int sd_do_part(SD_LIST& working, int type, const std::string& name);
int sd_mount_disk(SD_LIST& working, int type, const std::string& disk);
int sd_mount_all(SD_LIST& working, int type);

}  // namespace usb
