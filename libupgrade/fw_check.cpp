/*
 * Decides whether a downloaded image may be flashed by a chain of tests, where the first failure
 * ends the check: exact size, md5 digest, then board and checksum. The cheap size test comes
 * first, so md5sum is not run on a file of the wrong length. A failed test is reported on the
 * console, while a null argument gives -1 silently.
 */
#include "libupgrade/fw_check.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "libupgrade/libupgrade.h"

namespace {

constexpr size_t kMd5Length = 32;

bool has_record_size(const char* path, const fw_fileinfo& record) {
    struct stat st {};
    return sys::stat(path, &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_size == static_cast<off_t>(record.img_size);
}

bool is_md5_text(std::string_view text) {
    return text.size() == kMd5Length &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// md5sum's first word against the record's digest, whatever the letter case.
bool has_record_md5(const char* path, const fw_fileinfo& record) {
    // strnlen stops at the end of the field, so a digest that fills it without a terminator is
    // still read within bounds.
    std::string expected(record.md5, strnlen(record.md5, sizeof record.md5));
    if (!is_md5_text(expected)) return false;
    std::string output;
    if (myPipe("/usr/sbin/md5sum " + shell_quote(path), output) != 0 || output.size() < kMd5Length)
        return false;
    return strncasecmp(output.c_str(), expected.c_str(), kMd5Length) == 0;
}

int refuse(const char* why) {
    console_printf(true, "firmware image refused: %s\n", why);
    return -1;
}

}  // namespace

int check_fw_file(const char* path, const fw_fileinfo* record) {
    if (path == nullptr || record == nullptr) return -1;
    if (!has_record_size(path, *record)) return refuse("its size is not the published one");
    if (!has_record_md5(path, *record)) return refuse("its md5 is not the published one");
    // The two calls signal success differently: 1 from the first, 0 from the second.
    if (image_is_correct(path) != 1 || check_checksum(path) != 0)
        return refuse("not a whole image for this board");
    return 0;
}
