#include <gtest/gtest.h>

#include <climits>

#include "platform/store/store.h"
#include "platform/testing/device.h"

using platform::testing::device;

TEST(StoreNumbers, OneRuleForEveryReader) {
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
        SCOPED_TRACE(c.what);
        EXPECT_EQ(store::to_int(c.text, c.def), c.want);
    }
}

TEST(StoreReads, IndexedKeysFlagsAndDefaults) {
    device dev{{"wan_mode", "dhcpc"},  {"wan_mode2", "pppoe"},  {"wan_mtu", "1492"},
               {"wifi_ssid1", "five"}, {"wan_enable2", "TRUE"}, {"empty", ""}};
    EXPECT_EQ(store::cfg("wan_mode"), "dhcpc");
    EXPECT_EQ(store::cfg_n("wan_mode", 1), "dhcpc");
    EXPECT_EQ(store::cfg_n("wan_mode", 2), "pppoe");
    EXPECT_EQ(store::cfg_n("wan_mode", 3), "");
    EXPECT_EQ(store::cfg_idx_n("wifi_ssid", 1, 1), "five");
    EXPECT_EQ(store::cfg_get("missing"), std::nullopt);
    EXPECT_EQ(store::cfg_get("empty"), "");
    EXPECT_EQ(store::cfg_int("wan_mtu", 1500), 1492);
    EXPECT_EQ(store::cfg_int("missing", 1500), 1500);
    EXPECT_EQ(store::cfg_int("empty", 1500), 1500);
    EXPECT_EQ(store::cfg_int_n("wan_mode", 2, 5), 0);
    EXPECT_TRUE(store::cfg_flag_n("wan_enable", 2));
    EXPECT_FALSE(store::cfg_flag_n("wan_enable", 1));
}

TEST(StoreReads, RuntimeKeysBySectionNameAndIndex) {
    device dev;
    EXPECT_EQ(store::rt_set_int("wan", "uptime_", 2, 4294967297LL), 0);
    EXPECT_EQ(store::rt("wan", "uptime_", 2), "4294967297");
    EXPECT_EQ(store::rt_int("wan", "uptime_", 2), INT_MAX);
    EXPECT_EQ(store::rt_set("wan", "wanif_", 1, "eth3"), 0);
    EXPECT_EQ(dev.rt("wan", "wanif_", 1), "eth3");
    EXPECT_EQ(store::rt_int("wan", "missing_", 1, -1), -1);
    EXPECT_NE(store::rt_set("../etc", "x", 1, "y"), 0);
}
