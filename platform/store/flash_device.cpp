#include "platform/store/flash_device.h"

#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "common/sys/sys.h"
#include "platform/store/store.h"

namespace store {
namespace {

constexpr off_t kFileEraseBlock = 131072;  // the board's erase block, for the files standing in
constexpr size_t kReadBlock = 4096;

off_t round_up(off_t value, off_t unit) {
    return (value + unit - 1) / unit * unit;
}

bool pwrite_all(int fd, std::string_view data, off_t at) {
    while (!data.empty()) {
        ssize_t n = ::pwrite(fd, data.data(), data.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
        at += n;
    }
    return true;
}

// Up to length bytes from `at`; fewer at the end of the file.
std::string pread_up_to(int fd, size_t length, off_t at) {
    std::string out(length, '\0');
    size_t got = 0;
    while (got < length) {
        ssize_t n = ::pread(fd, out.data() + got, length - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return out;
}

// A copy without an integrity line tells no length: it ends where the erased rest of the partition
// begins, a block of nothing but 0xFF bytes (or the end of an ordinary file).
std::string read_up_to_erased(int fd, std::string head) {
    while (head.size() < kFlashMaxLength) {
        std::string block = pread_up_to(fd, kReadBlock, static_cast<off_t>(head.size()));
        if (block.find_first_not_of('\xff') == std::string::npos) break;
        head += block;
    }
    return head;
}

bool write_at_start(int fd, std::string_view data) {
    std::optional<flash_layout> geometry = flash_geometry(fd);
    if (!geometry) return false;
    std::string padded(data);
    padded.resize(static_cast<size_t>(round_up(static_cast<off_t>(data.size()), geometry->write_unit)),
                  '\xff');
    if (geometry->mtd && static_cast<off_t>(padded.size()) > geometry->size) {
        errno = ENOSPC;
        return false;
    }
    if (!erase_flash(fd, *geometry, 0, round_up(static_cast<off_t>(padded.size()), geometry->erase_block)) ||
        !pwrite_all(fd, padded, 0)) {
        return false;
    }
    // A flash device has written when write returns (and has no fsync); a file has not.
    if (!geometry->mtd && ::fsync(fd) != 0) return false;
    if (pread_up_to(fd, data.size(), 0) != data) {
        errno = EIO;
        return false;
    }
    return true;
}

bool erase_all(int fd) {
    std::optional<flash_layout> geometry = flash_geometry(fd);
    return geometry && erase_flash(fd, *geometry, 0, geometry->size);
}

// Runs the step on the device at the path opened for writing in place: never made, never through a
// link. errno of a failed step survives the close.
bool in_place(std::string_view device_path, bool (*step)(int fd, std::string_view data),
              std::string_view data) {
    int fd = sys::open(device_path, O_RDWR | O_NOFOLLOW);
    if (fd < 0) return false;
    bool ok = step(fd, data);
    int error = errno;
    bool closed = ::close(fd) == 0;
    if (!ok) errno = error;
    return ok && closed;
}

}  // namespace

flash_write flash_write_for(const struct stat* st) {
    if (st == nullptr || S_ISREG(st->st_mode)) return flash_write::replace;
    return S_ISCHR(st->st_mode) ? flash_write::in_place : flash_write::refuse;
}

std::optional<flash_layout> flash_geometry(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    if (S_ISREG(st.st_mode)) return flash_layout{st.st_size, kFileEraseBlock, 1, false};
    struct mtd_info_user info {};
    if (!S_ISCHR(st.st_mode)) {
        errno = ENODEV;
        return std::nullopt;
    }
    if (::ioctl(fd, MEMGETINFO, &info) != 0) return std::nullopt;  // raw-call: an opened flash device
    return flash_layout{static_cast<off_t>(info.size), static_cast<off_t>(info.erasesize),
                        std::max<off_t>(info.writesize, 1), true};
}

bool erase_flash(int fd, const flash_layout& geometry, off_t from, off_t to) {
    to = std::min(to, geometry.size);
    const std::string erased(static_cast<size_t>(geometry.mtd ? 0 : geometry.erase_block), '\xff');
    for (off_t at = from; at < to; at += geometry.erase_block) {
        if (geometry.mtd) {
            struct erase_info_user block {
                static_cast<uint32_t>(at), static_cast<uint32_t>(geometry.erase_block)
            };
            if (::ioctl(fd, MEMERASE, &block) != 0) return false;  // raw-call: an opened flash device
        } else if (!pwrite_all(fd, std::string_view(erased).substr(0, static_cast<size_t>(to - at)), at)) {
            return false;
        }
    }
    return true;
}

bool write_flash_in_place(std::string_view device_path, std::string_view data) {
    return in_place(device_path, write_at_start, data);
}

bool erase_flash_in_place(std::string_view device_path) {
    return in_place(device_path, [](int fd, std::string_view) { return erase_all(fd); }, {});
}

std::string read_flash_copy(std::string_view device_path) {
    int fd = sys::open(device_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return "";
    std::string head = pread_up_to(fd, kFlashHeadSize, 0);
    std::optional<size_t> size = flash_copy_size(head);
    std::string copy = size ? pread_up_to(fd, *size, 0) : read_up_to_erased(fd, std::move(head));
    ::close(fd);
    return copy;
}

}  // namespace store
