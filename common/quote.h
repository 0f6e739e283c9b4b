// Shell safety: every value from the configuration, a file, a peer or the network reaches a command
// line either checked against its fixed form and printed from the parsed value, or quoted so that the
// shell passes it on as one unchanged word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One shell word for any byte string: 'it'\''s' style single quoting.
std::string shell_quote(std::string_view text);

// For a text pasted between double quotes: a backslash before each '"', '\', '`' and '$'.
std::string convert_names(std::string_view text);
// For a text pasted bare: a backslash before every character. A newline becomes backslash-newline,
// which the shell drops as a line continuation.
std::string convert_names_sh(std::string_view text);
// For a text pasted into an HTML page, as text or an attribute value: '&', '<', '>', '"' and '\''
// as character references, so that it can neither open markup nor end a quoted attribute.
std::string html_text(std::string_view text);

// Checkers: the canonical text of a value of a fixed form, or nullopt when it is not of that form.
std::optional<std::string> check_ipv4(std::string_view text);     // dotted quad, each 0..255
std::optional<std::string> check_netmask(std::string_view text);  // dotted quad with contiguous bits
// The value, in host byte order, of a text that check_ipv4 (check_netmask) accepts.
std::optional<uint32_t> ipv4_value(std::string_view text);
std::optional<uint32_t> netmask_value(std::string_view text);
// The dotted quad of a value in host byte order.
std::string format_ipv4(uint32_t host);
std::optional<std::string> check_mac(std::string_view text);     // xx:xx:xx:xx:xx:xx, printed lower case
std::optional<std::string> check_ifname(std::string_view text);  // 1..15 of [A-Za-z0-9._-], not "-..."
std::optional<long> check_int(std::string_view text, long lo, long hi);  // decimal, optional '-'
std::optional<int> check_port(std::string_view text);                    // 1..65535
// "lo-hi" (or a single port) with lo <= hi; printed as "lo-hi" or "port".
std::optional<std::string> check_port_range(std::string_view text);
// The bounds of a text check_port_range accepts: a single port p is the range p to p.
struct port_bounds {
    int lo;
    int hi;
};
std::optional<port_bounds> port_range_bounds(std::string_view text);
// A protocol word as users store it for forwards and triggers ("TCP", "udp", "TCP/UDP"): 1..7
// letters and '/', kept as written.
std::optional<std::string> check_protocol_word(std::string_view text);
std::optional<std::string> check_protocol(std::string_view text);  // tcp, udp, icmp, all; lower case

// Values for line-based files (one setting a line): the text when it holds no line break or other
// control byte, which would end the line and start a setting of the writer's choosing.
std::optional<std::string> check_line(std::string_view text);

// A domain or host name: labels of letters, digits, '-' and '_' joined by dots, 1 to 253 characters,
// not starting with '-' (a client would take it for an option).
std::optional<std::string> check_domain_name(std::string_view text);

// A free text (a name, a user name, a password) a program takes as a positional argument: the text
// when it does not begin with '-', which the program's option parser would read as an option.
std::optional<std::string> check_argument(std::string_view text);

// IPv6: an address in any text form inet_pton takes (hex digits, ':' and a dotted tail only), printed
// in its compressed lower-case form; a prefix length 0..128 in decimal.
std::optional<std::string> check_ipv6(std::string_view text);
std::optional<int> check_ipv6_prefix_len(std::string_view text);
