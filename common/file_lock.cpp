#include "common/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "common/sys/sys.h"

file_lock::file_lock(const std::string& device_path) {
    const size_t slash = device_path.rfind('/');
    if (slash != std::string::npos && slash > 0) sys::mkdir_p(device_path.substr(0, slash), 0755);
    fd_ = sys::open(device_path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
        }
    }
}

file_lock::file_lock(file_lock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

file_lock::~file_lock() {
    if (fd_ >= 0) ::close(fd_);
}
