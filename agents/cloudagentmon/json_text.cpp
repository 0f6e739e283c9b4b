/*
 * Builds a quoted JSON string byte by byte, so that text of any content can be placed in a request
 * body without ending the string early.
 */
#include "agents/cloudagentmon/json_text.h"

#include <cstdio>

namespace cloudagentmon {

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and be taken for a
        // control character.
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace cloudagentmon
