// The runtime state store: RAM files /tmp/nv/<section>, each a store file whose keys are the value's
// name followed by its decimal index ("uptime_" of WAN 2 is uptime_2).
#include <dirent.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/sys/sys.h"
#include "platform/store/nvram.h"
#include "platform/store/store_internal.h"

namespace store {

namespace {

// Neither '/' nor '.' is allowed, so a section cannot lead out of the runtime folder, and
// runtime_sections can tell sections from the other files there.
bool section_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// An empty name is refused because its path would be the folder itself.
bool valid_section(std::string_view section) {
    if (section.empty()) return false;
    for (char c : section) {
        if (!section_byte(c)) return false;
    }
    return true;
}

// Nothing separates name and index, so a name brings its own '_': "a1" with 2 and "a" with 12 both
// give the key a12.
std::string runtime_key(const char* name, int index) {
    return std::string(name) + std::to_string(index);
}

}  // namespace

// Only checks the name and builds the path; it does not look whether the section's file exists.
std::optional<store_ref> runtime_section(std::string_view section) {
    if (!valid_section(section)) return std::nullopt;
    return store_ref{std::string(kRuntimeDir) + "/" + std::string(section), true};
}

std::vector<std::string> runtime_sections() {
    std::vector<std::string> sections;
    DIR* dir = sys::opendir(kRuntimeDir);
    if (dir == nullptr) return sections;
    // The name is copied into the list because readdir may overwrite its entry on the next call.
    while (const struct dirent* entry = ::readdir(dir)) {
        // Lock files and the writers' temporary files carry a '.', which no section name has.
        if (valid_section(entry->d_name)) sections.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // readdir gives no fixed order; sorting keeps listings stable.
    std::sort(sections.begin(), sections.end());
    return sections;
}

}  // namespace store

namespace {

// The section's store and the key of (name, index); false for a bad section or name.
bool locate(const char* section, const char* name, int index, store::store_ref& ref, std::string& key) {
    // The null check comes first because neither a string_view nor a string can be made from a
    // null pointer.
    if (section == nullptr || name == nullptr) return false;
    std::optional<store::store_ref> found = store::runtime_section(section);
    if (!found) return false;
    ref = std::move(*found);
    key = store::runtime_key(name, index);
    // The whole key is checked, index included. On false, ref and key may already be filled in, so
    // callers use them only on true.
    return store::valid_key(key);
}

}  // namespace

extern "C" {

// The caller frees the returned string with free; a section or name that is refused gives nullptr.
char* nv_get(const char* section, const char* name, int index) {
    store::store_ref ref;
    std::string key;
    return locate(section, name, index, ref, key) ? store::get_entry(ref, key.c_str()) : nullptr;
}

int nv_set(const char* section, const char* name, int index, const char* value) {
    store::store_ref ref;
    std::string key;
    return locate(section, name, index, ref, key) ? store::set_entry(ref, true, key.c_str(), value) : -1;
}

int nv_unset(const char* section, const char* name, int index) {
    store::store_ref ref;
    std::string key;
    return locate(section, name, index, ref, key) ? store::unset_entry(ref, true, key.c_str()) : -1;
}

// Formats twice: the first pass writes nothing and only measures, the second fills a string of
// that length. For "%d" with -12 the length is 3.
int nv_setFX(const char* section, const char* name, int index, const char* format, ...) {
    if (format == nullptr) return -1;
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the second needs its own copy, taken beforehand and
    // ended on both ways out.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return -1;
    }
    std::string value(static_cast<size_t>(length), '\0');
    // The extra byte is for the closing null, which lands on the string's own terminator.
    std::vsnprintf(value.data(), value.size() + 1, format, again);
    va_end(again);
    return nv_set(section, name, index, value.c_str());
}

int nv_get_int(const char* section, const char* name, int index) {
    char* value = nv_get(section, name, index);
    int result = nvram_to_i(value, 0);
    // value may be null here, which free accepts.
    std::free(value);
    return result;
}

int nv_set_int(const char* section, const char* name, int index, int value) {
    return nv_setFX(section, name, index, "%d", value);
}

}  // extern "C"
