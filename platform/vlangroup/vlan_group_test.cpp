/*
 * Runs stored group lists through the parser and compares the records, the end marker and the
 * console output with what is expected. Most of the checks start from records filled with a known
 * byte pattern, so that a record the parser wrote to can be told from one it left alone. A device
 * object made in each test, and in each case of the table, supplies the console, and the last test
 * stores a list through nvram_set() to reach the parser by way of get_tag_group().
 */
#include "platform/vlangroup/vlan_group.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/store/nvram.h"
#include "platform/testing/device.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The expected fields of a record, without valid, which the test checks itself.
struct Group {
    char enable;
    int type;
    std::string name;
    unsigned vid;
    unsigned pri;
    std::string ports;
};

// The caller's ten records followed by a guard that the parser must never touch.
struct Holder {
    vlan_group groups[VLAN_GROUP_MAX];
    // Lies straight behind the array, so a write to groups[10] would show up here.
    vlan_group guard;
};

// 0xA5 is neither 0 nor 1, so a valid byte left unwritten cannot pass for one the parser set.
void fill(void* p, size_t n) {
    std::memset(p, 0xA5, n);
}

// Compares raw bytes, padding included, which works because fill() set the padding too.
bool untouched(const vlan_group& g) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&g);
    for (size_t i = 0; i < sizeof g; ++i) {
        if (bytes[i] != 0xA5) return false;
    }
    return true;
}

// A well-formed entry whose name and id follow from i: entry(2) is "1:0:g2:102:1:11000000".
std::string entry(int i) {
    return "1:0:g" + std::to_string(i) + ":" + std::to_string(100 + i) + ":1:11000000";
}

// The separator goes before each entry but the first, so the list does not end in one.
std::string entries(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += (i > 1 ? "\x01" : "") + entry(i);
    return text;
}

// The records that entries(count) should yield; its values must change together with those in
// entry().
std::vector<Group> numbered(int count) {
    std::vector<Group> groups;
    for (int i = 1; i <= count; ++i) {
        groups.push_back({'1', 0, "g" + std::to_string(i), static_cast<unsigned>(100 + i), 1, "11000000"});
    }
    return groups;
}

// When parse_error is set, groups holds what was read before the malformed entry.
struct ListCase {
    const char* name;
    std::string text;
    std::vector<Group> groups;
    bool parse_error;
};

// One character more than the 31 a name may have, so the ':' expected after the name is not met.
const std::string kLongName(32, 'n');
// Long enough to push an entry past the 255 bytes that are parsed.
const std::string kLongPorts(300, '1');

}  // namespace

TEST(VlanGroups, ParsesStoredLists) {
    // The literals break off after "\x01" because a hex escape takes in every hex digit that
    // follows: "\x011" would be a single character. In entry_over_255_is_cut the 12 characters
    // before the ports leave 243 ones within the cut, of which 11 are stored. The next entry is
    // still found, since the separator is searched for in the full text and not in the cut copy.
    const ListCase cases[] = {
        {"empty", "", {}, false},
        {"two_groups",
         "1:1:Internet:10:0:00000000\x01"
         "1:0:iptv:20:5:00001000",
         {{'1', 1, "Internet", 10, 0, "00000000"}, {'1', 0, "iptv", 20, 5, "00001000"}},
         false},
        {"empty_name_ends_the_list",
         "1:1:Internet:10:0:0000\x01"
         "1:1::10:0:0000\x01"
         "1:2:x:3:0:1",
         {{'1', 1, "Internet", 10, 0, "0000"}},
         true},
        {"trailing_separator", "0:2:intra:30:7:11110000\x01", {{'0', 2, "intra", 30, 7, "11110000"}}, false},
        {"leading_separator",
         "\x01"
         "1:1:Internet:10:0:0000",
         {},
         true},
        {"empty_entry_between",
         "1:1:a:1:0:0\x01\x01"
         "1:1:b:2:0:0",
         {{'1', 1, "a", 1, 0, "0"}},
         true},
        {"missing_field", "1:1:Internet:10:0", {}, true},
        {"name_of_31_fits",
         "1:1:" + std::string(31, 'n') + ":10:0:0000",
         {{'1', 1, std::string(31, 'n'), 10, 0, "0000"}},
         false},
        {"name_over_31_is_malformed",
         "1:1:a:1:0:0\x01"
         "1:1:" +
             kLongName + ":10:0:0000",
         {{'1', 1, "a", 1, 0, "0"}},
         true},
        {"ports_cut_to_11",
         "1:0:p:5:0:" + std::string(11, '0') + "11",
         {{'1', 0, "p", 5, 0, std::string(11, '0')}},
         false},
        {"entry_over_255_is_cut",
         "1:0:big:5:3:" + kLongPorts + "\x01" + entry(2),
         {{'1', 0, "big", 5, 3, std::string(11, '1')}, {'1', 0, "g2", 102, 1, "11000000"}},
         false},
        {"ten_groups", entries(10), numbered(10), false},
        {"eleventh_group_dropped", entries(11), numbered(10), false},
        {"twenty_groups", entries(20), numbered(10), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that the console holds only this case's messages.
        platform::testing::device dev;
        Holder h;
        fill(&h, sizeof h);
        EXPECT_EQ(get_vlan_group(c.text.c_str(), h.groups), 0);
        for (size_t i = 0; i < c.groups.size(); ++i) {
            const vlan_group& g = h.groups[i];
            const Group& want = c.groups[i];
            EXPECT_EQ(g.valid, 1) << i;
            EXPECT_EQ(g.enable, want.enable) << i;
            EXPECT_EQ(g.type, want.type) << i;
            EXPECT_EQ(std::string(g.name), want.name) << i;
            EXPECT_EQ(g.vid, want.vid) << i;
            EXPECT_EQ(g.pri, want.pri) << i;
            EXPECT_EQ(std::string(g.ports), want.ports) << i;
        }
        // Ten groups fill the array and leave no record for an end marker.
        if (c.groups.size() < VLAN_GROUP_MAX) {
            EXPECT_EQ(h.groups[c.groups.size()].valid, 0);
            // Only the end marker's valid byte is written: the rest of the record stays the caller's.
            for (size_t i = c.groups.size() + 1; i < VLAN_GROUP_MAX; ++i)
                EXPECT_TRUE(untouched(h.groups[i])) << i;
        }
        // Matters most for the lists of ten, eleven and twenty groups, where one step too far
        // would land in the guard.
        EXPECT_TRUE(untouched(h.guard));
        std::string console = dev.console.take();
        if (c.parse_error) {
            EXPECT_THAT(console, HasSubstr("parse error!\n"));
        } else {
            EXPECT_THAT(console, Not(HasSubstr("parse error!")));
        }
    }
}

// The list is set from outside: its bytes must not drive the terminal that reads the console.
TEST(VlanGroups, ConsoleShowsTheFieldsInPrintableCharactersOnly) {
    platform::testing::device dev;
    Holder h;
    // Control bytes stand in the enable, name and ports fields. The entry is still well formed,
    // because none of them is a ':' or white space.
    EXPECT_EQ(get_vlan_group("\x1b:1:Int\x1b[2J\x07net:10:0:00\x1b[31m", h.groups), 0);
    ASSERT_EQ(h.groups[0].valid, 1);
    // The record keeps the raw bytes; only the console line has them replaced.
    EXPECT_STREQ(h.groups[0].name, "Int\x1b[2J\x07net");
    std::string console = dev.console.take();
    EXPECT_THAT(console, HasSubstr("enable=? type=1 name=Int?[2J?net vid=10 pri=0 ports=00?[31m\n"));
    EXPECT_EQ(console.find_first_of("\x1b\x07"), std::string::npos) << console;
}

TEST(VlanGroups, NullTextIsAnEmptyList) {
    platform::testing::device dev;
    Holder h;
    fill(&h, sizeof h);
    EXPECT_EQ(get_vlan_group(nullptr, h.groups), 0);
    EXPECT_EQ(h.groups[0].valid, 0);
    // The end marker goes into the first record, and nothing is written behind it.
    EXPECT_TRUE(untouched(h.groups[1]));
}

TEST(VlanGroups, TagGroupReadsTheStoredList) {
    platform::testing::device dev;
    Holder h;
    fill(&h, sizeof h);
    EXPECT_EQ(get_tag_group(h.groups), 0);
    // Nothing is stored under the key yet, which reads as an empty list.
    EXPECT_EQ(h.groups[0].valid, 0);

    ASSERT_EQ(nvram_set("vlan_tag_group",
                        "1:1:Internet:10:0:00000000\x01"
                        "1:2:voip:30:6:00010000"),
              0);
    // Filled again so that the checks below cannot pass on what the first call left behind.
    fill(&h, sizeof h);
    EXPECT_EQ(get_tag_group(h.groups), 0);
    EXPECT_EQ(h.groups[0].valid, 1);
    EXPECT_EQ(h.groups[0].vid, 10u);
    EXPECT_EQ(h.groups[1].valid, 1);
    EXPECT_STREQ(h.groups[1].name, "voip");
    EXPECT_EQ(h.groups[1].pri, 6u);
    EXPECT_EQ(h.groups[2].valid, 0);
}
