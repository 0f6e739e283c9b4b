/*
 * Turns a downloaded update-information document into a fixed-size record and decides whether the
 * image it names is newer than the running firmware. get_down_para2 first rewrites UTF-16 input as
 * UTF-8, then hands one open stream from the header search to the key reader, which starts where
 * the search stopped. is_need_upg_fw takes the version from the record's file name, so the record
 * must be filled first.
 */
#include "platform/update/fileinfo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/sys/sys.h"
#include "common/text.h"

namespace {

constexpr const char* kRule = "==============================================";

// Writes one 16-bit unit as one to three bytes: 0xE9 gives C3 A9, 0x20AC gives E2 82 AC.
void append_utf8(std::string& out, unsigned unit) {
    if (unit < 0x80) {
        out += static_cast<char>(unit);
    } else if (unit < 0x800) {
        out += static_cast<char>(0xC0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    }
}

// Surrogates are written unit by unit, as the updaters' documents have always been read.
std::string utf16_to_utf8(std::string_view body, bool little_endian) {
    std::string out;
    // An odd last byte has no partner and is left out; an empty body gives an empty text.
    for (size_t i = 0; i + 1 < body.size(); i += 2) {
        auto lo = static_cast<unsigned char>(body[little_endian ? i : i + 1]);
        auto hi = static_cast<unsigned char>(body[little_endian ? i + 1 : i]);
        append_utf8(out, (hi << 8) | lo);
    }
    return out;
}

// Cuts the value to size - 1 bytes and ends it with a zero. The size must be at least 1, or size -
// 1 would wrap.
void copy_field(char* field, size_t size, std::string_view value) {
    size_t n = std::min(value.size(), size - 1);
    std::memcpy(field, value.data(), n);
    field[n] = '\0';
}

void strip_line_end(char* line) {
    size_t len = std::strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
}

// Reads up to the section's header; false at the end of the file.
bool find_section(FILE* f, std::string_view section, fw_fileinfo* record, std::string_view path) {
    std::string prefix = "[" + std::string(section);
    char line[1024];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        std::string_view text(line);
        if (text.starts_with(prefix)) {
            std::printf("Found section %s\n",
                        visible(text.substr(0, text.find_first_of("\r\n")), 99).c_str());
            // fgets keeps the line end, so major holds it too; readers that want one clean line
            // cut it, as print_record does.
            copy_field(record->major, sizeof record->major, text);
            return true;
        }
        // The looser rule takes "[xx Major]" for Major, and major then stays empty. Both rules are
        // tried on each line, so the first line that fits either one wins.
        if (text.starts_with('[') && text.find(section) != std::string_view::npos) {
            std::printf("Found language section %s\n", visible(prefix, 99).c_str());
            return true;
        }
    }
    std::printf("Can not find section %s in %s!!\n", visible(prefix, 99).c_str(),
                visible(std::string(path), 99).c_str());
    return false;
}

// Expects the stream just after the header. A repeated key overwrites the earlier value, and lines
// with other beginnings are skipped without a log line.
void read_section_keys(FILE* f, fw_fileinfo* record, std::string& size_text) {
    char line[1024];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        strip_line_end(line);
        std::string_view text(line);
        if (text.starts_with('[')) {
            std::printf("New section line found, stop: %s\n", visible(text, 99).c_str());
            return;
        }
        if (text.starts_with("file=")) {
            copy_field(record->remote_file, sizeof record->remote_file, text.substr(5));
        } else if (text.starts_with("md5=")) {
            copy_field(record->md5, sizeof record->md5, text.substr(4));
        } else if (text.starts_with("size=")) {
            // The size stays text here, at most 127 characters; the caller converts it once the
            // section is read.
            size_text = text.substr(5, 127);
        } else {
            continue;
        }
        std::printf("line found: %s\n", visible(text, 200).c_str());
    }
}

void print_record(const fw_fileinfo* r) {
    std::printf("%s\n", kRule);
    std::string_view major(r->major);
    std::printf("%-12s: %s\n", "major", visible(major.substr(0, major.find_first_of("\r\n")), 99).c_str());
    std::printf("%-12s: %s\n", "remote_file", visible(r->remote_file, 149).c_str());
    std::printf("%-12s: %s\n", "md5", visible(r->md5, 39).c_str());
    std::printf("%-12s: %s\n", "server_name", visible(r->server_name, 101).c_str());
    std::printf("%-12s: %u\n", "img_size", r->img_size);
    std::printf("%s\n", kRule);
}

fw_version running_version() {
    fw_version v;
    int build[3] = {0, 0, 0};
    std::optional<std::string> text = sys::read_file("/etc/version");
    if (text) {
        std::sscanf(text->c_str(), "%*c%d.%d.%d.%d_%d.%d.%d", &v.n[0], &v.n[1], &v.n[2], &v.n[3], &build[0],
                    &build[1], &build[2]);
    }
    return v;
}

}  // namespace

int unicode2utf8(std::string_view path) {
    std::printf("Try to convert %s from unicode to utf8\n", visible(path, 99).c_str());
    std::optional<std::string> data = sys::read_file(path);
    if (!data) return -1;
    std::string_view text(*data);
    bool little = text.starts_with("\xFF\xFE");
    if (!little && !text.starts_with("\xFE\xFF")) return 0;
    // The converted file keeps the mode of the one it replaces (a download's private 0600).
    struct stat st {};
    mode_t mode = sys::stat(path, &st) == 0 ? st.st_mode & 0777 : 0600;
    // The two mark bytes are cut off first. Converted with the rest they would stand before the
    // first header, which would then no longer start with a bracket.
    return sys::replace_file(path, utf16_to_utf8(text.substr(2), little), mode) ? 0 : -1;
}

int get_down_para2(std::string_view path, fw_fileinfo* record, std::string_view section) {
    if (path.empty() || section.empty() || record == nullptr) return -1;
    // Has to run before the open, because the line reader matches single-byte text.
    unicode2utf8(path);
    FILE* f = sys::fopen(path, "r");
    if (f == nullptr) return -1;
    // Keys the section lacks must read as empty or zero, since the last line turns exactly those
    // into -1. The earlier returns leave the record untouched.
    std::memset(record, 0, sizeof *record);
    std::string size_text;
    bool found = find_section(f, section, record, path);
    if (found) read_section_keys(f, record, size_text);
    std::fclose(f);
    if (!found) return -1;
    if (!size_text.empty()) record->img_size = static_cast<uint32_t>(std::atoi(size_text.c_str()));
    print_record(record);
    return record->remote_file[0] == '\0' || record->md5[0] == '\0' || record->img_size == 0 ? -1 : 0;
}

// Starts at the first dash, or at the first underscore when there is no dash. nullopt and an
// all-zero version differ: "A-B-V9.0.0.0.img" has its mark at the second dash and gives zeros.
std::optional<fw_version> remote_file_version(std::string_view remote_file) {
    size_t at = remote_file.find('-');
    if (at == std::string_view::npos) at = remote_file.find('_');
    if (at == std::string_view::npos) return std::nullopt;
    // A dot two places after the separator means that no letter stands before the number, as in
    // "K-1.2.3.4.img".
    if (at + 2 < remote_file.size() && remote_file[at + 2] == '.') return std::nullopt;
    std::string from(remote_file.substr(at));
    // The mark picks the pattern ("-V%d.%d.%d.%d.img"), which is read from the first separator: a
    // name whose mark comes later reads no numbers.
    for (std::string_view mark : {"-v", "_v", "-V", "_V"}) {
        if (from.find(mark) == std::string::npos) continue;
        fw_version v;
        if (!from.starts_with(mark)) return v;
        // A number too large for its field is no version: read as %d reads, it would wrap into
        // another number, older or newer at the server's choice.
        std::optional<std::vector<int>> numbers = text::dotted_numbers(std::string_view(from).substr(2), 4);
        if (!numbers) {
            std::printf("FW version of %s does not read\n", visible(remote_file, 149).c_str());
            return std::nullopt;
        }
        std::copy(numbers->begin(), numbers->end(), v.n);
        return v;
    }
    return std::nullopt;
}

int is_need_upg_fw(const fw_fileinfo* record) {
    // The length is bounded by the field, so a name that fills all 150 bytes without a final zero
    // is still read within it.
    std::string remote(record->remote_file, strnlen(record->remote_file, sizeof record->remote_file));
    std::optional<fw_version> found = remote_file_version(remote);
    if (!found) return -1;
    const fw_version& n = *found;
    char text[64];
    std::snprintf(text, sizeof text, "V%d.%d.%d.%d", n.n[0], n.n[1], n.n[2], n.n[3]);
    // Written before the comparison, so the image's version is on file even when it turns out not
    // to be newer.
    sys::write_file("/etc/new_version", text);
    fw_version c = running_version();
    std::printf("FW new version %d.%d.%d.%d, current version %d.%d.%d.%d\n", n.n[0], n.n[1], n.n[2], n.n[3],
                c.n[0], c.n[1], c.n[2], c.n[3]);
    // The fourth number is the build's and never decides.
    for (int i = 0; i < 3; ++i) {
        // The first number that differs decides: 1.0.9 against 1.1.0 is older because 0 < 1, and
        // the 9 is never looked at.
        if (n.n[i] > c.n[i]) {
            std::printf("newer FW\n");
            return 0;
        }
        if (n.n[i] < c.n[i]) {
            std::printf("NOT newer FW\n");
            return -1;
        }
    }
    // Three equal numbers count as not newer.
    return -1;
}
