/*
 * Splits text by moving positions through a string_view and copying the pieces out, so the results
 * outlive the text passed in. The word splitters share one set of separators, while dotted_numbers
 * lets whole_number advance a shared position past each number it reads. Nothing is kept between
 * calls.
 */
#include "common/text.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace text {
namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";

// The number at `at` as %d reads it, `at` moved past it; nullopt when there is none. A number beyond
// the range of an int reads as one just beyond it.
std::optional<long long> whole_number(std::string_view text, size_t& at) {
    // One more than INT_MAX + 1, so that the negated cap also falls outside an int: -2147483649 is
    // refused, while a cap of 2147483648 would negate to INT_MIN and pass.
    constexpr long long kBeyond = static_cast<long long>(INT_MAX) + 2;
    size_t i = at;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    size_t first_digit = i;
    long long value = 0;
    // Capping at each digit keeps value * 10 far from overflow however long the run of digits is.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min(value * 10 + (text[i] - '0'), kBeyond);
    // `at` stays where it was, before the blanks and sign skipped here.
    if (i == first_digit) return std::nullopt;
    at = i;
    return negative ? -value : value;
}

}  // namespace

std::optional<std::vector<int>> dotted_numbers(std::string_view text, size_t count) {
    std::vector<int> numbers(count, 0);
    size_t at = 0;
    for (size_t n = 0; n < count; ++n) {
        if (n > 0) {
            if (at >= text.size() || text[at] != '.') break;
            ++at;
        }
        std::optional<long long> value = whole_number(text, at);
        if (!value) break;
        if (*value < INT_MIN || *value > INT_MAX) return std::nullopt;
        numbers[n] = static_cast<int>(*value);
    }
    return numbers;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    for (size_t start = text.find_first_not_of(kBlanks); start != std::string_view::npos;) {
        const size_t end = text.find_first_of(kBlanks, start);
        // With no blank left, end is npos and the oversized length is clipped by substr to the
        // rest of the text.
        out.emplace_back(text.substr(start, end - start));
        start = end == std::string_view::npos ? end : text.find_first_not_of(kBlanks, end);
    }
    return out;
}

std::string first_word(std::string_view text) {
    const size_t start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return "";
    return std::string(text.substr(start, text.find_first_of(kBlanks, start) - start));
}

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    // "a\n" ends with start at 2, the size, so no empty line follows the last '\n'.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        out.emplace_back(text.substr(start, end - start));
        start = end == std::string_view::npos ? text.size() : end + 1;
    }
    return out;
}

}  // namespace text
