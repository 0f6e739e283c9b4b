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

}  // namespace
