/*
 * Formats shell commands, saves a list of them as a script, and later runs that script once and
 * deletes it. The path is the only link between writing and running, so both calls must be given
 * the same one.
 */
#include "svcmux/ipv6/undo6.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/trusted.h"

namespace ipv6 {

std::string undo_line(const char* format, ...) {
    // Room for kSystemMaxCommand characters and the closing null; vsnprintf cuts longer text
    // there.
    char buf[kSystemMaxCommand + 1];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

bool write_undo_file(std::string_view device_path, const std::vector<std::string>& commands) {
    std::string text;
    for (const std::string& command : commands) text += command + "\n";
    if (sys::replace_file(device_path, text, 0600)) return true;
    LOG_FILE("cannot write %.*s\n", static_cast<int>(device_path.size()), device_path.data());
    return false;
}

void run_undo_file(std::string_view device_path) {
    const std::string path(device_path);
    struct stat st {};
    // lstat looks at the name itself, so a dangling link still counts as present and is removed
    // below.
    if (sys::lstat(path, &st) != 0) return;
    if (is_trusted_file(path))
        SYSTEM("/bin/sh %s", path.c_str());
    else
        LOG_FILE("%s is not a regular file of ours closed to others, removed without running it\n",
                 path.c_str());
    sys::unlink(path);
}

}  // namespace ipv6
