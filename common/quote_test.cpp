#include "common/quote.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/shell.h"
#include "common/sys/testing.h"

TEST(ConvertNames, EscapesTheFourDoubleQuoteSpecials) {
    EXPECT_EQ(convert_names("a\"b`x"), "a\\\"b\\`x");
    EXPECT_EQ(convert_names("$HOME\\"), "\\$HOME\\\\");
    EXPECT_EQ(convert_names_sh("a b"), "\\a\\ \\b");
}

namespace {
std::string random_bytes(std::mt19937& rng, size_t max_len) {
    std::uniform_int_distribution<int> len(0, static_cast<int>(max_len));
    std::uniform_int_distribution<int> byte(1, 255);
    std::string s(static_cast<size_t>(len(rng)), '\0');
    for (char& c : s) c = static_cast<char>(byte(rng));
    return s;
}

// Every byte string must come out of the real shell exactly as it went in.
void expect_round_trip(const std::string& word_for_shell, const std::string& original) {
    std::string out;
    ASSERT_EQ(myPipe("printf %s " + word_for_shell, out), 0);
    ASSERT_EQ(out, original) << "word: " << word_for_shell;
}
}  // namespace

TEST(QuotingProperty, RandomBytesReachTheShellUnchanged) {
    sys::testing::real_shell shell;
    std::mt19937 rng(20261217);
    for (int i = 0; i < 150; ++i) {
        std::string s = random_bytes(rng, 40);
        expect_round_trip(shell_quote(s), s);
        expect_round_trip("\"" + convert_names(s) + "\"", s);
    }
    for (std::string s : {"", "'", "''", "a'b", "\n", "$(reboot)", "`id`", "\\", "\"", "-n", "%s%d"}) {
        expect_round_trip(shell_quote(s), s);
        expect_round_trip("\"" + convert_names(s) + "\"", s);
    }
}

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

TEST(Checkers, IntegersAndProtocols) {
    EXPECT_EQ(check_int("1492", 68, 1500), 1492);
    EXPECT_EQ(check_int("1501", 68, 1500), std::nullopt);
    EXPECT_EQ(check_int("-3", -5, 5), -3);
    EXPECT_EQ(check_int("14x", 0, 100), std::nullopt);
    EXPECT_EQ(check_int("", 0, 100), std::nullopt);
    EXPECT_EQ(check_int("99999999999", 0, 100), std::nullopt);
    EXPECT_EQ(check_port("443"), 443);
    EXPECT_EQ(check_protocol("TCP"), "tcp");
    EXPECT_EQ(check_protocol("tcp;"), std::nullopt);
}
