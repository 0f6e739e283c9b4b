// Any bytes as a store file: the parser skips what it cannot read, what it read survives a write
// and a second read unchanged, and a set or unset of one key changes that key and nothing else. The
// same bytes as a flash copy are judged whole, damaged, erased or plain without a fault.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/store/store_internal.h"

namespace {

void check_round_trip(std::string_view text) {
    store::parsed_store first = store::parse_store(text);
    for (const auto& [key, value] : first.entries) {
        if (!store::valid_key(key) || value.find('\0') != std::string::npos) std::abort();
    }
    std::string written = store::format_store(first.entries);
    store::parsed_store second = store::parse_store(written);
    if (!second.bad_lines.empty() || second.entries != first.entries) std::abort();
    if (store::format_store(second.entries) != written) std::abort();
}

// The first byte picks one of a few keys (so they collide with keys in the text), the next ones
// up to a zero byte are the value; a first byte above 0xf0 unsets the key.
void check_edit(std::string_view input) {
    static const char* const kKeys[] = {"a", "b", "k", "wan_mode", "z"};
    auto pick = static_cast<unsigned char>(input.front());
    std::string key = kKeys[pick % 5];
    input.remove_prefix(1);
    size_t zero = input.find('\0');
    std::string value(input.substr(0, zero));
    std::string_view text = zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);

    store::entry_map expected = store::parse_store(text).entries;
    bool unset = pick > 0xf0;
    if (unset)
        expected.erase(key);
    else
        expected[key] = value;
    std::optional<std::string> edited = store::edit_store(text, key, unset ? nullptr : &value);
    store::entry_map after = store::parse_store(edited ? std::string_view(*edited) : text).entries;
    if (after != expected) std::abort();
}

// The same bytes as a flash copy: judged within them; a whole copy is exactly a framed store file
// whose size its integrity line tells, a plain copy the written start of the bytes, and any text
// framed is a whole copy of itself.
void check_flash_copy(std::string_view raw) {
    store::checked_flash copy = store::check_flash_copy(raw);
    if (copy.state == store::flash_state::plain &&
        (copy.text.empty() || raw.substr(0, copy.text.size()) != copy.text || copy.text.back() == '\xff'))
        std::abort();
    if (copy.state == store::flash_state::whole) {
        if (store::flash_copy_size(raw.substr(0, store::kFlashHeadSize)) != copy.text.size()) std::abort();
        std::string_view text = copy.text.substr(copy.text.find('\n') + 1);
        if (store::frame_flash_copy(text) != copy.text) std::abort();
    }
    std::string framed = store::frame_flash_copy(raw);
    std::string on_flash = framed + "\xff\xff";
    store::checked_flash again = store::check_flash_copy(on_flash);
    if (again.state != store::flash_state::whole || again.text != framed) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    check_round_trip(input);
    check_flash_copy(input);
    if (!input.empty()) check_edit(input);
    return 0;
}
