/*
 * Checks json_string on texts that would break a JSON body if copied as they are, and on UTF-8
 * text that must pass unchanged.
 */
#include "agents/cloudagentmon/json_text.h"

#include <gtest/gtest.h>

#include "common/sys/testing.h"

namespace {

// text is a std::string, not a C string, so that it can hold a zero byte.
struct JsonCase {
    const char* what;
    std::string text;
    std::string json;
};

class JsonString : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonString, EscapesWhatWouldEndOrBreakTheString) {
    EXPECT_EQ(cloudagentmon::json_string(GetParam().text), GetParam().json);
}

// The zero-byte case gives its length of 3 explicitly; without it the text would end after "a" and
// the escape would go untested.
INSTANTIATE_TEST_SUITE_P(Texts, JsonString,
                         ::testing::Values(JsonCase{"empty", "", "\"\""},
                                           JsonCase{"plain", "owner@example.net", "\"owner@example.net\""},
                                           JsonCase{"quote_and_space", "pa\"ss word", "\"pa\\\"ss word\""},
                                           JsonCase{"backslash", "a\\b", "\"a\\\\b\""},
                                           JsonCase{"newline_and_tab", "a\nb\tc", "\"a\\u000ab\\u0009c\""},
                                           JsonCase{"zero_byte", std::string("a\0b", 3), "\"a\\u0000b\""},
                                           JsonCase{"utf8_kept", "gr\xc3\xbc\xc3\x9f",
                                                    "\"gr\xc3\xbc\xc3\x9f\""}),
                         sys::testing::case_name());

}  // namespace
