#include "common/text.h"

#include <gtest/gtest.h>

#include <sstream>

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
        EXPECT_EQ(text::first_word(c), all.empty() ? "" : all.front());
    }
}

}  // namespace
