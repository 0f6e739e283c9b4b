/*
 * Loads the tun.ko kernel module if one is found, and passes start or stop to a daemon kept under
 * /tmp. The daemon's directory and file are checked before each command to it, and a failed check
 * only logs a line.
 */
#include "svcmux/kwilt/kwilt.h"

#include <dirent.h>

#include <optional>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/trusted.h"

namespace kwilt {
namespace {

constexpr const char* kDir = "/tmp/kwilt";
constexpr const char* kDaemon = "/tmp/kwilt/daemon";

// The first file named `name` in the tree under `dir` (device paths).
std::optional<std::string> find_file(const std::string& dir, std::string_view name, int depth = 0) {
    // Bounds the recursion: with /lib/modules at depth 0, a file in
    // /lib/modules/x/kernel/drivers/net is found at depth 4.
    if (depth > 8) return std::nullopt;
    DIR* d = sys::opendir(dir);
    if (d == nullptr) return std::nullopt;
    std::optional<std::string> found;
    while (!found) {
        const struct dirent* entry = ::readdir(d);
        if (entry == nullptr) break;
        std::string entry_name = entry->d_name;
        if (entry_name == "." || entry_name == "..") continue;
        std::string path = dir + "/" + entry_name;
        struct stat st {};
        // lstat does not follow links, so a linked directory is not entered and cannot lead the
        // search in circles.
        if (sys::lstat(path, &st) != 0) continue;
        if (S_ISREG(st.st_mode) && entry_name == name) found = path;
        if (S_ISDIR(st.st_mode)) found = find_file(path, name, depth + 1);
    }
    ::closedir(d);
    return found;
}

bool daemon_trusted() {
    if (is_trusted_dir(kDir) && is_trusted_file(kDaemon)) return true;
    LOG_FILE("%s is not a file of ours closed to others: not run\n", kDaemon);
    return false;
}

}  // namespace
}  // namespace kwilt

int start_kwilt() {
    if (std::optional<std::string> module = kwilt::find_file("/lib/modules", "tun.ko"))
        SYSTEM("/sbin/insmod %s", shell_quote(*module).c_str());
    // The module is loaded first, whether or not the daemon passes its check. The & keeps the
    // shell from waiting for the daemon.
    if (kwilt::daemon_trusted()) SYSTEM("/tmp/kwilt/daemon start &");
    return 0;
}

int stop_kwilt() {
    if (kwilt::daemon_trusted()) SYSTEM("/tmp/kwilt/daemon stop &");
    return 0;
}
