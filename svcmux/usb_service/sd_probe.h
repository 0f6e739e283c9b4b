// Probing a USB partition into a list record, its drive letter, its default share and the per-port
// lists of mounted partitions that the USB LEDs read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/sdlist/sd_list.h"

// A kernel disk or partition name of a USB disk: "sd", lower-case letters, then digits ("sda",
// "sdb12"). Only such names are pasted into commands and paths.
bool check_sd_name(std::string_view name);
// True for a partition (sda1), false for a whole disk (sda).
bool is_partition_name(std::string_view name);
// The disk of a partition name: sda1 -> sda.
std::string disk_name(std::string_view name);

// The label of a FAT partition as mlabel reports it; nullopt when mlabel fails.
std::optional<std::string> get_fat_label(std::string_view name);
// The record of a partition from its hot-plug file, the usb-storage driver, blkid and /proc/partitions;
// nullopt when the disk has no hot-plug file.
std::optional<SD_T> get_sd_info(std::string_view name);

// The highest letter from 'U' down to 'A' that no record of the working list holds; else 'X'.
void assign_dev_letter(SD_T& sd, const SD_LIST& working);
// Every stored record to letter 'X' and dev_node "xxx".
void usb_reset_share_letters();
// The shares of a new record: a copy of the known record's, else one root share for everyone; the
// first share named after the letter when it had a default name.
void sd_set_default_shares(SD_T& sd, const SD_T* known);

// The USB port (1 or 2) of a partition or disk from its hot-plug file; -1 without one.
int sd_get_port(std::string_view name);
// The per-port lists of mounted partitions (runtime "usb", "sd_list", port).
void sd_record(std::string_view name, int port);
void sd_forget(std::string_view name, int port);
