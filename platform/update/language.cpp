/*
 * Manages the one language pack in the flash area: tells which language it holds, checks a
 * downloaded pack against its record, writes it and links it for the web interface. Check and
 * write are separate calls, and the write does not check again, so the caller must run
 * check_gui_file before gw_language_update. create_language_file comes last, since it reads the
 * language back from flash.
 */
#include "platform/update/language.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/flash_device.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_files.h"

namespace {

constexpr std::string_view kLink = "/tmp/gui_language";
constexpr std::string_view kLanguageLine = "language=";

// The language a pack names on its first line; "" when it names none.
std::string_view pack_language(std::string_view pack) {
    // Without a line feed the whole text counts as the first line, so an erased area merely fails
    // the prefix test.
    std::string_view first = pack.substr(0, pack.find('\n'));
    if (!first.starts_with(kLanguageLine)) return {};
    first.remove_prefix(kLanguageLine.size());
    if (first.ends_with('\r')) first.remove_suffix(1);
    return first;
}

// Compares the first word of md5sum's output, ignoring case. Requiring 32 characters on both sides
// refuses empty output and keeps expected[i] in range.
bool same_digest(std::string_view md5sum_line, std::string_view expected) {
    std::string_view digest = md5sum_line.substr(0, md5sum_line.find(' '));
    if (digest.size() != 32 || expected.size() != 32) return false;
    for (size_t i = 0; i < digest.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(digest[i])) !=
            std::tolower(static_cast<unsigned char>(expected[i])))
            return false;
    return true;
}

}  // namespace

const char* language_is_in_flash(const char* language) {
    // Static because the caller gets a pointer into it; the next call overwrites the text.
    static std::string area;
    area = vendor_path(vendor_file::language_flash);
    if (language == nullptr || *language == '\0' || area.empty()) return nullptr;
    std::optional<std::string> pack = sys::read_file(area);
    if (!pack || pack_language(*pack) != language) return nullptr;
    return area.c_str();
}

void get_language_section(char section[LANGUAGE_SECTION_SIZE], int kind) {
    section[0] = '\0';
    if (kind != 1) return;
    std::snprintf(section, LANGUAGE_SECTION_SIZE, "Language_%s", store::cfg("wiz_language").c_str());
}

int get_down_para(const char* path, fw_fileinfo* record, const char* section) {
    // Checked before the pointers become string views, which cannot be built from null.
    if (path == nullptr || section == nullptr) return -1;
    return get_down_para2(path, record, section);
}

int check_gui_file(const char* path, const fw_fileinfo* record) {
    struct stat st;
    // The size is compared first, which spares running md5sum on a file of the wrong length.
    if (sys::stat(path, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != static_cast<off_t>(record->img_size)) {
        LOG_FILE("%s: not the size of the record (%u)\n", visible(path).c_str(), record->img_size);
        return -1;
    }
    std::string sum;
    if (myPipe("/usr/sbin/md5sum " + shell_quote(path), sum) != 0 ||
        !same_digest(sum, std::string_view(record->md5, strnlen(record->md5, sizeof record->md5)))) {
        LOG_FILE("%s: not the digest of the record\n", visible(path).c_str());
        return -1;
    }
    return 0;
}

int gw_language_update(const char* path) {
    std::string area = vendor_path(vendor_file::language_flash);
    std::optional<std::string> pack = sys::read_file(path);
    // The checks stop at the first failure, so flash is not touched without an area and a readable
    // pack.
    if (area.empty() || !pack || !store::write_flash_in_place(area, *pack)) {
        LOG_FILE("the language pack was not written to flash\n");
        return -1;
    }
    return 0;
}

// The web interface reads its pack through the link: whatever stands at its name (another user's
// folder or link too) goes first, and a link that cannot be made is said.
void create_language_file(const char* language) {
    sys::remove_tree(kLink);
    const char* area = language_is_in_flash(language);
    if (area != nullptr && sys::symlink(area, kLink) != 0)
        console_printf(true, "%.*s could not be made a link to %s\n", static_cast<int>(kLink.size()),
                       kLink.data(), area);
}
