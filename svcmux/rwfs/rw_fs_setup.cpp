/*
 * Brings up a UBI volume with a ubifs file system on one flash partition and mounts it at a fixed
 * directory. Start takes the partition number from the device name, makes the device nodes, clears
 * an old mount and attachment, erases the flash if it clearly holds no UBI image, then attaches,
 * creates the volume and mounts it. The results of the shell commands are not looked at; whether
 * it worked is read from /proc/mounts at the end. Stop undoes the mount and the attachment.
 */
#include "svcmux/rwfs/rw_fs_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/vendor/vendor_files.h"

namespace rwfs {
namespace {

// /proc/mounts shows this directory without the final slash, and rwfs_is_mounted compares with
// that form, so the two must be changed together.
constexpr const char* kMountPoint = "/tmp/RWFS/";
// 128 KiB; block n is looked for at n * 131072, so block 1 starts at byte 131072.
constexpr off_t kEraseBlock = 131072;
constexpr int kBlocksLooked = 10;
constexpr size_t kHeaderRead = 99;

// The number of the partition in a device name ("/dev/mtdblock28" -> 28); 0 when it holds none.
int partition_number(std::string_view device) {
    // The copy gives atoi a terminated text. It stops at the first character that is no digit, so
    // only the first run of digits counts.
    std::string digits(rwfs_find_digit(device));
    return digits.empty() ? 0 : std::atoi(digits.c_str());
}

// What one block's header says; nullopt when it cannot be read whole.
std::optional<bool> block_has_magic(int fd, int block, std::string_view path) {
    unsigned char header[kHeaderRead];
    ssize_t got = ::pread(fd, header, sizeof header, block * kEraseBlock);
    // A short read counts as unreadable, not as "no magic", because a wrong "no" would lead to an
    // erase.
    if (got != static_cast<ssize_t>(sizeof header)) {
        LOG_FILE("can't read %.*s block %d\n", static_cast<int>(path.size()), path.data(), block);
        return std::nullopt;
    }
    LOG_FILE("block %d header:%x %x %x %x %x\n", block, header[0], header[1], header[2], header[3],
             header[4]);
    // The length 4 is given because the header is raw bytes without a terminator. "UBI#" opens
    // each erase block that UBI has formatted.
    return std::string_view(reinterpret_cast<const char*>(header), 4) == "UBI#";
}

// The UBI control node's "major:minor" from the driver's file, each checked as a number.
struct node_numbers {
    long major;
    long minor;
};
// "10:59\n" gives 10 and 59. The line end must go before the check, or the minor would not be a
// plain number. The limits are those of Linux device numbers: 12 bits of major, 20 bits of minor.
std::optional<node_numbers> ubi_ctrl_numbers(std::string_view text) {
    text = text.substr(0, 100);
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view minor = text.substr(colon + 1);
    while (!minor.empty() && (minor.back() == '\n' || minor.back() == ' ')) minor.remove_suffix(1);
    auto major_value = check_int(text.substr(0, colon), 0, 4095);
    auto minor_value = check_int(minor, 0, 1048575);
    if (!major_value || !minor_value) return std::nullopt;
    return node_numbers{*major_value, *minor_value};
}

bool make_ubi_ctrl_node() {
    std::optional<std::string> dev = sys::read_file(vendor_path(vendor_file::ubi_ctrl_dev));
    if (!dev) {
        LOG_FILE("NO ubi driver\n");
        return false;
    }
    std::optional<node_numbers> numbers = ubi_ctrl_numbers(*dev);
    if (!numbers) {
        LOG_FILE("can't read ubi dev_id\n");
        return false;
    }
    // mknod fails on a name that exists, and the old node may carry other numbers. The removal
    // comes after the checks, so an unreadable driver file leaves the old node in place.
    SYSTEM("/usr/sbin/rm -rf /dev/ubi_ctrl");
    SYSTEM("/usr/sbin/mknod /dev/ubi_ctrl c %ld %ld", numbers->major, numbers->minor);
    return true;
}

// The major number of the first line of /proc/devices naming ubi0 (lines cut at 99 characters).
std::optional<int> ubi0_major(std::string_view devices) {
    // Each pass cuts one line off the front, so the loop ends even without a final line break; min
    // also turns npos into 99. From a line such as "247 ubi0" atoi takes 247 and stops at the
    // blank.
    while (!devices.empty()) {
        size_t nl = devices.find('\n');
        std::string line(devices.substr(0, std::min<size_t>(nl, 99)));
        devices = nl == std::string_view::npos ? std::string_view{} : devices.substr(nl + 1);
        if (line.find("ubi0") != std::string::npos) return std::atoi(line.c_str());
    }
    return std::nullopt;
}

// The volume is made on every start: on an image that holds it already the command fails and the
// existing volume is mounted.
void mount_volume(int major, const char* dir) {
    // The major number is handed out when UBI attaches, so a node from an earlier attach may be
    // wrong and is made anew. Minor 0 is the UBI device itself, which ubimkvol needs; volumes
    // follow from minor 1.
    SYSTEM("/usr/sbin/rm -rf /dev/ubi0");
    SYSTEM("/usr/sbin/mknod /dev/ubi0 c %d 0", major);
    SYSTEM("/usr/sbin/ubimkvol /dev/ubi0 -N vol_name -s %sMiB", "30");
    SYSTEM("/usr/sbin/mkdir %s", dir);
    SYSTEM("/usr/sbin/mount -t ubifs ubi0:vol_name %s", dir);
    SYSTEM("/usr/sbin/touch %s/ready", dir);
}

// Erases the partition only on a clear "no UBI image": a device that cannot be read keeps its data.
void erase_unless_ubi(std::string_view device, int number) {
    switch (rwfs_mtd_has_correct_fs_magic(vendor_path(vendor_file::mtdblock28))) {
        case rwfs_magic::absent:
            rwfs_erase_mtd(device);
            return;
        case rwfs_magic::unknown:
            LOG_FILE("mtd%d unreadable: not erased\n", number);
            return;
        case rwfs_magic::present:
            return;
    }
}

}  // namespace
}  // namespace rwfs

// Returns 0 in every case; the outcome is only logged.
int start_rwfs() {
    std::string_view device = vendor_board_path(vendor_file::mtdblock28);
    int n = rwfs::partition_number(device);
    if (n < 1) {
        LOG_FILE("RWFS_MTD format error:%.*s\n", static_cast<int>(device.size()), device.data());
    } else {
        // Each MTD partition has two character minors, the even one writable and the odd one
        // read-only: partition 28 gets minor 56. The block node uses the partition number itself.
        SYSTEM("/usr/sbin/mknod /dev/mtd%d c 90 %d", n, 2 * n);
        SYSTEM("/usr/sbin/mknod /dev/mtdblock%d b 31 %d", n, n);
        // The order matters: a mounted volume keeps UBI busy and the detach would fail, and the
        // flash must be detached before it is erased.
        SYSTEM("/usr/sbin/umount %s", rwfs::kMountPoint);
        SYSTEM("/usr/sbin/ubidetach /dev/ubi_ctrl -m %d", n);
        rwfs::erase_unless_ubi(device, n);
        mount_mtd_rw_fs(std::string(device).c_str(), rwfs::kMountPoint);
    }
    LOG_FILE("%s", rwfs_is_mounted() ? "rwfs mounted ok\n" : "rwfs mounted NOT ok\n");
    return 0;
}

int stop_rwfs() {
    SYSTEM("/usr/sbin/umount %s", rwfs::kMountPoint);
    SYSTEM("/usr/sbin/ubidetach /dev/ubi_ctrl -m %d",
           rwfs::partition_number(vendor_board_path(vendor_file::mtdblock28)));
    return 0;
}

// "Absent" needs all ten blocks to be read without finding the magic. The first unreadable block
// ends the search as unknown, the first magic as present. The loop is left by break, so the
// descriptor is closed on each path.
rwfs_magic rwfs_mtd_has_correct_fs_magic(std::string_view path) {
    int fd = sys::open(path, O_RDONLY);
    if (fd < 0) {
        LOG_FILE("can't open %.*s\n", static_cast<int>(path.size()), path.data());
        return rwfs_magic::unknown;
    }
    rwfs_magic answer = rwfs_magic::absent;
    for (int block = 0; block < rwfs::kBlocksLooked; ++block) {
        std::optional<bool> magic = rwfs::block_has_magic(fd, block, path);
        if (!magic) {
            answer = rwfs_magic::unknown;
            break;
        }
        if (*magic) {
            LOG_FILE("skipped %d block and find a ubi magic\n", block);
            answer = rwfs_magic::present;
            break;
        }
        LOG_FILE("skip %d block\n", block + 1);
    }
    ::close(fd);
    return answer;
}

// Returns 0 on success and failure alike; ask rwfs_is_mounted for the outcome. The device name
// must end with its partition number, since everything from the first digit on is passed to
// ubiattach.
int mount_mtd_rw_fs(const char* device, const char* dir) {
    if (device == nullptr || dir == nullptr) {
        LOG_FILE("in argument wrong\n");
        return 0;
    }
    if (!rwfs::make_ubi_ctrl_node()) return 0;
    std::string number(rwfs_find_digit(device));
    if (number.empty()) {
        LOG_FILE("in argument %s NOT right\n", device);
        return 0;
    }
    SYSTEM("/usr/sbin/ubiattach /dev/ubi_ctrl -m %s", number.c_str());
    // Read only after the attach, because ubi0 is entered in /proc/devices by it; a missing entry
    // therefore means that the attach failed.
    std::optional<std::string> devices = sys::read_file(vendor_path(vendor_file::proc_devices));
    if (!devices) {
        LOG_FILE("can;t open /proc/devices\n");
        return 0;
    }
    std::optional<int> major = rwfs::ubi0_major(*devices);
    if (!major) {
        LOG_FILE("ubiattach fail\n");
        return 0;
    }
    rwfs::mount_volume(*major, dir);
    return 0;
}

// 1 means that the name holds no number and nothing was run; 0 means only that the erase was
// issued. The arguments "0 0" cover the partition from its start to its end.
int rwfs_erase_mtd(std::string_view device) {
    if (rwfs_find_digit(device).empty()) return 1;
    SYSTEM("/usr/sbin/flash_erase /dev/mtd%d 0 0", rwfs::partition_number(device));
    return 0;
}

// The result is a view into text, so it must not outlive it: "/dev/mtdblock28" gives "28", and a
// text without digits an empty view.
std::string_view rwfs_find_digit(std::string_view text) {
    size_t at = text.find_first_of("0123456789");
    return at == std::string_view::npos ? std::string_view{} : text.substr(at);
}

// The whole file, one mount a line: the mount point is the second field, matched exactly.
int rwfs_is_mounted() {
    // A file that cannot be read counts as empty, and so as not mounted.
    std::string mounts = sys::read_file("/proc/mounts").value_or("");
    std::string_view rest = mounts;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        size_t first = line.find(' ');
        if (first == std::string_view::npos) continue;
        // From "ubi0:vol_name /tmp/RWFS ubifs rw" this cuts out "/tmp/RWFS". Comparing the whole
        // field keeps a longer path such as /tmp/RWFS2 from matching.
        std::string_view point = line.substr(first + 1);
        point = point.substr(0, point.find(' '));
        if (point == "/tmp/RWFS") return 1;
    }
    return 0;
}
