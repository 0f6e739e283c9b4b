/*
 * Checks the store text format in memory: formatting, parsing, key rules, the integrity line in
 * front of a flash copy and the splitting of list values. Where a table of cases drives a test,
 * the failure message shows the row that failed. The flash tests build one good copy with
 * frame_flash_copy and derive the damaged ones from it, so the checker is tried on what its own
 * writer produces. No test depends on another, and only the last one reads a file from disk.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/store/store.h"

namespace {

using store::entry_map;

// The bytes cycle through 1 to 255: index 0 gives 1, index 254 gives 255 and index 255 gives 1
// again. Zero is left out because a value cannot carry it: unescape rejects both a raw zero byte
// and \x00.
std::string all_bytes_4k() {
    std::string value;
    while (value.size() < 4096) value += static_cast<char>(1 + value.size() % 255);
    return value;
}

TEST(StoreFile, ValuesSurviveTheFileByteForByte) {
    // Literals are split after \x01 and \x02 because a hex escape takes in every hex digit that
    // follows: "\x02b" would be the single byte 0x2b. The backslash entry holds text that looks
    // like escapes, so it comes back intact only if each backslash was doubled on writing.
    const entry_map entries = {
        {"list",
         "a\x02"
         "b\x01"
         "c\x02"
         "d\x01"},
        {"equals", "a=b==c="},
        {"lines", "first\nsecond\n\n"},
        {"backslash", "C:\\dir\\n\\x01\\"},
        {"controls", "\t\r\x1b[31m\x7f"},
        {"utf8", "Caf\xc3\xa9 \xe2\x98\x95"},
        {"blanks", "  inside and around  "},
        {"empty", ""},
        {"big", all_bytes_4k()},
        {"k.with-odd_chars:1", "x"},
    };
    std::string text = store::format_store(entries);
    store::parsed_store parsed = store::parse_store(text);
    EXPECT_EQ(parsed.entries, entries);
    EXPECT_TRUE(parsed.bad_lines.empty());
    // One line per key: nothing in a value can start a line of its own.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(entries.size()));
}

TEST(StoreFile, WritesTextAPersonCanRead) {
    struct Case {
        std::string value;
        std::string line;
    } cases[] = {
        {"plain text", "k=plain text\n"},
        {"a\x01"
         "b\x02"
         "c",
         "k=a\\x01b\\x02c\n"},
        {"two\nlines", "k=two\\nlines\n"},
        {"back\\slash", "k=back\\\\slash\n"},
        {"x=y", "k=x=y\n"},
        {"\x7f\x1f", "k=\\x7f\\x1f\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store::format_store({{"k", c.value}}), c.line) << c.line;
    }
}

TEST(StoreFile, ReadsHandWrittenFilesAndSkipsOnlyTheBadLines) {
    // Each bad value fails a different check in unescape: esc has an unknown letter, short has one
    // digit where two are needed, zero names the zero byte, nothex has no hex digits and tail ends
    // on its backslash. The keys are out of order, which sends index_store through its stable
    // sort; that keeps the two wan_mode lines in file order, so pppoe replaces dhcpc.
    const std::string text =
        "# factory defaults\n"   // 1
        "\n"                     // 2
        "wan_mode=dhcpc\n"       // 3
        "no separator\n"         // 4
        "=empty key\n"           // 5
        "bad key=1\n"            // 6
        "esc=\\q\n"              // 7
        "short=\\x0\n"           // 8
        "zero=\\x00\n"           // 9
        "nothex=\\xzz\n"         // 10
        "tail=abc\\\n"           // 11
        "upper=\\x0A\\x7F\n"     // 12
        "lan_ipaddr=10.0.0.1\n"  // 13
        "wan_mode=pppoe\n"       // 14: the last value of a key wins
        "last=no newline";       // 15
    store::parsed_store parsed = store::parse_store(text);
    // Comments and empty lines count too, so the numbers match those an editor shows.
    EXPECT_EQ(parsed.bad_lines, (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(
        parsed.entries,
        (entry_map{
            {"wan_mode", "pppoe"}, {"upper", "\n\x7f"}, {"lan_ipaddr", "10.0.0.1"}, {"last", "no newline"}}));
}

TEST(StoreFile, ErasedFlashParsesToNothing) {
    // Without a newline or '=' the 4096 bytes are one long line, hence a single bad line.
    store::parsed_store parsed = store::parse_store(std::string(4096, '\xff'));
    EXPECT_TRUE(parsed.entries.empty());
    EXPECT_EQ(parsed.bad_lines, std::vector<int>{1});
}

// Flash copies written by earlier firmware must still be read by later firmware: the form is fixed.
TEST(checked_flash, TheIntegrityLineInFrontOfTheStoreFile) {
    EXPECT_EQ(store::frame_flash_copy("a=flash\n"), "# nvram flash copy: 8 bytes, crc32 aa64830b\na=flash\n");
    // The checksum starts from all ones and is inverted at the end, so with no bytes in between it
    // comes to zero.
    EXPECT_EQ(store::frame_flash_copy(""), "# nvram flash copy: 0 bytes, crc32 00000000\n");
}

TEST(checked_flash, WholeDamagedErasedOrPlain) {
    using store::flash_state;
    const std::string body = "a=flash\nlist=x\\x01y\n";
    const std::string whole = store::frame_flash_copy(body);
    // Also the offset of the first body byte: the integrity line takes 45 bytes here and the body
    // 20.
    const size_t line = whole.find('\n') + 1;
    // Flips one bit at each offset, so the byte there is sure to differ.
    auto changed = [&](std::initializer_list<size_t> at) {
        std::string copy = whole;
        for (size_t i : at) copy[i] ^= 0x04;
        return copy;
    };
    // The text to replace must occur in whole: a failed find would make replace throw.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string copy = whole;
        copy.replace(copy.find(from), from.size(), to);
        return copy;
    };
    const std::string length = std::to_string(body.size()) + " bytes";
    const std::string crc = whole.substr(line - 9, 8);
    // The checksum of body must contain a letter from a to f, or this copy would equal the
    // original and count as whole.
    std::string crc_in_capitals = crc;
    for (char& c : crc_in_capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The leading zero and the capitals both parse as the right numbers; they fail because
    // read_flash_line formats the line again and compares. Two changed bytes in the start are
    // still within kFlashLineStartDamage, so the copy is damaged and not plain. The huge length
    // overflows a 64-bit size.
    struct Case {
        const char* what;
        std::string raw;
        flash_state state;
    } cases[] = {
        {"whole", whole, flash_state::whole},
        {"whole, then the rest of an erased partition", whole + std::string(4096, '\xff'),
         flash_state::whole},
        {"whole, then old bytes", whole + "old=1\n", flash_state::whole},
        {"empty", "", flash_state::erased},
        {"erased", std::string(4096, '\xff'), flash_state::erased},
        {"torn: one byte short", whole.substr(0, whole.size() - 1), flash_state::damaged},
        {"torn: only the integrity line", whole.substr(0, line), flash_state::damaged},
        {"torn: part of the integrity line", whole.substr(0, 20), flash_state::damaged},
        {"a byte of a value changed", changed({line + 3}), flash_state::damaged},
        {"the last byte changed", changed({whole.size() - 1}), flash_state::damaged},
        {"the length changed", replaced(length, std::to_string(body.size() - 1) + " bytes"),
         flash_state::damaged},
        {"the length with a leading zero", replaced(length, "0" + length), flash_state::damaged},
        {"the crc in capitals", replaced(crc, crc_in_capitals), flash_state::damaged},
        {"a byte of the integrity line's start changed", changed({3}), flash_state::damaged},
        {"its first byte changed", changed({0}), flash_state::damaged},
        {"two bytes of its start changed", changed({5, 14}), flash_state::damaged},
        {"a huge length", replaced(length, "99999999999999999999 bytes"), flash_state::damaged},
        {"erased in the middle", whole.substr(0, line + 4) + std::string(100, '\xff'), flash_state::damaged},
    };
    for (const Case& c : cases) {
        store::checked_flash copy = store::check_flash_copy(c.raw);
        EXPECT_EQ(copy.state, c.state) << c.what;
        if (c.state != flash_state::whole) continue;
        // The returned text keeps the integrity line, which the parser skips as a comment.
        EXPECT_EQ(copy.text, whole) << c.what;
        // A reader of a partition reads this far and no further.
        EXPECT_EQ(store::flash_copy_size(std::string_view(c.raw).substr(0, store::kFlashHeadSize)),
                  whole.size())
            << c.what;
    }
}

// An older build and a person write the store file without the integrity line: it is read as far
// as it was written, unless what it starts with shows a damaged copy.
TEST(checked_flash, APlainStoreFileUpToTheErasedRest) {
    using store::flash_state;
    const std::string body = "a=flash\nlist=x\\x01y\n";
    // These rows differ from the integrity line's start in more than two places; positions past
    // the end of a short copy count as differing, as for the five bytes of "a=1\nb".
    struct Case {
        const char* what;
        std::string raw;
        flash_state state;
        std::string text;
    } cases[] = {
        {"a store file", body, flash_state::plain, body},
        {"then the rest of an erased partition", body + std::string(4096, '\xff'), flash_state::plain, body},
        {"opening with a comment of its own", "# my router\n" + body, flash_state::plain,
         "# my router\n" + body},
        {"its last line cut", "a=1\nb", flash_state::plain, "a=1\nb"},
        {"starting erased: an erase cut short", std::string(100, '\xff') + body, flash_state::damaged, ""},
    };
    for (const Case& c : cases) {
        store::checked_flash copy = store::check_flash_copy(c.raw);
        EXPECT_EQ(copy.state, c.state) << c.what;
        EXPECT_EQ(copy.text, c.text) << c.what;
    }
}

TEST(StoreFile, KeysThatCannotBeStored) {
    for (const char* key : {"", "#comment", "a=b", "a b", "a\\b", "a\nb", "a\x01", "a\x7f"}) {
        EXPECT_FALSE(store::valid_key(key)) << key;
    }
    // A '#' is refused only as the first byte, so "x#" is a valid key.
    for (const char* key : {"wan_mode", "wifi_ssid12", "uptime_1", "fw_rule.1", "x#"}) {
        EXPECT_TRUE(store::valid_key(key)) << key;
    }
}

TEST(ConfigList, SplitsRecordsAndFields) {
    using Records = std::vector<std::string_view>;
    // A record separator ends a record, so a trailing one adds nothing, while two in a row enclose
    // an empty record. The views returned point into list, which must outlive them.
    struct Case {
        std::string list;
        Records records;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"a\x01"
         "b",
         {"a", "b"}},
        {"a\x01", {"a"}},
        {"\x01", {""}},
        {"a\x01\x01"
         "b",
         {"a", "", "b"}},
        {"a\x02"
         "1\x01"
         "b\x02"
         "2\x01",
         {"a\x02"
          "1",
          "b\x02"
          "2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(store::config_list_records(c.list), c.records) << c.list;

    EXPECT_EQ(store::config_list_fields("http\x02"
                                        "tcp\x02"
                                        "80\x02"
                                        "80"),
              (Records{"http", "tcp", "80", "80"}));
    // Unlike records, fields are separated and not ended: an empty record has one empty field, and
    // a trailing separator adds another.
    EXPECT_EQ(store::config_list_fields(""), Records{""});
    EXPECT_EQ(store::config_list_fields("a\x02"), (Records{"a", ""}));
    EXPECT_EQ(store::config_list_fields("\x02\x02"), (Records{"", "", ""}));
}

// The factory configuration is written by hand: every line of it must reach the store.
TEST(StoreFile, FactoryDefaultsHaveNoBadLine) {
    std::ifstream in(ROOTFS_DEFAULT);
    if (!in) GTEST_SKIP() << "no " << ROOTFS_DEFAULT << " in this tree yet";
    std::stringstream text;
    text << in.rdbuf();
    store::parsed_store parsed = store::parse_store(text.str());
    // The message is evaluated only on failure, so front() is not called on an empty vector.
    EXPECT_TRUE(parsed.bad_lines.empty()) << "first bad line: " << parsed.bad_lines.front();
    // An empty file has no bad line either, so this keeps it from passing.
    EXPECT_FALSE(parsed.entries.empty());
}

}  // namespace
