// Any update-information document from the update server, 8-bit or UTF-16: a UTF-16 document turns
// into UTF-8 that reads back as its own 16-bit units; a section's record holds its fields inside
// their bounds, accepts only a file, a digest and a size, and re-printed as a section reads back the
// same; the analytics updater's flat form keeps its fields inside theirs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/common/updater.h"
#include "common/sys/testing.h"
#include "fuzz/fuzz_device.h"
#include "platform/update/fileinfo.h"

namespace {

constexpr const char* kDocument = "/tmp/fileinfo.txt";

// The 16-bit units of UTF-8 text written unit by unit (surrogates too); nullopt for any other byte.
std::optional<std::vector<uint16_t>> utf8_units(std::string_view text) {
    std::vector<uint16_t> units;
    for (size_t i = 0; i < text.size();) {
        auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
        auto follows = [&](size_t k) { return i + k < text.size() && (b(k) & 0xC0) == 0x80; };
        if (b(0) < 0x80) {
            units.push_back(b(0));
            i += 1;
        } else if ((b(0) & 0xE0) == 0xC0 && follows(1)) {
            uint16_t unit = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
            if (unit < 0x80) return std::nullopt;
            units.push_back(unit);
            i += 2;
        } else if ((b(0) & 0xF0) == 0xE0 && follows(1) && follows(2)) {
            uint16_t unit = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
            if (unit < 0x800) return std::nullopt;
            units.push_back(unit);
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return units;
}

void check_utf16(sys::testing::scoped_root& root, std::string_view body, bool little_endian) {
    root.put(kDocument, (little_endian ? "\xFF\xFE" : "\xFE\xFF") + std::string(body));
    if (unicode2utf8(kDocument) != 0) std::abort();
    std::optional<std::vector<uint16_t>> units = utf8_units(root.get(kDocument));
    if (!units || units->size() != body.size() / 2) std::abort();
    for (size_t i = 0; i < units->size(); ++i) {
        auto first = static_cast<unsigned char>(body[2 * i]);
        auto second = static_cast<unsigned char>(body[2 * i + 1]);
        uint16_t wanted = little_endian ? (second << 8 | first) : (first << 8 | second);
        if ((*units)[i] != wanted) std::abort();
    }
}

template <size_t N>
void expect_field(const char (&field)[N]) {
    if (std::memchr(field, '\0', N) == nullptr || std::strchr(field, '\n') != nullptr) std::abort();
}

void check_section(sys::testing::scoped_root& root, std::string_view document) {
    root.put(kDocument, std::string(document));
    fw_fileinfo record;
    std::memset(&record, 0x5A, sizeof record);
    int result = get_down_para2(kDocument, &record, "Major");
    if (result != 0) return;
    expect_field(record.remote_file);
    expect_field(record.md5);
    if (record.remote_file[0] == '\0' || record.md5[0] == '\0' || record.img_size == 0) std::abort();
    // A value cut to its field may end in a carriage return, which no line can carry at its end.
    if (std::string_view(record.remote_file).ends_with('\r') || std::string_view(record.md5).ends_with('\r'))
        return;

    std::string again = "[Major]\nfile=" + std::string(record.remote_file) + "\nmd5=" + record.md5 +
                        "\nsize=" + std::to_string(static_cast<int32_t>(record.img_size)) + "\n";
    root.put(kDocument, again);
    fw_fileinfo reread;
    if (get_down_para2(kDocument, &reread, "Major") != 0 ||
        std::strcmp(reread.remote_file, record.remote_file) != 0 ||
        std::strcmp(reread.md5, record.md5) != 0 || reread.img_size != record.img_size)
        std::abort();
}

void check_flat_form(sys::testing::scoped_root& root, std::string_view document) {
    root.put("/tmp/VQR/VQR_fileinfo.txt", std::string(document));
    std::memset(&server_para, 0x5A, sizeof server_para);
    int result = VQR_check_fileinfo();
    expect_field(server_para.remote_file);
    expect_field(server_para.md5);
    expect_field(server_para.binary_size);
    if (result == 0 && (server_para.remote_file[0] == '\0' || server_para.md5[0] == '\0')) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sys::testing::scoped_root root;
    static const bool quiet = (fuzz::quiet_stdout(), true);
    (void)quiet;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    check_utf16(root, input, true);
    check_utf16(root, input, false);
    check_section(root, input);
    check_flat_form(root, input);
    return 0;
}
