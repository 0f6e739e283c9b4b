// The update-information document's firmware form and the version rule of the firmware upgrader.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

extern "C" {

// One section of the firmware form, laid out by byte offset: the platform's firmware check reads
// the same record.
struct fw_fileinfo {
    char major[100];  // the section's header line as read, "" when found by the loose rule
    char remote_file[150];
    char md5[40];
    char server_name[102];  // never filled here
    uint32_t img_size;
};
static_assert(sizeof(fw_fileinfo) == 396);
}

// Rewrites a UTF-16 text file (with a byte-order mark) as UTF-8 in place; 0 when the file is
// unchanged or converted, -1 when it cannot be read or written.
int unicode2utf8(std::string_view path);

// Fills the record from the section of the firmware form at the path; 0 when the section has a
// file, a digest and a non-zero size, else -1.
int get_down_para2(std::string_view path, fw_fileinfo* record, std::string_view section);

// Four version numbers of an image name ("K7320-V1.0.1.12.img"), numbers not read staying 0;
// nullopt when the name carries no version of that form.
struct fw_version {
    int n[4] = {0, 0, 0, 0};
};
std::optional<fw_version> remote_file_version(std::string_view remote_file);

// 0 when the record's image is newer than the running firmware (/etc/version) by its first three
// numbers, else -1; writes the image's version to /etc/new_version.
int is_need_upg_fw(const fw_fileinfo* record);
