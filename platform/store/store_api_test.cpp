/*
 * Exercises the number rule, the key readers, the flag rules and the commit through the public
 * store calls. Tests that touch a store first build a `device`, which seeds configuration entries
 * and stays alive to the end of the test. Its own cfg and rt read back what the store calls wrote.
 * The number and flag tables judge plain texts and need no device.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string_view>
#include <vector>

#include "common/sys/sys.h"
#include "platform/store/store.h"
#include "platform/testing/device.h"

using platform::testing::device;

TEST(StoreNumbers, OneRuleForEveryReader) {
    // `def` is 7 in the first two rows so that a returned default cannot be mistaken for a parsed
    // 0.
    const struct {
        const char* what;
        const char* text;
        int def;
        int want;
    } cases[] = {
        {"empty_takes_the_default", "", 7, 7},
        {"word_reads_zero", "abc", 7, 0},
        {"leading_number", "12ab", 0, 12},
        {"blanks_and_sign", "  +42", 0, 42},
        {"negative", "-17", 0, -17},
        {"int_max", "2147483647", 0, INT_MAX},
        {"one_past_int_max_held", "2147483648", 0, INT_MAX},
        // Past 32 bits: a reader that wraps would see 1 here.
        {"past_32_bits_held", "4294967297", 0, INT_MAX},
        {"far_past_64_bits_held", "99999999999999999999999999", 0, INT_MAX},
        {"int_min", "-2147483648", 0, INT_MIN},
        {"below_int_min_held", "-4294967297", 0, INT_MIN},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since all rows share one expectation.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(store::to_int(c.text, c.def), c.want);
    }
}

TEST(StoreReads, IndexedKeysFlagsAndDefaults) {
    // wan_mode3 and a bare wan_enable are left out on purpose, so the reads below also meet absent
    // instances.
    device dev{{"wan_mode", "dhcpc"},  {"wan_mode2", "pppoe"},  {"wan_mtu", "1492"},
               {"wifi_ssid1", "five"}, {"wan_enable2", "TRUE"}, {"empty", ""}};
    EXPECT_EQ(store::cfg("wan_mode"), "dhcpc");
    EXPECT_EQ(store::cfg_n("wan_mode", 1), "dhcpc");
    EXPECT_EQ(store::cfg_n("wan_mode", 2), "pppoe");
    EXPECT_EQ(store::cfg_n("wan_mode", 3), "");
    // Band 1, instance 1 must resolve to the seeded key wifi_ssid1.
    EXPECT_EQ(store::cfg_idx_n("wifi_ssid", 1, 1), "five");
    EXPECT_EQ(store::cfg_get("missing"), std::nullopt);
    // An optional that holds "" differs from nullopt, so a key stored empty still counts as
    // present.
    EXPECT_EQ(store::cfg_get("empty"), "");
    EXPECT_EQ(store::cfg_int("wan_mtu", 1500), 1492);
    EXPECT_EQ(store::cfg_int("missing", 1500), 1500);
    EXPECT_EQ(store::cfg_int("empty", 1500), 1500);
    // The value is "pppoe", which is not empty, so the result is 0 and not the default 5.
    EXPECT_EQ(store::cfg_int_n("wan_mode", 2, 5), 0);
    EXPECT_TRUE(store::cfg_first_is_1_or_t_n("wan_enable", 2));
    // Instance 1 is the bare wan_enable, which is absent and reads "", although wan_enable2 is on.
    EXPECT_FALSE(store::cfg_first_is_1_or_t_n("wan_enable", 1));
}

TEST(StoreReads, RuntimeKeysBySectionNameAndIndex) {
    device dev;
    // 4294967297 is 2^32 + 1: cut to 32 bits it would read 1, so the checks below tell full
    // storage and clamping from wrapping.
    EXPECT_EQ(store::rt_set_int("wan", "uptime_", 2, 4294967297LL), 0);
    EXPECT_EQ(store::rt("wan", "uptime_", 2), "4294967297");
    EXPECT_EQ(store::rt_int("wan", "uptime_", 2), INT_MAX);
    EXPECT_EQ(store::rt_set("wan", "wanif_", 1, "eth3"), 0);
    // Read through the device and not store::rt, so a write and a read that were wrong in the same
    // way would not pass.
    EXPECT_EQ(dev.rt("wan", "wanif_", 1), "eth3");
    EXPECT_EQ(store::rt_int("wan", "missing_", 1, -1), -1);
    // A section name with '.' and '/' is not a plain word and must be refused; any nonzero result
    // passes.
    EXPECT_NE(store::rt_set("../etc", "x", 1, "y"), 0);
}

// Each rule against the texts where the rules part: the empty value, words, a leading blank, a
// leading zero, "TRUE"/"false" and numbers past 1.
TEST(StoreFlags, EachRuleJudgesTheTextsWhereTheRulesPart) {
    using rule = bool (*)(std::string_view);
    // Each row holds a rule as a function pointer with the texts it must turn on and off. A text
    // such as "01" or " 1" sits on different sides in different rows, which pins down where the
    // rules part.
    const struct {
        const char* name;
        rule judge;
        std::vector<const char*> on;
        std::vector<const char*> off;
    } rules[] = {
        {"first_is_1", store::first_is_1, {"1", "10", "1x"}, {"", "0", " 1", "01", "T", "2"}},
        {"is_exactly_1", store::is_exactly_1, {"1"}, {"", "10", " 1", "01", "T", "1 "}},
        {"is_exactly_0", store::is_exactly_0, {"0"}, {"", "00", " 0", "0 ", "F", "1"}},
        {"number_is_1", store::number_is_1, {"1", " 1", "01", "+1", "1x"}, {"", "10", "T", "0", "2"}},
        {"number_not_0", store::number_not_0, {"1", "2", "-1", " 3", "10"}, {"", "0", "T", "yes", "0x1"}},
        {"first_is_1_or_t",
         store::first_is_1_or_t,
         {"1", "T", "t", "true", "10"},
         {"", "0", "F", "yes", " 1"}},
        {"first_not_0", store::first_not_0, {"", "1", "F", "yes", " 0"}, {"0", "00", "0x"}},
        {"first_not_0_or_f", store::first_not_0_or_f, {"1", "yes", "T", " 0"}, {"", "0", "F", "false"}},
        {"first_is_0_or_f", store::first_is_0_or_f, {"0", "F", "false", "00"}, {"", "1", "T", " 0"}},
    };
    for (const auto& r : rules) {
        SCOPED_TRACE(r.name);
        // The quotes keep an empty text or a leading blank visible in the failure message.
        for (const char* text : r.on) EXPECT_TRUE(r.judge(text)) << '"' << text << '"';
        for (const char* text : r.off) EXPECT_FALSE(r.judge(text)) << '"' << text << '"';
    }
}

// The key readers fetch the value the plain and the indexed key name, a missing key as "".
TEST(StoreFlags, KeyReadersJudgeTheStoredValue) {
    // The bare keys double as instance 1, and a2 and b3 hold values that judge differently from
    // them.
    device dev{{"a", "1"}, {"a2", "01"}, {"b", "TRUE"}, {"b3", "0"}, {"c", "false"}};
    EXPECT_TRUE(store::cfg_first_is_1("a"));
    // a2 is "01": its first character is '0', so this rule is off, while number_is_1 below reads 1
    // from the same value.
    EXPECT_FALSE(store::cfg_first_is_1_n("a", 2));
    EXPECT_TRUE(store::cfg_is_exactly_1_n("a", 1));
    EXPECT_FALSE(store::cfg_is_exactly_1_n("a", 2));
    EXPECT_TRUE(store::cfg_number_is_1_n("a", 2));
    EXPECT_FALSE(store::cfg_number_is_1("missing"));
    EXPECT_TRUE(store::cfg_number_not_0("a"));
    EXPECT_FALSE(store::cfg_number_not_0_n("b", 3));
    EXPECT_TRUE(store::cfg_first_is_1_or_t("b"));
    EXPECT_FALSE(store::cfg_first_is_1_or_t_n("b", 3));
    // A missing key is on by this rule, since "" does not start with '0'.
    EXPECT_TRUE(store::cfg_first_not_0("missing"));
    EXPECT_FALSE(store::cfg_first_not_0_n("b", 3));
    // The same missing key is off here, because this rule also requires a value to be set.
    EXPECT_FALSE(store::cfg_first_not_0_or_f("missing"));
    EXPECT_FALSE(store::cfg_first_not_0_or_f("c"));
    EXPECT_TRUE(store::cfg_first_not_0_or_f_n("b", 1));
    EXPECT_TRUE(store::cfg_first_is_0_or_f_n("b", 3));
    // Together with the check on "missing" above, this shows that an empty value is neither on nor
    // switched off under the '0'/'F' pair of rules.
    EXPECT_FALSE(store::cfg_first_is_0_or_f("missing"));
}

// An indexed write lands where the indexed read looks, and the commit carries it to the flash copy.
TEST(StoreWrites, IndexedInstanceAndCommit) {
    device dev;
    // Instance 1 must be written to the bare key, with no number added, as the device's view
    // confirms below.
    EXPECT_EQ(store::cfg_set_n("wan_mode", 1, "dhcpc"), 0);
    EXPECT_EQ(store::cfg_set_n("wan_mode", 3, "pppoe"), 0);
    EXPECT_EQ(dev.cfg("wan_mode"), "dhcpc");
    EXPECT_EQ(dev.cfg("wan_mode3"), "pppoe");
    EXPECT_EQ(store::cfg_n("wan_mode", 3), "pppoe");
    EXPECT_EQ(store::cfg_commit(), 0);
    // An unreadable flash copy becomes "" and fails the match instead of being dereferenced. A
    // substring is enough because other text surrounds the entry, and the newline makes sure the
    // value ends there.
    EXPECT_THAT(sys::read_file(store::flash_copy_file()).value_or(""),
                testing::HasSubstr("wan_mode3=pppoe\n"));
}
