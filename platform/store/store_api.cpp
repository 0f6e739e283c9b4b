// The stores for C++ callers, over the C calls: every heap copy is taken over and freed here.
#include <cctype>
#include <climits>

#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace store {

namespace {
// NULL and a stored empty text both come out as "" here; only cfg_get keeps them apart.
std::string text_or_empty(char* value) {
    return taken(value).value_or("");
}
}  // namespace

int to_int(std::string_view text, int def) {
    // Only a text with no characters yields `def`: "abc" goes on, meets no digit and reads 0.
    if (text.empty()) return def;
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = i < text.size() && text[i] == '-';
    // One sign at most is consumed, so "+-5" stops at the '-' and reads 0.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // Accumulated in 64 bits and held once past the int range, so no input can wrap on any target.
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The bound is the magnitude of INT_MIN, one past INT_MAX, so that "-2147483648" still
        // passes exactly. No more than 2147483648 is ever multiplied by 10, which fits easily in
        // 64 bits.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

std::optional<std::string> cfg_get(std::string_view key) {
    // A string_view need not end in a NUL, so the key is copied; the temporary lives until the
    // call has returned.
    return taken(nvram_get(std::string(key).c_str()));
}

std::string cfg(std::string_view key) {
    return cfg_get(key).value_or("");
}

std::string cfg_n(std::string_view key, int n) {
    return text_or_empty(nvram_get_n(std::string(key).c_str(), n));
}

std::string cfg_idx_n(std::string_view key, int band, int n) {
    return text_or_empty(nvram_get_idx_n(std::string(key).c_str(), band, n));
}

int cfg_int(std::string_view key, int def) {
    // An absent key arrives as "", so `def` covers it as well as an empty value.
    return to_int(cfg(key), def);
}

int cfg_int_n(std::string_view key, int n, int def) {
    return to_int(cfg_n(key, n), def);
}

int cfg_set(std::string_view key, std::string_view value) {
    return nvram_set(std::string(key).c_str(), std::string(value).c_str());
}

std::string rt(std::string_view section, std::string_view name, int index) {
    return text_or_empty(nv_get(std::string(section).c_str(), std::string(name).c_str(), index));
}

int rt_int(std::string_view section, std::string_view name, int index, int def) {
    return to_int(rt(section, name, index), def);
}

int rt_set(std::string_view section, std::string_view name, int index, std::string_view value) {
    return nv_set(std::string(section).c_str(), std::string(name).c_str(), index, std::string(value).c_str());
}

int rt_set_int(std::string_view section, std::string_view name, int index, long long value) {
    // The number is stored in full, though rt_int holds what it reads to the int range.
    return rt_set(section, name, index, std::to_string(value));
}

}  // namespace store
