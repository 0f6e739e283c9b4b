// The read-write flash filesystem: the partition's nodes, its erase when it holds no UBI image yet,
// the UBI attach, the volume and its mount at /tmp/RWFS/.
#pragma once

#include <string_view>

int start_rwfs();
int stop_rwfs();

// What the partition's first ten erase blocks say about a UBI image.
enum class rwfs_magic { absent, present, unknown };
// Reads the start of each of the first ten 128 KiB blocks of the device (a device path, reached
// through the platform's file table by the caller). A device that cannot be opened or read whole
// there is unknown: no answer to erase it on.
rwfs_magic rwfs_mtd_has_correct_fs_magic(std::string_view path);
// Attaches the partition named by `device` (its number from its first digit on) to UBI, makes the
// volume and mounts it on `dir`; failures are only printed. 0.
int mount_mtd_rw_fs(const char* device, const char* dir);
// Starts the erase of the MTD device of the partition's number: 0, or 1 when the name holds none.
int rwfs_erase_mtd(std::string_view device);
// The text from its first decimal digit on; empty when it holds none.
std::string_view rwfs_find_digit(std::string_view text);
// 1 when /proc/mounts has a mount on /tmp/RWFS, else 0.
int rwfs_is_mounted();
