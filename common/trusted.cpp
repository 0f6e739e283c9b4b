/*
 * Decides whether a name in a shared folder can be relied on, and replaces what stands there when
 * it cannot. The checks combine the file type from lstat with one test of owner and write bits.
 * own_folder and own_file keep what passes, and otherwise remove it and create it anew.
 */
#include "common/trusted.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/log.h"
#include "common/sys/sys.h"

namespace {

// Ours means the effective user of the process. Mode 0644 or 0755 passes; 0664 or 0777 fails on a
// write bit of group or others.
bool ours_and_closed(const struct stat& st) {
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool is_trusted_file(std::string_view device_path) {
    struct stat st {};
    if (sys::lstat(device_path, &st) != 0) return false;
    return S_ISREG(st.st_mode) && ours_and_closed(st);
}

bool is_trusted_dir(std::string_view device_path) {
    struct stat st {};
    if (sys::lstat(device_path, &st) != 0) return false;
    return S_ISDIR(st.st_mode) && ours_and_closed(st);
}

bool own_folder(std::string_view device_path, mode_t mode) {
    if (is_trusted_dir(device_path)) return true;
    struct stat st {};
    // Tells a name that is taken from one that is free, so a first creation prints nothing and
    // removes nothing.
    if (sys::lstat(device_path, &st) == 0) {
        console_printf(true, "%s is not a folder of root's closed to others: made afresh\n",
                       visible(device_path, 128).c_str());
        sys::remove_tree(device_path);
    }
    // Another user may have made the name again since: the check after mkdir decides.
    sys::mkdir(device_path, mode);
    if (!is_trusted_dir(device_path)) {
        console_printf(true, "%s could not be made a folder of root's\n", visible(device_path, 128).c_str());
        return false;
    }
    // A folder of ours in a folder others cannot rename in: the name stays this folder.
    sys::chmod(device_path, mode);
    return true;
}

bool trusted_file_else_removed(std::string_view device_path) {
    struct stat st {};
    // A missing file is the ordinary case and gives false without a console line.
    if (sys::lstat(device_path, &st) != 0) return false;
    if (S_ISREG(st.st_mode) && ours_and_closed(st)) return true;
    console_printf(true, "%s is not a file of root's closed to others: removed\n",
                   visible(device_path, 128).c_str());
    sys::remove_tree(device_path);
    return false;
}

bool own_file(std::string_view device_path, mode_t mode) {
    // The order matters: make_private_file removes whatever it finds, so it may run only after the
    // check has found nothing worth keeping.
    return trusted_file_else_removed(device_path) || make_private_file(device_path, mode);
}

bool make_private_file(std::string_view device_path, mode_t mode) {
    sys::remove_tree(device_path);
    // O_EXCL makes the open fail if the name has come back since the removal, even as a link, so
    // the descriptor belongs to a file created here.
    int fd = sys::open(device_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // The creation mask may have taken bits the reader needs.
    bool made = ::fchmod(fd, mode) == 0;
    ::close(fd);
    return made;
}
