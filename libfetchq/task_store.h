// The store's places, names, key=value files and lock, shared by the operations of the library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "libfetchq/fetchq.h"

namespace fetchq {

// ---- calls across the C interface ------------------------------------------------------------------

// Runs one exported operation: nothing thrown inside (memory running out) crosses into a C caller,
// which gets `failed` instead.
template <class Result, class Body>
Result guarded(Result failed, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

// The HTTP and FTP fetch tool, which also fetches torrent files.
inline constexpr const char* kFetchTool = "/usr/sbin/wget_kx";

// ---- places ---------------------------------------------------------------------------------------

// The volume rule of FirstAvaibleVolume.
std::string volume();
// /mnt/shares/<volume>/quorvel_downloader
std::string base_dir();
std::string hex_name(std::string_view name);
// The task file of a hex name: base/<hex>, or base/<first 243>/<rest> from 256 hex characters on.
std::string task_file(const std::string& hex);
// A status copy in dir (the base directory or /var/tmp): dir/<hex>.status, split from 249 on.
std::string status_file(std::string_view dir, const std::string& hex);
inline constexpr std::string_view kRamStatusDir = "/var/tmp";
// The name file the fetch tool leaves for a fetched torrent: /tmp/<hex>, split as a task file.
std::string name_file(const std::string& hex);
// Whether a name from a torrent, an address or a tool names one entry of a folder: "", ".", ".." or
// a name holding "/" would name the folder itself, its parent or a place elsewhere.
bool one_entry(std::string_view name);
// Makes the split directory a writer of `file` needs (mode 0775, set again past the umask).
void make_split_dir(const std::string& file);

// ---- key=value files ------------------------------------------------------------------------------

inline constexpr int kBadValue = -4;  // BT_SetStr's code for a key or value that would add lines
bool has_line_end(std::string_view text);
// BT_SetStr on a device path.
int set_key(std::string_view key, std::string_view value, const std::string& file);

// One field a key=value line may fill: a text of `size` bytes, a signed or an unsigned number.
struct field {
    std::string_view key;
    char* text = nullptr;
    size_t size = 0;
    int* number = nullptr;
    uint32_t* unsigned_number = nullptr;
    bool empty_keeps = false;  // an empty value leaves the field as it was
    bool secret = false;       // the value is a password in its protected form
};
// Fills the fields from the file's lines (read 311 characters at a time): the first field whose key the
// line begins with takes the text after the line's first "=". False when the file cannot be opened.
bool read_fields(const std::string& file, std::span<const field> fields);
// Copies text into a field of `size` bytes, cut to fit.
void copy_cut(char* to, size_t size, std::string_view text);

// ---- volumes -------------------------------------------------------------------------------------

// The device of the first mount table line that holds the path.
std::optional<std::string> device_of(std::string_view path);
unsigned long long free_blocks(std::string_view device);
// Free bytes of the share's device; 0 when it is not known.
unsigned long long free_bytes(std::string_view share);
// Whether the path is a device or mount point of a vfat volume.
bool is_fat(std::string_view path);

// ---- the store's lock -----------------------------------------------------------------------------

// Adding, deleting and re-adding: 60 tries 2 s apart; false when the last one failed.
bool take_store_lock();
void release_store_lock();
// Priority and status changes go on after the same wait and remove the lock file at the end, held
// or not: a lock left by a process that died is cleared this way.
template <class Change>
int under_change_lock(Change change) {
    take_store_lock();
    int rc = change();
    release_store_lock();
    return rc;
}

// ---- tasks ----------------------------------------------------------------------------------------

// GetDownTaskInfo on a name that is neither null nor empty.
int read_task(down_task& task, std::string_view name);
// /tmp/mnt/shares/<share><subdirectory>
std::string download_dir(const down_task& task);
// Writes the task file of a request with its task_start; false when it cannot be written.
bool write_task(const down_task& task, int task_start);
// AddDownTask.
int add_task(down_task& task);
// DelDownTaskCache and reAddDownTask.
int delete_task(std::string_view name, bool keep_torrent);
int readd_task(std::string_view name);
// remove_download_cache, remove_download_all_cache and remove_resume_cache.
void remove_partial(const down_task_status& status, const down_task& task);
void remove_all_of(const down_task_status& status, const down_task& task);
void remove_resume(const down_task_status& status);
// GetDownTaskStatus.
int read_status(down_task_status& status, std::string_view name);
// The run registry of the download programs: entries bt.<pid> and task.<pid>, each naming its task
// on its first line.
inline constexpr std::string_view kRegistry = "/var/run/down";
// Calls visit with the name and device path of every entry of a folder but "." and "..";
// false when the folder cannot be opened.
bool for_each_entry(const std::string& dir,
                    const std::function<void(std::string_view, const std::string&)>& visit);
// The first line of a registry entry (at most 256 bytes), line end included.
std::optional<std::string> first_line(const std::string& file);
// Whether the first line of a run registry entry is the name exactly.
bool is_running(std::string_view name);
// Calls `counted` for every entry of the base directory that counts towards the list's limit, in
// directory order, with the task's hex name, or nullptr for a split directory itself (which stands
// for no task); stops when it gives false.
void walk_tasks(const std::function<bool(const std::string* hex)>& counted);

}  // namespace fetchq
