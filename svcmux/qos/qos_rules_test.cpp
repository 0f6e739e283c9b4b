/*
 * Checks the record parser and the netlink framing byte by byte against literal arrays. One table
 * feeds stored records to read_rule_record and expects exact rules and ICMP priority; the other
 * expects nullopt and a console line that names the bad field. The framing tests call the builders
 * directly and fix the header layout, the byte order and the total size.
 */
#include "svcmux/qos/qos_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/device.h"

namespace {

using ::testing::HasSubstr;

using bytes = std::vector<uint8_t>;

// Copies the fixed-size array into a vector so that it compares with the brace lists of the
// tables.
bytes as_bytes(const qos::nl_rule& r) {
    return bytes(r.begin(), r.end());
}

// A stored record: type, name, target, ports, priority separated by 0x02.
std::string record(const char* type, const char* target, const char* ports, const char* priority) {
    return std::string(type) + "\x02name\x02" + target + "\x02" + ports + "\x02" + priority;
}

// The rules are compared in order, TCP ranges before UDP ones; an empty icmp_priority means that
// the record must not set one.
struct RecordCase {
    const char* what;
    std::string record;
    std::vector<bytes> rules;
    std::optional<int> icmp_priority;
};

// In the expected bytes, offset 0 is the kind and offset 12 the priority. For port rules, offset 4
// is the protocol (6 TCP, 17 UDP) and the bounds follow at 6 and 8, low byte first: 5000 is
// 0x1388, so 0x88, 0x13.
const RecordCase kRecordCases[] = {
    {"LAN port 1 is sent as 2",
     record("4", "1", "", "1"),
     {{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
     {}},
    {"LAN port 0 is sent as 3",
     record("4", "0", "", "3"),
     {{1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}},
     {}},
    {"LAN port 5 is sent as it is",
     record("4", "5", "", "0"),
     {{1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
     {}},
    {"MAC address",
     record("2", "00:1A:2b:3c:4D:5e", "", "2"),
     {{2, 0, 0, 0, 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0, 0, 2, 0, 0, 0}},
     {}},
    {"TCP list with a range, then a UDP port",
     record("0", "ftp", "21,1000-1002+53", "1"),
     {{5, 0, 0, 0, 6, 0, 21, 0, 21, 0, 0, 0, 1, 0, 0, 0},
      {5, 0, 0, 0, 6, 0, 0xe8, 0x03, 0xea, 0x03, 0, 0, 1, 0, 0, 0},
      {5, 0, 0, 0, 17, 0, 53, 0, 53, 0, 0, 0, 1, 0, 0, 0}},
     {}},
    {"plus first: no TCP list",
     record("1", "dns", "+5000-6000", "3"),
     {{5, 0, 0, 0, 17, 0, 0x88, 0x13, 0x70, 0x17, 0, 0, 3, 0, 0, 0}},
     {}},
    {"TCP list whose first number is 0 sends nothing of it",
     record("0", "x", "0+80", "2"),
     {{5, 0, 0, 0, 17, 0, 80, 0, 80, 0, 0, 0, 2, 0, 0, 0}},
     {}},
    {"0+0 sets the ICMP priority", record("0", "icmp", "0+0", "1"), {}, 1},
    {"layer 7 target sends nothing", record("0", "L7_http", "80", "0"), {}, {}},
    {"unknown type is ignored", record("3", "x", "80", "0"), {}, {}},
};

class RuleRecords : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RuleRecords, GiveTheseBytes) {
    const RecordCase& c = GetParam();
    platform::testing::device dev;
    std::optional<qos::rule_list_entry> entry = qos::read_rule_record(c.record);
    // Must be an ASSERT: the lines below dereference the entry, which is undefined for nullopt.
    ASSERT_TRUE(entry);
    std::vector<bytes> got;
    for (const qos::nl_rule& r : entry->rules) got.push_back(as_bytes(r));
    EXPECT_EQ(got, c.rules);
    EXPECT_EQ(entry->icmp_priority, c.icmp_priority);
}

INSTANTIATE_TEST_SUITE_P(Cases, RuleRecords, ::testing::ValuesIn(kRecordCases), sys::testing::case_name());

// The console field is a substring, the word by which the parser names the part it refused.
struct RefusedCase {
    const char* what;
    std::string record;
    const char* console;
};

// The ports rows each hold a valid part next to the bad one, which shows that a record is refused
// as a whole.
const RefusedCase kRefusedCases[] = {
    {"MAC with a shell word", record("2", "00:11:22:33:44:55;reboot", "", "0"), "MAC"},
    {"short MAC", record("2", "00:11:22", "", "0"), "MAC"},
    {"ports item not a number", record("0", "x", "80,abc+53", "0"), "ports"},
    {"UDP port out of range", record("0", "x", "80+70000", "0"), "ports"},
    {"LAN port not a number", record("4", "one", "", "0"), "LAN port"},
};

class RefusedRecords : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRecords, SendNothingAndSaySo) {
    const RefusedCase& c = GetParam();
    // Has to exist before the parser runs, since the refusal is read back from its console.
    platform::testing::device dev;
    EXPECT_FALSE(qos::read_rule_record(c.record));
    EXPECT_THAT(dev.console.take(), HasSubstr(c.console));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedRecords, ::testing::ValuesIn(kRefusedCases),
                         sys::testing::case_name());

TEST(RuleFraming, ResetRecord) {
    EXPECT_EQ(as_bytes(qos::reset_rule()), (bytes{6, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(RuleFraming, HelloIsAHeaderOfLength16) {
    // The sender has four different bytes, so a swapped order would show: 0x01020304 must appear
    // as 4, 3, 2, 1.
    EXPECT_EQ(qos::hello_message(0x01020304), (bytes{16, 0, 0, 0, 19, 0, 1, 0, 0, 0, 0, 0, 4, 3, 2, 1}));
}

TEST(RuleFraming, RuleMessageSays16AndCarries32) {
    // LAN port 2 becomes 3 - 2 = 1 at offset 16 + 4 = 20, and the priority 1 lands at 16 + 12 =
    // 28.
    const bytes m = qos::rule_message(qos::port_rule(2, 1), 0x0a0b);
    const bytes expected = {16, 0, 0, 0, 17, 0, 1, 0, 0, 0, 0, 0, 0x0b, 0x0a, 0, 0,
                            1,  0, 0, 0, 1,  0, 0, 0, 0, 0, 0, 0, 1,    0,    0, 0};
    EXPECT_EQ(m, expected);
}

}  // namespace
