// The configuration store and the volatile store behind the C calls of nvram.h.
//
// The working copy /tmp/nvram is the configuration every process reads and writes; only
// nvram_load makes it (the start-up applet takes an existing one as a sign that something touched
// the configuration before it was loaded). nvram_commit copies it to the flash copy, and
// nvram_load brings it back from there, or from the factory defaults when the flash holds none or a
// damaged one (which it puts aside in /tmp first).
#include "platform/store/nvram.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "common/sys/sys.h"
#include "platform/store/flash_device.h"
#include "platform/store/store.h"
#include "platform/store/store_internal.h"
#include "platform/vendor/vendor_files.h"

namespace {

constexpr mode_t kStoreMode = 0600;
constexpr char kDeleteValue[] = "*DEL*";
constexpr char kRefusedCopy[] = "/tmp/nvram.refused";

using store::get_entry;
using store::set_entry;
using store::unset_entry;

// Appends the decimal number to the name of `length` characters, keeping at most 31 characters.
size_t append_number(char* name, size_t length, int number) {
    std::string digits = std::to_string(number);
    for (size_t i = 0; i < digits.size() && length < 31; ++i) name[length++] = digits[i];
    name[length] = '\0';
    return length;
}

char* safe(char* value) {
    return value != nullptr ? value : ::strdup("");
}

// The entries of a store file; a line that cannot be read is skipped with a console line, so that one
// bad line never costs the rest.
store::entry_map entries_of(std::string_view text, std::string_view file) {
    store::parsed_store parsed = store::parse_store(text);
    for (int line : parsed.bad_lines)
        LOG_FILE("skipped line %d of %.*s\n", line, static_cast<int>(file.size()), file.data());
    return std::move(parsed.entries);
}

// The configuration in the flash copy: nothing when the partition is erased, or when its integrity
// line shows that the copy is damaged (a torn write, rotten bits); then the boot restores the
// factory defaults. An erased partition is all 0xFF bytes on a board, an empty file outside one. A
// copy without the line (an older build's, a hand-made one) is read line by line as a whole one is.
std::optional<store::entry_map> configuration_in(const store::checked_flash& copy, const std::string& file) {
    if (copy.state == store::flash_state::damaged) {
        LOG_FILE("damaged configuration in %s, loading %s\n", file.c_str(), store::kDefaults.data());
        return std::nullopt;
    }
    store::entry_map entries = entries_of(copy.text, file);
    if (entries.empty()) {
        LOG_FILE("no configuration stored in %s, loading %s\n", file.c_str(), store::kDefaults.data());
        return std::nullopt;
    }
    return entries;
}

// The boot erases a copy it refused when it restores the defaults; until the next reboot its bytes
// stay in RAM, for root alone (they hold the owner's passwords), so that its keys can still be read.
void put_aside(std::string_view raw, const std::string& file) {
    if (sys::replace_file(kRefusedCopy, raw, kStoreMode)) {
        LOG_FILE("the refused copy of %s is kept in %s until the next reboot\n", file.c_str(), kRefusedCopy);
    } else {
        LOG_FILE("the refused copy of %s could not be kept in %s: %s\n", file.c_str(), kRefusedCopy,
                 std::strerror(errno));
    }
}

std::optional<store::entry_map> stored_configuration() {
    const std::string file = store::flash_copy_file();
    std::string raw = store::read_flash_copy(file);
    store::checked_flash copy = store::check_flash_copy(raw);
    std::optional<store::entry_map> entries = configuration_in(copy, file);
    // A copy that holds bytes yet gave nothing is one the boot refuses and will erase.
    if (!entries && copy.state != store::flash_state::erased) put_aside(raw, file);
    return entries;
}

// What stands at the name of the flash copy decides how it is written: a flash device in place, an
// ordinary file (the lab's, a test's) by rename. Nothing else is written over.
store::flash_write flash_write_way(const std::string& file) {
    struct stat st {};
    bool there = sys::lstat(file, &st) == 0;
    store::flash_write way = store::flash_write_for(there ? &st : nullptr);
    if (way == store::flash_write::refuse) {
        LOG_FILE("%s is neither a flash device nor a file: not written\n", file.c_str());
        errno = ENODEV;
    }
    return way;
}

// An ordinary file's folder may have to be made first. Writers of the flash copy hold the lock of
// the working copy, so temporary files beside it are leftovers.
bool replace_flash_file(const std::string& file, std::string_view raw) {
    std::string_view folder = std::string_view(file).substr(0, file.rfind('/'));
    if (!sys::exists(folder)) sys::mkdir_p(folder);
    store::remove_leftover_temporaries(file);
    return sys::replace_file(file, raw, kStoreMode);
}

// Writes the flash copy, or erases it (nullopt): a partition erased, an ordinary file emptied.
bool put_flash_copy(std::optional<std::string_view> raw) {
    const std::string file = store::flash_copy_file();
    switch (flash_write_way(file)) {
        case store::flash_write::in_place:
            return raw ? store::write_flash_in_place(file, *raw) : store::erase_flash_in_place(file);
        case store::flash_write::replace:
            return replace_flash_file(file, raw.value_or(""));
        case store::flash_write::refuse:
            break;
    }
    return false;
}

store::entry_map factory_defaults() {
    std::optional<std::string> raw = sys::read_file(store::kDefaults);
    return raw ? entries_of(*raw, store::kDefaults) : store::entry_map{};
}

}  // namespace

namespace store {

std::string flash_copy_file() {
    return vendor_path(vendor_file::mtd22);
}

int erase_flash_copy() {
    file_lock lock(kWorkingCopy);
    if (!lock.held()) return -1;
    return put_flash_copy(std::nullopt) ? 0 : -1;
}

}  // namespace store

extern "C" {

char* nvram_get(const char* key) {
    return get_entry(store::working_copy(), key);
}

char* nvram_get_n(const char* key, int n) {
    return nvram_get_idx_n(key, 0, n);
}

char* nvram_safe_get_n(const char* key, int n) {
    return safe(nvram_get_n(key, n));
}

char* nvram_get_idx_n(const char* key, int band, int n) {
    char name[32];
    return nvram_get(indexed_key(name, key, band, n));
}

char* nvram_safe_get_idx_n(const char* key, int band, int n) {
    return safe(nvram_get_idx_n(key, band, n));
}

int nvram_to_i(const char* text, int def) {
    return text != nullptr ? store::to_int(text, def) : def;
}

int int_nvram_n(const char* key, int n) {
    char* value = nvram_get_n(key, n);
    int result = nvram_to_i(value, 0);
    std::free(value);
    return result;
}

int nvram_set(const char* key, const char* value) {
    return set_entry(store::working_copy(), false, key, value);
}

int nvram_unset(const char* key) {
    return unset_entry(store::working_copy(), false, key);
}

int nvram_commit(void) {
    store::file_lock lock(store::kWorkingCopy);
    if (!lock.held()) return -1;
    std::optional<store::entry_map> entries = store::snapshot(store::working_copy());
    if (!entries) return -1;
    std::string raw = store::frame_flash_copy(store::format_store(*entries));
    if (store::read_flash_copy(store::flash_copy_file()) == raw) return 0;  // spare the flash a write
    return put_flash_copy(raw) ? 0 : -1;
}

int nvram_load(void) {
    std::optional<store::entry_map> stored = stored_configuration();
    bool loaded = stored.has_value();
    store::entry_map entries = loaded ? std::move(*stored) : factory_defaults();
    return store::replace_store(store::working_copy(), entries) == 0 && loaded ? 0 : -1;
}

char* nvram_get_func(const char* key, const char* file) {
    if (file == nullptr) return nullptr;
    std::string_view path(file);
    return get_entry({std::string(path), path == store::kWorkingCopy || path == store::kVolatile}, key);
}

int nvram_bcm_set(const char* key, const char* value) {
    if (value != nullptr && std::strcmp(value, kDeleteValue) == 0) {
        return unset_entry(store::volatile_store(), true, key);
    }
    return set_entry(store::volatile_store(), true, key, value);
}

int strNull(const char* text) {
    return text == nullptr || *text == '\0' ? 1 : 0;
}

char* get_filter_str(char* text, char from, char to) {
    if (text == nullptr) return nullptr;
    for (char* p = text; *p != '\0'; ++p) {
        if (*p == from) *p = to;
    }
    return text;
}

const char* indexed_key(char* out, const char* key, int band, int n) {
    // A key that gets no digits is the name itself, as the board's library uses it without
    // formatting. Every step that appends keeps 31 characters, as that library formatting into 32
    // bytes does: a name of 31 characters or more loses the digits that would follow it.
    if (key == nullptr || (band <= 0 && n <= 1)) return key;
    char name[32];
    size_t length = strnlen(key, 31);
    std::memcpy(name, key, length);
    name[length] = '\0';
    if (band > 0) length = append_number(name, length, band);
    if (n > 1) length = append_number(name, length, n);
    std::memcpy(out, name, length + 1);
    return out;
}

}  // extern "C"
