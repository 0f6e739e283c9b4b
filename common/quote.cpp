/*
 * Makes text fit for a command line or an HTML page in two ways. The quoting functions take any
 * bytes and escape them one at a time, while the checkers parse a text and return its value or
 * text, or nullopt when it does not fit. Numbers go through parse_decimal: IPv4 octets by way of
 * parse_ipv4, ports and prefix lengths by way of check_int. Nothing is shared between calls, so
 * they can be made in any order.
 */
#include "common/quote.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdint>
#include <cstdio>

std::string shell_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped quote
        // added and a new one opened: a'b becomes 'a'\''b'. Empty text still gives '', which the
        // shell counts as a word.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string convert_names(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        // The caller supplies the surrounding double quotes. Other characters must stay bare,
        // because between double quotes the shell would keep a backslash put before them.
        if (c == '"' || c == '\\' || c == '`' || c == '$') out += '\\';
        out += c;
    }
    return out;
}

std::string convert_names_sh(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        // Empty text gives nothing at all, so pasted bare it leaves no word on the command line.
        out += '\\';
        out += c;
    }
    return out;
}

std::string html_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // One pass over the input means that the '&' of a reference written here is not escaped
        // again, while one already in the input is: "&lt;" becomes "&amp;lt;".
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

namespace {
// Digits only, in 64 bits on every target, refused as soon as the value would pass `max`: a number is
// never wrapped into a smaller one (on the 32-bit board 4294967297 must not become 1).
std::optional<std::uint64_t> parse_decimal(std::string_view t, std::uint64_t max) {
    if (t.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests v * 10 + digit > max without computing it. The first half keeps max - digit from
        // wrapping below zero. With max 255 and v 25, digit 5 passes since (255 - 5) / 10 is 25,
        // and digit 6 fails since (255 - 6) / 10 is 24.
        if (digit > max || v > (max - digit) / 10) return std::nullopt;
        v = v * 10 + digit;
    }
    return v;
}

std::optional<uint32_t> parse_ipv4(std::string_view text) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        size_t dot = text.find('.');
        // The fourth part is all that remains, so in "1.2.3.4.5" it is "4.5" and fails on its dot.
        std::string_view part = (i < 3) ? text.substr(0, dot) : text;
        if (i < 3 && dot == std::string_view::npos) return std::nullopt;
        // Limits leading zeros too: "010" is read as decimal 10, but "0010" is refused.
        if (part.size() > 3) return std::nullopt;
        auto octet = parse_decimal(part, 255);
        if (!octet) return std::nullopt;
        value = (value << 8) | static_cast<uint32_t>(*octet);
        if (i < 3) text.remove_prefix(dot + 1);
    }
    return value;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string format_ipv4(uint32_t v) {
    // Room for the longest quad, 15 characters, and the NUL.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", v >> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255);
    return buf;
}

std::optional<uint32_t> ipv4_value(std::string_view text) {
    return parse_ipv4(text);
}

std::optional<uint32_t> netmask_value(std::string_view text) {
    auto v = parse_ipv4(text);
    if (!v) return std::nullopt;
    uint32_t inverted = ~*v;
    if ((inverted & (inverted + 1)) != 0) return std::nullopt;  // ones must be contiguous from the top
    return v;
}

std::optional<std::string> check_ipv4(std::string_view text) {
    auto v = ipv4_value(text);
    if (!v) return std::nullopt;
    // Printing from the value drops leading zeros, which some programs would read as octal.
    return format_ipv4(*v);
}

std::optional<std::string> check_netmask(std::string_view text) {
    auto v = netmask_value(text);
    if (!v) return std::nullopt;
    return format_ipv4(*v);
}

std::optional<std::string> check_mac(std::string_view text) {
    // Six pairs of digits and five colons; the colons fall on indexes 2, 5, 8, 11 and 14.
    if (text.size() != 17) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < 17; ++i) {
        char c = text[i];
        if (i % 3 == 2) {
            if (c != ':') return std::nullopt;
            out += ':';
            continue;
        }
        int h = hex_value(c);
        if (h < 0) return std::nullopt;
        out += "0123456789abcdef"[h];
    }
    return out;
}

std::optional<std::string> check_ifname(std::string_view text) {
    // A leading '-' would make the name an option of the ifconfig, ip or brctl line it is put on.
    if (text.empty() || text.size() > 15 || text[0] == '-') return std::nullopt;
    for (char c : text) {
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
        if (!ok) return std::nullopt;
    }
    // Both pass the character test, but as part of a path they would name a directory.
    if (text == "." || text == "..") return std::nullopt;
    return std::string(text);
}

std::optional<long> check_int(std::string_view text, long lo, long hi) {
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    constexpr std::uint64_t kInt64MinMagnitude = std::uint64_t{1} << 63;
    // A lone "-" leaves an empty text and "--1" leaves "-1"; parse_decimal refuses both. The
    // negative side may go one further, to 2^63.
    auto magnitude = parse_decimal(text, negative ? kInt64MinMagnitude : kInt64MinMagnitude - 1);
    if (!magnitude) return std::nullopt;
    // Unsigned to signed converts modulo 2^64, so the largest negative magnitude lands on INT64_MIN.
    auto value = static_cast<std::int64_t>(negative ? 0 - *magnitude : *magnitude);
    if (value < lo || value > hi) return std::nullopt;
    // The range test was made in 64 bits against two long bounds, so this cast loses nothing even
    // where long has 32 bits.
    return static_cast<long>(value);
}

std::optional<int> check_port(std::string_view text) {
    auto v = check_int(text, 1, 65535);
    if (!v) return std::nullopt;
    return static_cast<int>(*v);
}

std::optional<port_bounds> port_range_bounds(std::string_view text) {
    size_t dash = text.find('-');
    auto lo = check_port(text.substr(0, dash));
    // Only the first dash splits, so "80-80-90" fails on its second part "80-90". "8080-" fails
    // because its upper part is empty.
    auto hi = dash == std::string_view::npos ? lo : check_port(text.substr(dash + 1));
    if (!lo || !hi || *lo > *hi) return std::nullopt;
    return port_bounds{*lo, *hi};
}

std::optional<std::string> check_port_range(std::string_view text) {
    auto range = port_range_bounds(text);
    if (!range) return std::nullopt;
    // The form of the input is kept: "80" prints as "80" and "80-80" as "80-80".
    if (text.find('-') == std::string_view::npos) return std::to_string(range->lo);
    return std::to_string(range->lo) + "-" + std::to_string(range->hi);
}

std::optional<std::string> check_protocol_word(std::string_view text) {
    // Tests only length and alphabet, so a word such as "abc" passes too; check_protocol is the
    // one that compares with a fixed list.
    if (text.empty() || text.size() > 7) return std::nullopt;
    for (char c : text)
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != '/') return std::nullopt;
    return std::string(text);
}

std::optional<std::string> check_protocol(std::string_view text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "tcp" || lower == "udp" || lower == "icmp" || lower == "all") return lower;
    return std::nullopt;
}

std::optional<std::string> check_line(std::string_view text) {
    // The loop variable is unsigned so that bytes from 0x80 up, as in UTF-8 text, do not turn
    // negative and count as control bytes. A tab is refused.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> check_domain_name(std::string_view text) {
    if (text.empty() || text.size() > 253 || text.front() == '-') return std::nullopt;
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '-' && c != '_' && c != '.') return std::nullopt;
    return std::string(text);
}

std::optional<std::string> check_argument(std::string_view text) {
    // Only the first character matters: empty text and later dashes pass.
    if (text.starts_with('-')) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> check_ipv6(std::string_view text) {
    char buf[INET6_ADDRSTRLEN + 1];
    // A NUL would end the text inet_pton reads and let what follows it through unread.
    if (text.empty() || text.size() >= sizeof buf || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    // copy adds no terminator; the size test above has left room for the one set next.
    text.copy(buf, text.size());
    buf[text.size()] = '\0';
    struct in6_addr addr {};
    if (inet_pton(AF_INET6, buf, &addr) != 1) return std::nullopt;
    char out[INET6_ADDRSTRLEN];
    if (inet_ntop(AF_INET6, &addr, out, sizeof out) == nullptr) return std::nullopt;
    return std::string(out);
}

std::optional<int> check_ipv6_prefix_len(std::string_view text) {
    auto v = check_int(text, 0, 128);
    if (!v) return std::nullopt;
    return static_cast<int>(*v);
}
