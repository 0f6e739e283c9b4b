#include "common/text.h"

namespace text {
namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";

}  // namespace

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    for (size_t start = text.find_first_not_of(kBlanks); start != std::string_view::npos;) {
        const size_t end = text.find_first_of(kBlanks, start);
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
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        out.emplace_back(text.substr(start, end - start));
        start = end == std::string_view::npos ? text.size() : end + 1;
    }
    return out;
}

}  // namespace text
