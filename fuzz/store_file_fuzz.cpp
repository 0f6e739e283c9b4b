// Any bytes as a store file: the parser skips what it cannot read, and what it read survives a
// write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    store::Parsed first = store::parse_store(text);
    for (const auto& [key, value] : first.entries) {
        if (!store::valid_key(key) || value.find('\0') != std::string::npos) std::abort();
    }
    std::string written = store::format_store(first.entries);
    store::Parsed second = store::parse_store(written);
    if (!second.bad_lines.empty() || second.entries != first.entries) std::abort();
    if (store::format_store(second.entries) != written) std::abort();
    return 0;
}
