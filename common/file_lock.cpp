/*
 * Takes an flock on a file and, for a lock shared with descendants, lists the holder in an
 * environment variable that child processes inherit. The constructor looks there first and skips
 * the flock when the named holder is this process or an ancestor; otherwise it waits, then adds
 * its own entry. The destructor takes that entry out before it closes the file.
 */
#include "common/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/proc.h"
#include "common/sys/sys.h"
#include "common/text.h"

namespace {

std::string holders() {
    const char* value = std::getenv(kLockHoldersVariable);
    return value == nullptr ? std::string() : std::string(value);
}

// Whether the environment entry "<pid>@<lock file>" names the lock `device_path`.
bool names_lock(const std::string& entry, const std::string& device_path) {
    const size_t at = entry.find('@');
    return at != std::string::npos && entry.compare(at + 1, std::string::npos, device_path) == 0;
}

// The process named as the holder of `device_path` in the environment; 0 when none is.
pid_t named_holder(const std::string& device_path) {
    for (const std::string& entry : text::words(holders())) {
        // atoi stops at the '@', so "12@/var/lock/a" gives 12.
        if (names_lock(entry, device_path)) return static_cast<pid_t>(std::atoi(entry.c_str()));
    }
    return 0;
}

bool held_above(const std::string& device_path) {
    const pid_t holder = named_holder(device_path);
    // An flock taken through a second open conflicts even within one process, so a holder asking
    // again would wait for itself without the getpid test.
    return holder > 0 && (holder == ::getpid() || is_ancestor(holder));
}

// The environment's entries without those of `device_path` (a holder that is gone), plus `added`.
void set_holders(const std::string& device_path, const std::string& added) {
    std::string kept;
    for (const std::string& entry : text::words(holders())) {
        // With "5@/a 1@/b" and process 9 taking /a, the result is "1@/b 9@/a".
        if (entry == added || names_lock(entry, device_path)) continue;
        kept += (kept.empty() ? "" : " ") + entry;
    }
    if (!added.empty()) kept += (kept.empty() ? "" : " ") + added;
    if (kept.empty())
        ::unsetenv(kLockHoldersVariable);
    else
        ::setenv(kLockHoldersVariable, kept.c_str(), 1);
}

}  // namespace

file_lock::file_lock(const std::string& device_path, sharing shared) {
    if (shared == sharing::descendants && held_above(device_path)) {
        by_ancestor_ = true;
        return;
    }
    const size_t slash = device_path.rfind('/');
    if (slash != std::string::npos && slash > 0) sys::mkdir_p(device_path.substr(0, slash), 0755);
    fd_ = sys::open(device_path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // An interrupted wait is started again; another error sets fd_ to -1, which ends the loop with
    // the lock not held.
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    if (fd_ < 0 || shared != sharing::descendants) return;
    announced_ = std::to_string(::getpid()) + "@" + device_path;
    set_holders(device_path, announced_);
}

file_lock::file_lock(file_lock&& other) noexcept
    : fd_(other.fd_), by_ancestor_(other.by_ancestor_), announced_(std::move(other.announced_)) {
    other.fd_ = -1;
    other.by_ancestor_ = false;
    // A moved-from string may keep its text, and the old object's destructor would then remove the
    // entry the new one still needs.
    other.announced_.clear();
}

file_lock::~file_lock() {
    if (!announced_.empty()) set_holders(announced_.substr(announced_.find('@') + 1), "");
    if (fd_ >= 0) ::close(fd_);
}
