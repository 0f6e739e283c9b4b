// The disk and share list: the one record of the USB partitions the router knows, their drive letters
// and their shared folders, kept in the configuration value `sd_share`. Also the two probes of the
// kernel's tables that nearly every user of the list asks (`is_mounted`, `is_inserted`).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/file_lock.h"

// Who may read or write a share.
enum share_access { SHARE_ADMIN = 0, SHARE_EVERYONE = 1, SHARE_NOBODY = 2 };

struct SHARE_T {
    std::string folder;  // relative to the partition root; empty: the root itself
    std::string share_name;
    int read = SHARE_ADMIN;
    int write = SHARE_ADMIN;
};

// One partition (or a whole disk without a partition table). An empty text is an absent one.
struct SD_T {
    std::string device_name;  // the device's product text
    std::string volume_name;
    std::string capacity;    // 1 KiB blocks, as /proc/partitions shows them
    std::string serial_num;  // "<USB serial>:<partition digits>": the identity across plug-ins
    std::string type;        // "NTFS", "FAT32", "FAT", "EXT4", "EXT3", "EXT2", "HFSPLUS", "XFS" or ""
    bool approved = false;
    char letter = 'X';     // 'A'..'U' while mounted and shared, 'X' otherwise
    std::string dev_node;  // sda1, sda; "xxx" once the device is gone
    std::vector<SHARE_T> shares;
};

using SD_LIST = std::vector<SD_T>;

inline constexpr char kDiskEnd = '\x01';
inline constexpr char kFieldEnd = '\x02';
inline constexpr char kGroupEnd = '\x03';
// The stored value and its terminating zero fit in 8192 bytes.
inline constexpr size_t kSdShareLimit = 8191;

// A text from a disk or a user as the list and the line-based files may hold it: the list's separators,
// line ends and zero bytes dropped, so that a label or product string cannot start a record or a line,
// nor end the stored value before the records that follow it.
std::string device_text(std::string_view text);

// The stored form and back. Malformed disks and shares are skipped, the rest is read.
SD_LIST parse_sd_share(std::string_view stored);
std::string format_disk(const SD_T& sd);
std::string format_share(const SHARE_T& share);

// Source 0: the configuration value `sd_share`; else "sd_share_now" of the volatile store.
SD_LIST SDL_get_shares(int source);
// Target 0: sets `sd_share` (not committed); else "sd_share_now". Drops records (SD_reclaim) from
// `list` until the value fits; -1, storing nothing, when even the empty list did not fit.
int SDL_save_shares(int target, SD_LIST& list);
// Removes one record: absent and unapproved first, then absent, then unapproved, then the head.
// -1 when the list is empty.
int SD_reclaim(SD_LIST& list);
// The first record of that serial number; none for an empty number.
SD_T* SDL_find_by_sn(SD_LIST& list, std::string_view serial);
// The list as the `info` action shows it.
std::string sd_list_text(const SD_LIST& list);
void SD_LIST_print(const SD_LIST& list);

// 1 when the first occurrence of `name` in /proc/mounts is not followed by a digit ("sd": any USB
// disk mounted). Only the first occurrence counts.
int is_mounted(std::string_view name);
// 1 when `name` occurs anywhere in /proc/partitions.
int is_inserted(std::string_view name);
// 1 when a lettered record of the stored list has exactly this type.
int find_sd_fs(std::string_view type);

// The lock around load, change and save of the stored list: two hot-plug runs at once would
// otherwise pick the same letter and the last save would drop the other's record.
file_lock sd_share_lock();
