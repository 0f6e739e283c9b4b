/*
 * Plays three UBI command-line tools against ordinary files, with run_ubi_tool choosing the tool
 * by name. They share two pieces of state: the ubi0 line in the proc_devices file, which means
 * "attached", and the volume folders under kVolumes. Attaching comes first, since making a volume
 * fails without that line. Detaching takes only the line away, so the folders are still there at
 * the next attach unless the image is then found blank.
 */
#include "lab/tools/standin_ubi.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/sys/sys.h"
#include "platform/vendor/vendor_files.h"

namespace {

constexpr const char* kVolumes = "/var/vendor/ubi0";
constexpr std::string_view kUbi0Line = "249 ubi0\n";

// The word after an option ("" when there is none).
std::string option(int argc, char** argv, std::string_view name) {
    // Stopping one word early keeps argv[i + 1] inside the arguments: an option given as the last
    // word counts as absent.
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name) return argv[i + 1];
    return "";
}

bool attached() {
    return sys::read_file(vendor_path(vendor_file::proc_devices)).value_or("").find("ubi0") !=
           std::string::npos;
}

// A partition without the magic at the start of one of its first ten erase blocks gets it at its
// start, as the driver's format of an empty device would; a readable partition is needed.
bool format_if_blank(int fd) {
    char magic[4] = {};
    // A missing file has already failed in attach; an image too short to hold four bytes fails
    // here.
    if (::pread(fd, magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic)) return false;
    // Offsets 0, 131072, ... 1179648 are tried. A block past the end of a short image reads fewer
    // than four bytes and is passed over.
    for (off_t block = 0; block < 10; ++block)
        if (::pread(fd, magic, sizeof magic, block * 131072) == 4 && std::memcmp(magic, "UBI#", 4) == 0)
            return true;
    // Folders left from an earlier image must go before the magic is written: once it is there,
    // later attaches return above and would show the old volumes again.
    std::filesystem::remove_all(kVolumes);
    return ::pwrite(fd, "UBI#", 4, 0) == 4;
}

int attach(int argc, char** argv) {
    if (option(argc, argv, "-m") != "28") {
        std::fputs("ubiattach: the lab has only mtd28\n", stderr);
        return 1;
    }
    int fd = sys::open(vendor_path(vendor_file::mtdblock28), O_RDWR | O_NOFOLLOW);
    bool formatted = fd >= 0 && format_if_blank(fd);
    if (fd >= 0) ::close(fd);
    if (!formatted) {
        std::fputs("ubiattach: cannot attach mtd28\n", stderr);
        return 1;
    }
    // A second attach succeeds without adding a second line, so the single erase in detach is
    // enough.
    if (!attached()) sys::append_file(vendor_path(vendor_file::proc_devices), kUbi0Line);
    return 0;
}

int detach() {
    std::string devices = sys::read_file(vendor_path(vendor_file::proc_devices)).value_or("");
    size_t at = devices.find(kUbi0Line);
    if (at == std::string::npos) {
        std::fputs("ubidetach: no UBI device attached\n", stderr);
        return 1;
    }
    // Erases exactly what attach appended, newline included, and leaves the other devices' lines
    // as they were.
    devices.erase(at, kUbi0Line.size());
    return sys::write_file(vendor_path(vendor_file::proc_devices), devices) ? 0 : 1;
}

int make_volume(int argc, char** argv) {
    std::string name = option(argc, argv, "-N");
    // The name becomes one folder directly under kVolumes: a slash or a leading dot (".." would be
    // the parent folder) is refused. The empty test comes before name[0] is looked at.
    if (!attached() || name.empty() || name.find('/') != std::string::npos || name[0] == '.') {
        std::fputs("ubimkvol: no UBI device or no volume name\n", stderr);
        return 1;
    }
    std::string folder = std::string(kVolumes) + "/" + name;
    if (sys::exists(folder)) {
        std::fprintf(stderr, "ubimkvol: volume %s exists\n", name.c_str());
        return 1;
    }
    return sys::mkdir_p(folder) == 0 ? 0 : 1;
}

}  // namespace

int run_ubi_tool(const char* name, int argc, char** argv) {
    std::string_view tool = name;
    if (tool == "ubiattach") return attach(argc, argv);
    if (tool == "ubidetach") return detach();
    return make_volume(argc, argv);
}
