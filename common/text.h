// Text split as the standard streams split it (>> into a string, std::getline), without them: a
// stream pulls the whole locale machinery into a static program, some 600 KB on the board.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// The words of the text, separated by blanks, tabs, newlines, '\v', '\f' and '\r'.
std::vector<std::string> words(std::string_view text);
// The first word of the text; "" when it has none.
std::string first_word(std::string_view text);
// The lines of the text without their '\n'; a last line without one counts, an empty text has none.
std::vector<std::string> lines(std::string_view text);

// Up to `count` whole numbers separated by '.' at the start of the text, read as sscanf reads
// "%d.%d..." (blanks and a sign before each number; reading stops where the text leaves the form),
// the numbers not read being 0; nullopt when a number read does not fit an int, which sscanf would
// have wrapped into another.
std::optional<std::vector<int>> dotted_numbers(std::string_view text, size_t count);

}  // namespace text
