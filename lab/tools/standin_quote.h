// A text as one double-quoted string of the configuration files the stand-ins write for Debian's
// programs (curl's, lighttpd's): a quote or a backslash in it is escaped by a backslash.
#pragma once

#include <string>
#include <string_view>

inline std::string double_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}
