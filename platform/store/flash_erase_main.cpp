// flash_erase DEVICE START COUNT: the platform's flash erase tool, standing in for the real one.
// The flash copy of the configuration store is emptied (an erased partition holds no store); any
// other flash device, an ordinary file outside a board, gets 0xFF over COUNT erase blocks from
// block START, or up to its end when COUNT is 0.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/quote.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"
#include "platform/store/tool_root.h"

namespace {

constexpr off_t kEraseBlock = 131072;

bool parse_count(const char* text, long& value) {
    auto count = check_int(text, 0, INT_MAX);
    if (count) value = *count;
    return count.has_value();
}

int erase_blocks(const char* device, long start, long count) {
    struct stat st {};
    if (sys::stat(device, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "flash_erase: %s: no such flash device\n", device);
        return 1;
    }
    off_t from = std::min<off_t>(start * kEraseBlock, st.st_size);
    off_t to = count == 0 ? st.st_size : std::min<off_t>((start + count) * kEraseBlock, st.st_size);
    int fd = sys::open(device, O_WRONLY);
    if (fd < 0) {
        std::fprintf(stderr, "flash_erase: %s: cannot open\n", device);
        return 1;
    }
    const std::string erased(static_cast<size_t>(kEraseBlock), '\xff');
    bool ok = true;
    for (off_t at = from; ok && at < to; at += kEraseBlock) {
        size_t length = static_cast<size_t>(std::min<off_t>(kEraseBlock, to - at));
        ok = ::pwrite(fd, erased.data(), length, at) == static_cast<ssize_t>(length);
    }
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
    if (std::string_view(argv[1]) != store::kFlashCopy) return erase_blocks(argv[1], start, count);
    if (store::erase_flash_copy() == 0) return 0;
    std::fprintf(stderr, "flash_erase: %s: cannot erase\n", argv[1]);
    return 1;
}
