/*
 * Sends a notice to a kernel switch: the text is checked before anything is opened, the path comes
 * from vendor_path(), and the line goes out in a single write.
 */
#include "platform/vendor/vendor_proc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "common/log.h"
#include "common/sys/sys.h"

namespace {

// Accepts 0x20 to 0x7e only. Tabs, line breaks, DEL and bytes above 0x7f fail whether char is
// signed or not.
bool one_printable_line(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

}  // namespace

int vendor_proc_write(vendor_file file, std::string_view text) {
    if (!one_printable_line(text)) {
        LOG_FILE("notice for %s refused: \"%s\"\n", std::string(vendor_board_path(file)).c_str(),
                 visible(text).c_str());
        return -1;
    }
    // Not created when missing: a switch exists only while its module is loaded.
    const int fd = sys::open(vendor_path(file), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    const std::string line = std::string(text) + "\n";
    // A short write is a failure and is not continued, since the remainder would arrive as a
    // second write.
    const bool whole = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // Closed before the result is judged, so a failed write does not leak the descriptor.
    const bool closed = ::close(fd) == 0;
    return whole && closed ? 0 : -1;
}
