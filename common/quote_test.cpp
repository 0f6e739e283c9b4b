/*
 * Tests the quoting functions and checkers, mostly with tables that pair an input with the exact
 * result, where nullopt means refused. The quoting functions are also tried for real: a word is
 * built, run through printf by myPipe, and the output compared with the original bytes. Table
 * loops attach the input to each failure, so a broken row can be told from its neighbours.
 */
#include "common/quote.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <utility>

#include "common/shell.h"
#include "common/sys/testing.h"

TEST(ConvertNames, EscapesTheFourDoubleQuoteSpecials) {
    EXPECT_EQ(convert_names("a\"b`x"), "a\\\"b\\`x");
    EXPECT_EQ(convert_names("$HOME\\"), "\\$HOME\\\\");
    // Plain letters get a backslash as well, which the shell removes again outside quotes.
    EXPECT_EQ(convert_names_sh("a b"), "\\a\\ \\b");
}

TEST(HtmlText, MarkupCharactersBecomeReferencesAndTheRestStays) {
    // The "&lt;" row shows that text which already looks like a reference is shown literally, not
    // passed through. The last row shows that UTF-8 and control bytes are left as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"R7000", "R7000"},
        {"", ""},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a\"b'c", "a&quot;b&#39;c"},
        {"&lt;", "&amp;lt;"},
        {"a|w /tmp/x|", "a|w /tmp/x|"},
        {"caf\xc3\xa9 \x01", "caf\xc3\xa9 \x01"},
    };
    for (const auto& [text, html] : cases) EXPECT_EQ(html_text(text), html) << text;
}

namespace {
std::string random_bytes(std::mt19937& rng, size_t max_len) {
    // Both ends are included, so empty words turn up as well.
    std::uniform_int_distribution<int> len(0, static_cast<int>(max_len));
    // Starts at 1 because a NUL would end the command string and cannot be part of a shell
    // argument.
    std::uniform_int_distribution<int> byte(1, 255);
    std::string s(static_cast<size_t>(len(rng)), '\0');
    for (char& c : s) c = static_cast<char>(byte(rng));
    return s;
}

// Every byte string must come out of the real shell exactly as it went in.
void expect_round_trip(const std::string& word_for_shell, const std::string& original) {
    std::string out;
    // printf %s adds no newline of its own, so the output can be compared byte for byte, line ends
    // included. The ASSERT macros return only from this helper, so the caller's loop goes on to
    // the next word.
    ASSERT_EQ(myPipe("printf %s " + word_for_shell, out), 0);
    ASSERT_EQ(out, original) << "word: " << word_for_shell;
}
}  // namespace

TEST(QuotingProperty, RandomBytesReachTheShellUnchanged) {
    sys::testing::real_shell shell;
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 rng(20261217);
    for (int i = 0; i < 150; ++i) {
        std::string s = random_bytes(rng, 40);
        expect_round_trip(shell_quote(s), s);
        // convert_names only escapes, so the test adds the double quotes that it relies on.
        expect_round_trip("\"" + convert_names(s) + "\"", s);
    }
    // Cases that random bytes would rarely form: the empty word, lone quotes, command
    // substitutions, and texts that printf would take as an option or a format if they were not
    // the argument of %s.
    for (std::string s : {"", "'", "''", "a'b", "\n", "$(reboot)", "`id`", "\\", "\"", "-n", "%s%d"}) {
        expect_round_trip(shell_quote(s), s);
        expect_round_trip("\"" + convert_names(s) + "\"", s);
    }
}

// One input goes through five checkers, and each column holds the canonical text or nullopt. This
// shows where the forms overlap as well as where they differ.
struct FormCase {
    std::string input;
    std::optional<std::string> ipv4, netmask, mac, ifname, ports;
};

TEST(Checkers, ParseAndReprintTheFixedForms) {
    const std::optional<std::string> no;
    const FormCase cases[] = {
        {"192.168.1.1", "192.168.1.1", no, no, "192.168.1.1", no},
        {"010.0.0.1", "10.0.0.1", no, no, "010.0.0.1", no},
        {"255.255.255.0", "255.255.255.0", "255.255.255.0", no, "255.255.255.0", no},
        {"255.0.255.0", "255.0.255.0", no, no, "255.0.255.0", no},
        {"0.0.0.0", "0.0.0.0", "0.0.0.0", no, "0.0.0.0", no},
        {"10.0.0.1;reboot", no, no, no, no, no},
        {"256.1.1.1", no, no, no, "256.1.1.1", no},
        {"1.2.3", no, no, no, "1.2.3", no},
        {"1.2.3.4.5", no, no, no, "1.2.3.4.5", no},
        {" 1.2.3.4", no, no, no, no, no},
        {"00:11:22:AA:bb:Cc", no, no, "00:11:22:aa:bb:cc", no, no},
        {"00:11:22:aa:bb", no, no, no, no, no},
        {"00-11-22-aa-bb-cc", no, no, no, no, no},
        {"eth3", no, no, no, "eth3", no},
        {"ppp1", no, no, no, "ppp1", no},
        {"group1 ", no, no, no, no, no},
        {"abcdefghijklmnop", no, no, no, no, no},
        {"..", no, no, no, no, no},
        // A name that begins with '-' would be read as an option by ifconfig, ip or brctl.
        {"-eth3", no, no, no, no, no},
        {"-", no, no, no, no, no},
        {"eth2-1", no, no, no, "eth2-1", no},
        {"", no, no, no, no, no},
        {"80", no, no, no, "80", "80"},
        {"1000-2000", no, no, no, "1000-2000", "1000-2000"},
        {"2000-1000", no, no, no, "2000-1000", no},
        {"0", no, no, no, "0", no},
        {"65536", no, no, no, "65536", no},
        {"1-", no, no, no, "1-", no},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(check_ipv4(c.input), c.ipv4);
        EXPECT_EQ(check_netmask(c.input), c.netmask);
        EXPECT_EQ(check_mac(c.input), c.mac);
        EXPECT_EQ(check_ifname(c.input), c.ifname);
        EXPECT_EQ(check_port_range(c.input), c.ports);
    }
}

struct IntCase {
    const char* text;
    // Both bounds are inclusive.
    long lo, hi;
    std::optional<long> value;
};

// Rows past 2^32 are the ones a 32-bit long wraps into the range: 4294967297 would pass as port 1.
TEST(Checkers, IntegersInRangeAndNothingWrappedIntoIt) {
    // The large values are chosen to land inside the range if they wrapped. 4294968796 is 2^32 +
    // 1500 and would become 1500, -4294967295 would become 1 in 32 bits, and 18446744073709551617
    // is 2^64 + 1 and would become 1 even in 64. The last row shows that leading zeros do not
    // count towards overflow.
    const IntCase cases[] = {
        {"1492", 68, 1500, 1492},
        {"1501", 68, 1500, std::nullopt},
        {"-3", -5, 5, -3},
        {"-0", -5, 5, 0},
        {"14x", 0, 100, std::nullopt},
        {"", 0, 100, std::nullopt},
        {"-", 0, 100, std::nullopt},
        {"--1", -5, 5, std::nullopt},
        {"+1", 0, 100, std::nullopt},
        {"99999999999", 0, 100, std::nullopt},
        {"4294967297", 0, 65535, std::nullopt},
        {"4294968796", 68, 1500, std::nullopt},
        {"9999999999", 0, INT_MAX, std::nullopt},
        {"4294967295", -5, 5, std::nullopt},
        {"-4294967295", -5, 5, std::nullopt},
        {"2147483648", INT_MIN, INT_MAX, std::nullopt},
        {"-2147483649", INT_MIN, INT_MAX, std::nullopt},
        {"2147483647", INT_MIN, INT_MAX, INT_MAX},
        {"-2147483648", INT_MIN, INT_MAX, INT_MIN},
        {"18446744073709551617", 0, 100, std::nullopt},
        {"-9223372036854775809", -5, 5, std::nullopt},
        {"000000000000000000042", 0, 100, 42},
    };
    for (const IntCase& c : cases) EXPECT_EQ(check_int(c.text, c.lo, c.hi), c.value) << c.text;
}

TEST(Checkers, PortsAndProtocols) {
    // 4294967376 is 2^32 + 80 and would wrap to port 80; "1-4294967297" would wrap to the valid
    // range 1-1.
    const std::pair<const char*, std::optional<std::string>> ranges[] = {
        {"443", "443"},
        {"4294967297", std::nullopt},
        {"4294967376", std::nullopt},
        {"1-4294967297", std::nullopt},
        {"4294967296-80", std::nullopt},
    };
    for (const auto& [text, range] : ranges) EXPECT_EQ(check_port_range(text), range) << text;
    EXPECT_EQ(check_port("443"), 443);
    EXPECT_EQ(check_port("4294967297"), std::nullopt);
    EXPECT_EQ(check_protocol("TCP"), "tcp");
    // The whole word must match, so a known protocol with something after it is refused.
    EXPECT_EQ(check_protocol("tcp;"), std::nullopt);
}

// A stored single port is the range p-p, never a half range ("8080-" would read as 8080 to 65535).
TEST(Checkers, PortRangeBoundsAndProtocolWords) {
    struct BoundsCase {
        const char* text;
        std::optional<std::pair<int, int>> bounds;
    };
    // "-80" has an empty lower part, so it is neither a negative number nor a range that starts
    // from nothing.
    const BoundsCase cases[] = {
        {"8080", std::pair{8080, 8080}},
        {"1000-2000", std::pair{1000, 2000}},
        {"8080-", std::nullopt},
        {"-80", std::nullopt},
        {"90-80", std::nullopt},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"80-80-90", std::nullopt},
    };
    for (const BoundsCase& c : cases) {
        auto got = port_range_bounds(c.text);
        // Must stop the test on a mismatch: past this line, a result in got means that c.bounds
        // may be dereferenced too.
        ASSERT_EQ(got.has_value(), c.bounds.has_value()) << c.text;
        if (got) {
            // port_bounds has no comparison operator, so its fields are compared as a pair.
            EXPECT_EQ(std::pair(got->lo, got->hi), *c.bounds) << c.text;
        }
    }
    EXPECT_EQ(check_protocol_word("TCP/UDP"), "TCP/UDP");
    EXPECT_EQ(check_protocol_word("udp"), "udp");
    // "TCP UDP" has a permitted length but contains a blank; "TCP/UDPX" has permitted characters
    // but is one too long.
    for (const char* bad : {"", "$(halt)", "TCP UDP", "TCP/UDPX", "tcp;"})
        EXPECT_EQ(check_protocol_word(bad), std::nullopt) << bad;
}

TEST(Checkers, LinesWithoutControlBytes) {
    EXPECT_EQ(check_line("smtp.example.com"), "smtp.example.com");
    EXPECT_EQ(check_line(""), "");
    EXPECT_EQ(check_line("a b\tc"), std::nullopt);
    // Written to a line-based file, this value would add a second setting.
    EXPECT_EQ(check_line("x\nlog_remote_ip=1.2.3.4"), std::nullopt);
    EXPECT_EQ(check_line("x\r"), std::nullopt);
    // The explicit length keeps the NUL and what follows it; built from the bare literal, the view
    // would end after "x".
    EXPECT_EQ(check_line(std::string_view("x\0y", 3)), std::nullopt);
    EXPECT_EQ(check_line("del\x7f"), std::nullopt);
    EXPECT_EQ(check_line("caf\xc3\xa9"), "caf\xc3\xa9");
}

TEST(Checkers, DomainNames) {
    EXPECT_EQ(check_domain_name("home.example"), "home.example");
    EXPECT_EQ(check_domain_name("my_host-1.dyndns.org"), "my_host-1.dyndns.org");
    EXPECT_EQ(check_domain_name(""), std::nullopt);
    EXPECT_EQ(check_domain_name("-w"), std::nullopt);
    EXPECT_EQ(check_domain_name("a b"), std::nullopt);
    EXPECT_EQ(check_domain_name("a;reboot"), std::nullopt);
    EXPECT_EQ(check_domain_name("a\nb"), std::nullopt);
    // The longest accepted name and, next, the shortest one refused for its length.
    EXPECT_EQ(check_domain_name(std::string(253, 'a')), std::string(253, 'a'));
    EXPECT_EQ(check_domain_name(std::string(254, 'a')), std::nullopt);
}

TEST(Checkers, ArgumentsThatCannotBeOptions) {
    // A dash after the first character is harmless to an option parser as long as the text stays
    // one argument, so "x -o/tmp/x" passes.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"QR9000", "QR9000"},
        {"", ""},
        {"a-b", "a-b"},
        {"x -o/tmp/x", "x -o/tmp/x"},
        {"-o/tmp/x", std::nullopt},
        {"--help", std::nullopt},
        {"-", std::nullopt},
    };
    for (const auto& [text, checked] : cases) EXPECT_EQ(check_argument(text), checked) << text;
}

TEST(Checkers, Ipv6AddressesAndPrefixLengths) {
    struct Case {
        std::string text;
        std::optional<std::string> address;
    };
    const std::optional<std::string> no;
    // The length 14 keeps the NUL and ";reboot" in the string; without it the row would hold just
    // "fd00::", a valid address. The sixty ones are longer than check_ipv6's buffer and are
    // refused before any copy.
    const Case cases[] = {
        {"2001:db8:1:2::", "2001:db8:1:2::"},
        {"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
        {"fe80::211:22ff:fe33:4455", "fe80::211:22ff:fe33:4455"},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
        {"::", "::"},
        {"fd00::/64", no},
        {"fd00::;reboot", no},
        {std::string("fd00::\0;reboot", 14), no},
        {"fd00::\n", no},
        {" fd00::", no},
        {"1:2:3:4:5:6:7:8:9", no},
        {"10.0.0.1", no},
        {"", no},
        {std::string(60, '1'), no},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(check_ipv6(c.text), c.address);
    }
    EXPECT_EQ(check_ipv6_prefix_len("0"), 0);
    EXPECT_EQ(check_ipv6_prefix_len("64"), 64);
    EXPECT_EQ(check_ipv6_prefix_len("128"), 128);
    EXPECT_EQ(check_ipv6_prefix_len("129"), std::nullopt);
    EXPECT_EQ(check_ipv6_prefix_len("-1"), std::nullopt);
    // The number must fill the whole text; a parser that stops at the first other character would
    // return 64 here.
    EXPECT_EQ(check_ipv6_prefix_len("64;reboot"), std::nullopt);
    EXPECT_EQ(check_ipv6_prefix_len(""), std::nullopt);
}
