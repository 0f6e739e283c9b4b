// The store file format, shared by the working copy, the factory defaults, the flash copy, the
// volatile store and the runtime sections. It is text that a person can read and edit by hand:
//
//   - one entry per line, KEY=VALUE, ended by a newline (the last line may lack it);
//   - the key runs up to the first '='. It is not empty, does not start with '#', and holds no blank,
//     no backslash, no byte below 0x20 and no 0x7F;
//   - the value runs to the end of the line, with three escapes:
//         \\    a backslash
//         \n    a newline
//         \xHH  the byte HH (two hex digits, 01 to ff, either case)
//     Writers escape the backslash, the newline and every other byte below 0x20 or equal to 0x7F
//     (so \x01, \x02, \x09, \x0d, \x7f), which lets a value carry newlines, '=' and the list
//     separators 0x01/0x02. Every other byte, UTF-8 text included, stands for itself;
//   - empty lines and lines starting with '#' are comments;
//   - a key given twice keeps its last value.
//
// A line that breaks these rules (no '=', a bad key, an unknown escape, a zero byte) is skipped and
// reported by its number, so one bad hand edit cannot hide the rest of the store. A whole store is
// written one line per key in byte order of the keys; a change of one key rewrites only its line and
// puts a new key before the first key that sorts after it. The flash copy has an integrity line in
// front, which the parser reads as a comment (store.h).
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/store/store_internal.h"

namespace store {
namespace {

bool key_byte(unsigned char c) {
    return c > 0x20 && c != 0x7F && c != '=' && c != '\\';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes the escapes of a value into *out (when given); false for a bad escape or a zero byte.
bool unescape(std::string_view text, std::string* out) {
    if (std::memchr(text.data(), '\\', text.size()) == nullptr) {
        if (std::memchr(text.data(), '\0', text.size()) != nullptr) return false;
        if (out != nullptr) out->append(text);
        return true;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\0') return false;
        if (c != '\\') {
            if (out != nullptr) *out += c;
            continue;
        }
        if (++i == text.size()) return false;
        char decoded;
        switch (text[i]) {
            case '\\':
                decoded = '\\';
                break;
            case 'n':
                decoded = '\n';
                break;
            case 'x': {
                if (text.size() - i < 3) return false;
                int hi = hex_digit(text[i + 1]);
                int lo = hex_digit(text[i + 2]);
                if (hi < 0 || lo < 0 || (hi | lo) == 0) return false;
                decoded = static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                return false;
        }
        if (out != nullptr) *out += decoded;
    }
    return true;
}

constexpr std::string_view kFlashLineStart = "# nvram flash copy: ";
// A copy whose first bytes differ from the integrity line's start in this many places or fewer is a
// damaged copy with that line, not a plain store file: one rotted or torn byte there must not let
// the rest load unchecked.
constexpr size_t kFlashLineStartDamage = 2;

uint32_t crc32(std::string_view bytes) {
    static const auto kTable = [] {
        std::array<uint32_t, 256> table{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return table;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (char b : bytes) crc = kTable[(crc ^ static_cast<unsigned char>(b)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::string flash_line(size_t length, uint32_t crc) {
    char line[kFlashHeadSize];
    std::snprintf(line, sizeof line, "# nvram flash copy: %zu bytes, crc32 %08x\n", length, crc);
    return line;
}

struct integrity_line {
    size_t size;  // of the line itself
    size_t length;
    uint32_t crc;
};

// The integrity line at the start of head, only in the exact form flash_line writes.
std::optional<integrity_line> read_flash_line(std::string_view head) {
    if (head.substr(0, kFlashLineStart.size()) != kFlashLineStart) return std::nullopt;
    const char* end = head.data() + std::min(head.size(), kFlashHeadSize);
    const char* p = head.data() + kFlashLineStart.size();
    integrity_line line{};
    auto [after_length, length_error] = std::from_chars(p, end, line.length);
    if (length_error != std::errc() || line.length > kFlashMaxLength) return std::nullopt;
    constexpr std::string_view kCrcStart = " bytes, crc32 ";
    if (std::string_view(after_length, end - after_length).substr(0, kCrcStart.size()) != kCrcStart)
        return std::nullopt;
    auto [after_crc, crc_error] = std::from_chars(after_length + kCrcStart.size(), end, line.crc, 16);
    if (crc_error != std::errc()) return std::nullopt;
    line.size = static_cast<size_t>(after_crc - head.data()) + 1;
    if (head.substr(0, line.size) != flash_line(line.length, line.crc)) return std::nullopt;
    return line;
}

// The bytes a writer put there, without the erased rest of the partition behind them.
std::string_view without_erased_rest(std::string_view raw) {
    size_t last = raw.find_last_not_of('\xff');
    return raw.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

bool has_integrity_line_start(std::string_view raw) {
    size_t differing = 0;
    for (size_t i = 0; i < kFlashLineStart.size(); ++i)
        if (i >= raw.size() || raw[i] != kFlashLineStart[i]) ++differing;
    return differing <= kFlashLineStartDamage;
}

// A store file starts with a key or a comment: one that starts erased is what an erase cut short
// left of an older copy.
checked_flash check_plain_copy(std::string_view written) {
    if (written.front() == '\xff') return {flash_state::damaged, {}};
    return {flash_state::plain, written};
}

bool plain_byte(unsigned char c) {
    return c >= 0x20 && c != 0x7F && c != '\\';
}

void append_escaped(std::string& out, std::string_view value) {
    static const char kHex[] = "0123456789abcdef";
    size_t run = 0;  // start of the plain bytes not yet copied
    for (size_t i = 0; i < value.size(); ++i) {
        auto c = static_cast<unsigned char>(value[i]);
        if (plain_byte(c)) continue;
        out.append(value.data() + run, i - run);
        run = i + 1;
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            const char escape[] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
            out.append(escape, sizeof escape);
        }
    }
    out.append(value.data() + run, value.size() - run);
}

}  // namespace

bool valid_key(std::string_view key) {
    if (key.empty() || key.front() == '#') return false;
    for (char c : key) {
        if (!key_byte(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

store_index index_store(std::string_view text) {
    store_index index;
    bool sorted = true;
    int number = 0;
    while (!text.empty()) {
        ++number;
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos || !valid_key(line.substr(0, eq)) ||
            !unescape(line.substr(eq + 1), nullptr)) {
            index.bad_lines.push_back(number);
            continue;
        }
        raw_entry entry{line.substr(0, eq), line.substr(eq + 1)};
        if (!index.entries.empty() && !(index.entries.back().key < entry.key)) sorted = false;
        index.entries.push_back(entry);
    }
    if (sorted) return index;

    // Written by hand or by an outside tool: order the keys and keep the last line of each.
    auto& entries = index.entries;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const raw_entry& a, const raw_entry& b) { return a.key < b.key; });
    auto kept = entries.begin();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        auto next = std::next(it);
        if (next == entries.end() || next->key != it->key) *kept++ = *it;
    }
    entries.erase(kept, entries.end());
    return index;
}

std::optional<raw_entry> scan_store(std::string_view text, std::string_view key) {
    std::optional<raw_entry> found;
    if (!valid_key(key)) return found;
    for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
        const size_t eq = at + key.size();
        if ((at > 0 && text[at - 1] != '\n') || eq == text.size() || text[eq] != '=') continue;
        const size_t end = text.find('\n', eq);
        std::string_view value = text.substr(eq + 1, end == std::string_view::npos ? end : end - eq - 1);
        if (unescape(value, nullptr)) found = raw_entry{text.substr(at, key.size()), value};
    }
    return found;
}

std::string value_of(const raw_entry& entry) {
    std::string value;
    unescape(entry.text, &value);
    return value;
}

parsed_store parse_store(std::string_view text) {
    store_index index = index_store(text);
    parsed_store parsed;
    parsed.bad_lines = std::move(index.bad_lines);
    for (const raw_entry& entry : index.entries)
        parsed.entries.emplace_hint(parsed.entries.end(), entry.key, value_of(entry));
    return parsed;
}

std::optional<std::string> edit_store(std::string_view text, std::string_view key, const std::string* value) {
    std::string line;
    if (value != nullptr) {
        line.append(key).append(1, '=');
        append_escaped(line, *value);
        line += '\n';
    }
    // One pass over the lines: every line of the key (a file written by hand may repeat one, and a
    // damaged line of the key is replaced too), and the first entry that sorts after the key.
    std::vector<std::pair<size_t, size_t>> lines_of_key;
    size_t insert_at = std::string_view::npos;
    for (size_t start = 0; start < text.size();) {
        size_t newline = text.find('\n', start);
        size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        std::string_view current = text.substr(start, end - start);
        size_t eq = current.find('=');
        if (eq != std::string_view::npos && current.front() != '#') {
            std::string_view current_key = current.substr(0, eq);
            if (current_key == key) {
                lines_of_key.emplace_back(start, end);
            } else if (insert_at == std::string_view::npos && key < current_key) {
                insert_at = start;
            }
        }
        start = end;
    }
    if (lines_of_key.empty() && value == nullptr) return std::nullopt;
    if (lines_of_key.size() == 1 && value != nullptr) {
        std::string_view old =
            text.substr(lines_of_key[0].first, lines_of_key[0].second - lines_of_key[0].first);
        if (old == line || (old.back() != '\n' && old == std::string_view(line).substr(0, line.size() - 1))) {
            return std::nullopt;
        }
    }

    std::string out;
    out.reserve(text.size() + line.size() + 1);
    size_t copied = 0;
    auto copy_to = [&](size_t to) {
        out.append(text.substr(copied, to - copied));
        copied = to;
    };
    if (lines_of_key.empty()) {
        if (insert_at == std::string_view::npos) {
            out.append(text);
            if (!out.empty() && out.back() != '\n') out += '\n';
            return out + line;
        }
        copy_to(insert_at);
        out += line;
    }
    for (size_t i = 0; i < lines_of_key.size(); ++i) {
        copy_to(lines_of_key[i].first);
        if (i == 0) out += line;
        copied = lines_of_key[i].second;
    }
    copy_to(text.size());
    return out;
}

std::string format_store(const entry_map& entries) {
    std::string out;
    size_t size = 0;
    for (const auto& [key, value] : entries) size += key.size() + value.size() + 2;
    out.reserve(size + size / 8);
    for (const auto& [key, value] : entries) {
        out += key;
        out += '=';
        append_escaped(out, value);
        out += '\n';
    }
    return out;
}

std::string frame_flash_copy(std::string_view store_text) {
    return flash_line(store_text.size(), crc32(store_text)).append(store_text);
}

std::optional<size_t> flash_copy_size(std::string_view head) {
    std::optional<integrity_line> line = read_flash_line(head);
    if (!line) return std::nullopt;
    return line->size + line->length;
}

checked_flash check_flash_copy(std::string_view raw) {
    std::string_view written = without_erased_rest(raw);
    if (written.empty()) return {flash_state::erased, {}};
    if (!has_integrity_line_start(raw)) return check_plain_copy(written);
    std::optional<integrity_line> line = read_flash_line(raw);
    if (!line || raw.size() - line->size < line->length) return {flash_state::damaged, {}};
    if (crc32(raw.substr(line->size, line->length)) != line->crc) return {flash_state::damaged, {}};
    return {flash_state::whole, raw.substr(0, line->size + line->length)};
}

std::vector<std::string_view> config_list_records(std::string_view list) {
    std::vector<std::string_view> records;
    while (!list.empty()) {
        size_t end = list.find(kRecordSeparator);
        records.push_back(list.substr(0, end));
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return records;
}

std::vector<std::string_view> config_list_fields(std::string_view record) {
    std::vector<std::string_view> fields;
    for (;;) {
        size_t end = record.find(kFieldSeparator);
        fields.push_back(record.substr(0, end));
        if (end == std::string_view::npos) return fields;
        record.remove_prefix(end + 1);
    }
}

}  // namespace store
