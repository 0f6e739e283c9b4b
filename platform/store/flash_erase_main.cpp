// flash_erase DEVICE START COUNT: the platform's flash erase tool. It erases COUNT erase blocks of
// the flash device from block START, or up to its end when COUNT is 0; an ordinary file standing in
// for a flash device outside a board gets 0xFF bytes over 128 KiB blocks. The configuration store's
// partition (/dev/mtd22, wherever the platform's file table points it) is erased whole under the
// store's lock. The device is named as on the board; the platform's file table says where it is.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>

#include "common/quote.h"
#include "common/sys/sys.h"
#include "platform/store/flash_device.h"
#include "platform/store/store.h"
#include "platform/store/tool_root.h"
#include "platform/vendor/vendor_files.h"

namespace {

bool parse_count(const char* text, long& value) {
    auto count = check_int(text, 0, INT_MAX);
    if (count) value = *count;
    return count.has_value();
}

int erase_blocks(const char* device, long start, long count) {
    int fd = sys::open(device, O_RDWR | O_NOFOLLOW);
    std::optional<store::flash_layout> geometry;
    if (fd >= 0) geometry = store::flash_geometry(fd);
    if (!geometry) {
        if (fd >= 0) ::close(fd);
        std::fprintf(stderr, "flash_erase: %s: no such flash device\n", device);
        return 1;
    }
    off_t from = std::min<off_t>(start * geometry->erase_block, geometry->size);
    off_t to = count == 0 ? geometry->size : (static_cast<off_t>(start) + count) * geometry->erase_block;
    bool ok = store::erase_flash(fd, *geometry, from, to);
    ok = ::close(fd) == 0 && ok;
    if (!ok) std::fprintf(stderr, "flash_erase: %s: write failed\n", device);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    store::use_root_from_environment();
    long start = 0;
    long count = 0;
    if (argc != 4 || !parse_count(argv[2], start) || !parse_count(argv[3], count)) {
        std::fputs("usage: flash_erase DEVICE START COUNT\n", stderr);
        return 1;
    }
    if (argv[1] != vendor_board_path(vendor_file::mtd22))
        return erase_blocks(vendor_path_of_board_path(argv[1]).c_str(), start, count);
    if (store::erase_flash_copy() == 0) return 0;
    std::fprintf(stderr, "flash_erase: %s: cannot erase\n", argv[1]);
    return 1;
}
