// Questions about the volumes of the shares: which device holds a path, its free space, FAT or not.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/shell.h"
#include "common/sys/sys.h"
#include "libfetchq/fetchq.h"
#include "libfetchq/task_store.h"

namespace fetchq {

namespace {

constexpr std::string_view kMounts = "/proc/mounts";

// The fields of a mount table or df line: split at spaces, or at tabs in a line without spaces.
std::vector<std::string_view> split_fields(std::string_view line, std::string_view separators) {
    // The fields are views into the line, so they hold just as long as its buffer is unchanged.
    // Neighbouring separators yield no empty field: two spaces between a and b still give two
    // fields.
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find_first_of(separators, at);
        if (end == std::string_view::npos) end = line.size();
        if (end > at) fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

// A line with a space is split at spaces but not at tabs, so a tab inside a field survives. Line
// ends separate in both cases, or the newline that fgets keeps would stick to the last field.
std::string_view separator_of(std::string_view line) {
    return line.find(' ') != std::string_view::npos ? " \r\n" : "\t\r\n";
}

std::string without_double_slashes(std::string path) {
    // Searching again after each erased slash also reduces longer runs: "/mnt///U/" becomes
    // "/mnt//U/", then "/mnt/U/", and the next line drops the last slash. A lone "/" stays, since
    // it is the root.
    for (size_t at; (at = path.find("//")) != std::string::npos;) path.erase(at, 1);
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::optional<std::string> device_of(std::string_view path) {
    FILE* in = sys::fopen(kMounts, "r");
    if (in == nullptr) return std::nullopt;
    std::optional<std::string> device;
    char line[127];
    while (!device && std::fgets(line, sizeof line, in) != nullptr) {
        std::string_view text(line);
        if (text.find(path) == std::string_view::npos) continue;
        std::string_view separator = text.find(' ') != std::string_view::npos ? " " : "\t";
        device = std::string(text.substr(0, text.find_first_of(separator)));
    }
    std::fclose(in);
    return device;
}

// The available blocks of df's line for exactly this device: another device whose name only begins
// with it (sda1 and sda10) has a line of its own.
unsigned long long free_blocks(std::string_view device) {
    std::string listing;
    if (myPipe("/bin/df", listing) != 0) return 0;
    size_t at = 0;
    while (at < listing.size()) {
        size_t end = listing.find('\n', at);
        std::string_view line =
            std::string_view(listing).substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? listing.size() : end + 1;
        std::vector<std::string_view> fields = split_fields(line, " \t");
        // df's columns are device, size, used and available, so "/dev/sda1 1000 400 600 40% /mnt"
        // gives 600. The count is tested first because a shorter line has no fourth field.
        if (fields.size() >= 4 && fields[0] == device)
            return std::strtoull(std::string(fields[3]).c_str(), nullptr, 10);
    }
    return 0;
}

// 600 free blocks give 600 * 1024 = 614400 bytes. A share with no mount line gives 0, the same
// answer as a full one.
unsigned long long free_bytes(std::string_view share) {
    std::optional<std::string> device = device_of("/tmp/mnt/shares/" + std::string(share));
    return device ? free_blocks(*device) * 1024ULL : 0;
}

bool is_fat(std::string_view path) {
    std::string wanted = without_double_slashes(std::string(path));
    FILE* in = sys::fopen(kMounts, "r");
    if (in == nullptr) return false;
    bool fat = false;
    char line[511];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        std::vector<std::string_view> fields = split_fields(line, separator_of(line));
        // The path may name a device or a mount point, but it must equal the field in full. The
        // first such line decides.
        if (fields.size() < 3 || (fields[0] != wanted && fields[1] != wanted)) continue;
        fat = ::strcasecmp(std::string(fields[2]).c_str(), "vfat") == 0;
        break;
    }
    std::fclose(in);
    return fat;
}

}  // namespace fetchq

extern "C" {

int GetDevFromPath(const char* path, char* device) {
    if (path == nullptr || device == nullptr) return -1;
    return fetchq::guarded(-1, [&] {
        std::optional<std::string> found = fetchq::device_of(path);
        if (!found) return -1;
        // The caller's buffer must hold the name and its terminator. device_of reads at most 126
        // characters of a line, so 127 bytes are enough. On -1 the buffer is left untouched.
        std::memcpy(device, found->c_str(), found->size() + 1);
        return 0;
    });
}

unsigned long long get_free_blocks(const char* device) {
    if (device == nullptr) return 0;
    return fetchq::guarded(0ULL, [&] { return fetchq::free_blocks(device); });
}

unsigned long long get_free_size(const char* device) {
    return get_free_blocks(device) * 1024ULL;
}

// Takes the name of a share, where get_free_size takes a device.
unsigned long long GetHDDFreeSize(const char* share) {
    if (share == nullptr) return 0;
    return fetchq::guarded(0ULL, [&] { return fetchq::free_bytes(share); });
}

// 0 also covers a null path, a mount table that cannot be opened and a path with no line in it, so
// it does not prove another file system.
int IsFATFilesystem(const char* path) {
    if (path == nullptr) return 0;
    return fetchq::guarded(0, [&] { return fetchq::is_fat(path) ? 1 : 0; });
}

}  // extern "C"
