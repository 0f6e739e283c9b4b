// The shares the sharing daemons (Samba, FTP, HTTP) serve: every share of each lettered partition
// still present, in list order, with the checks every line-based file of theirs needs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sdlist/sd_list.h"

namespace sharing {

struct shared_folder {
    char letter;
    SHARE_T share;
    // "shares/U/music" (or "shares/U" for the partition's root), as the daemons name it below /mnt.
    std::string path;
};

// The stored list's shares of every partition whose letter is not 'X' and whose device is still in
// /proc/partitions. A share whose name or folder could end a line or a section of a daemon's file
// (a control byte, '[', ']' or '"'), or whose folder leads out of its partition (a ".." component),
// is left out with a console line.
std::vector<shared_folder> present_shares(const SD_LIST& list);

// Whether a USB disk is inserted and mounted: the sharing daemons run only then.
bool usb_disk_ready();

// A configuration value for a line of a daemon's file, refused (with a console line naming the key)
// when it holds a control byte or one of `forbidden`.
std::optional<std::string> line_value(std::string_view key, std::string_view forbidden = "");
// The same for a secret: the console line names the key only.
std::optional<std::string> secret_value(std::string_view key, std::string_view forbidden = "");

}  // namespace sharing
