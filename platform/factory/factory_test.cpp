#include "platform/factory/factory.h"

#include <gtest/gtest.h>

#include "common/sys/testing.h"
#include "platform/store/nvram.h"

namespace {

struct RegionCase {
    const char* stored;  // nullptr: the key is absent
    int russian;
};

class RegionTest : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionTest, RussianRegionOnlyForExactlyRU) {
    sys::testing::scoped_root root;
    root.put("/etc/default", "");
    nvram_load();
    if (GetParam().stored != nullptr) nvram_set("factory_region", GetParam().stored);
    EXPECT_EQ(region_isRU() != 0, GetParam().russian != 0);
}

INSTANTIATE_TEST_SUITE_P(Regions, RegionTest,
                         ::testing::Values(RegionCase{"RU", 1}, RegionCase{"WW", 0}, RegionCase{"ru", 0},
                                           RegionCase{"RUS", 0}, RegionCase{"", 0}, RegionCase{nullptr, 0}));

// The scheduler's region and serial reads: what is stored, cut to the caller's buffer.
struct FactoryReadCase {
    const char* what;
    const char* region;
    const char* serial;
    int size;
    const char* want_region;
    const char* want_serial;
    int german;
};

class FactoryReads : public ::testing::TestWithParam<FactoryReadCase> {};

TEST_P(FactoryReads, AnswerTheStoredValuesCutToTheBuffer) {
    const FactoryReadCase& c = GetParam();
    sys::testing::scoped_root root;
    root.put("/etc/default", "");
    nvram_load();
    nvram_set("factory_region", c.region);
    nvram_set("factory_sn", c.serial);
    char region[8] = "xxxxxxx";
    char serial[8] = "xxxxxxx";
    EXPECT_EQ(get_region(region, c.size), 0);
    EXPECT_EQ(dv_get_sn(serial, c.size), 0);
    EXPECT_STREQ(region, c.want_region);
    EXPECT_STREQ(serial, c.want_serial);
    EXPECT_EQ(region_isGR() != 0, c.german != 0);
}

INSTANTIATE_TEST_SUITE_P(Reads, FactoryReads,
                         ::testing::Values(FactoryReadCase{"whole", "GR", "A1B2C7", 8, "GR", "A1B2C7", 1},
                                           FactoryReadCase{"cut", "WW", "1234567890", 4, "WW", "123", 0},
                                           FactoryReadCase{"empty", "", "", 8, "", "", 0},
                                           FactoryReadCase{"lower_case_is_not_german", "gr", "7", 8, "gr",
                                                           "7", 0}),
                         sys::testing::case_name());

TEST(FactoryReads, NoBufferIsRefused) {
    char one[1];
    EXPECT_EQ(get_region(nullptr, 8), -1);
    EXPECT_EQ(dv_get_sn(one, 0), -1);
}

}  // namespace
