/*
 * Checks the splitters against std::istringstream and dotted_numbers against std::sscanf, over
 * tables of awkward texts. The stream helpers compute the expected words and lines at run time, so
 * a new splitting case needs only its text. Dotted cases also carry their expected numbers,
 * because overflowing ones cannot be compared with sscanf.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <sstream>
#include <vector>

namespace {

// The streams' own answers are the reference: every case is split both ways.
std::vector<std::string> stream_words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

std::vector<std::string> stream_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline fails once nothing is left to extract, so "\n\n" gives two empty lines and not
    // three.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(Text, SplitsAsTheStreamsDo) {
    const std::string cases[] = {
        "",
        " ",
        "one",
        "  two words  ",
        "a\tb\nc\vd\fe\rf",
        "line 1\nline 2\n",
        "line 1\n\n\nlast without newline",
        "\n",
        "\n\n",
        "trailing blanks \t\n  ",
        "x=1 \xc3\xa9t\xc3\xa9 \x01\x02",
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(text::words(c), stream_words(c));
        EXPECT_EQ(text::lines(c), stream_lines(c));
        const std::vector<std::string> all = stream_words(c);
        // front() on an empty vector is undefined, so texts without a word are compared with ""
        // instead.
        EXPECT_EQ(text::first_word(c), all.empty() ? "" : all.front());
    }
}

// Numbers that fit an int read as sscanf's "%d.%d.%d.%d" reads them; a larger one refuses the text
// where sscanf would give a wrapped number.
struct DottedCase {
    const char* text;
    // nullopt marks a text that must be refused as a whole, even when its first numbers fit.
    std::optional<std::vector<int>> numbers;
};

TEST(Text, DottedNumbersReadAsScanfButRefuseWhatOverflows) {
    const DottedCase cases[] = {
        {"1.0.2.3", std::vector<int>{1, 0, 2, 3}},
        {"1.0", std::vector<int>{1, 0, 0, 0}},
        {" 12. 3.x", std::vector<int>{12, 3, 0, 0}},
        {"+7.-2", std::vector<int>{7, -2, 0, 0}},
        {"1..2", std::vector<int>{1, 0, 0, 0}},
        {"", std::vector<int>{0, 0, 0, 0}},
        {"1.2.3.4.99999999999", std::vector<int>{1, 2, 3, 4}},
        {"2147483647.0.0.0", std::vector<int>{INT_MAX, 0, 0, 0}},
        {"-2147483648", std::vector<int>{INT_MIN, 0, 0, 0}},
        {"2147483648.0.0.0", std::nullopt},
        {"1.0.99999999999.img", std::nullopt},
        {"-2147483649", std::nullopt},
        {"1.0.0.000000000000000000000000000099999999999999999999", std::nullopt},
    };
    for (const DottedCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text::dotted_numbers(c.text, 4), c.numbers);
        // A refused text has a number too large for an int, for which sscanf gives no dependable
        // answer to compare.
        if (!c.numbers) continue;
        // sscanf leaves the places it does not reach untouched, so starting from zeros matches the
        // zeros of dotted_numbers: "1.0" gives 1, 0, 0, 0.
        int n[4] = {0, 0, 0, 0};
        std::sscanf(c.text, "%d.%d.%d.%d", &n[0], &n[1], &n[2], &n[3]);
        EXPECT_EQ(std::vector<int>(n, n + 4), *c.numbers);
    }
}

}  // namespace
