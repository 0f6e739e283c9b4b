/*
 * Tests the factory-data queries and setters against an item file that lives under a scratch root.
 * Read tests put the whole file in place with set_items and then ask the queries. Write tests
 * bracket the setters between dv_set_open and dv_set_close, then look at the raw file or ask the
 * queries again. Each test that touches the data builds its own scoped_root first, so no stored
 * item passes from one test to the next.
 */
#include "platform/factory/factory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/sys/testing.h"
#include "platform/factory/factory_testing.h"
#include "platform/store/nvram.h"
#include "platform/vendor/vendor_files.h"

namespace {

// Null data and data whose code finds no row are separate cases that must end alike: no row, -1
// from get_region and 0 from the four flags.
struct RegionCase {
    const char* what;
    const char* data;  // the factory data; nullptr: there is none
    const char* name;  // the row found; nullptr: none
    // Expected answers of the four region_is queries. The last is 1 for the PR row as well as the
    // RU row, so a Russian device sets two flags.
    int na, ru, gr, pr_ru;
};

class FactoryRegion : public ::testing::TestWithParam<RegionCase> {
  protected:
    // gtest builds a new fixture for each case, so the case without factory data cannot find a
    // file left by an earlier one.
    sys::testing::scoped_root root;
};

TEST_P(FactoryRegion, TheRowOfTheStoredCode) {
    const RegionCase& c = GetParam();
    if (c.data != nullptr) factory::testing::set_items(c.data);
    const region_info* row = dv_get_region();
    // Starts non-empty so that the "" expected after a failed get_region shows that the call
    // itself cleared the buffer.
    char name[8] = "x";
    if (c.name == nullptr) {
        EXPECT_EQ(row, nullptr);
        EXPECT_EQ(is_deviceregion_valid(), 0);
        EXPECT_EQ(get_region(name, sizeof name), -1);
        EXPECT_STREQ(name, "");
    } else {
        // Fatal, because the next line dereferences row.
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, c.name);
        EXPECT_EQ(is_deviceregion_valid(), 1);
        EXPECT_EQ(get_region(name, sizeof name), 0);
        EXPECT_STREQ(name, c.name);
    }
    // Checked on both paths: without a row the flags must be plain 0, not an error value.
    EXPECT_EQ(region_isNA(), c.na);
    EXPECT_EQ(region_isRU(), c.ru);
    EXPECT_EQ(region_isGR(), c.gr);
    EXPECT_EQ(region_isPR_RU(), c.pr_ru);
}

// The rows fix the accepted form of a code: hexadecimal, with or without 0x, eight digits at most.
// 00000005 finds RU, while 000000005 finds nothing although its value is also 5.
INSTANTIATE_TEST_SUITE_P(
    Codes, FactoryRegion,
    ::testing::Values(RegionCase{"north_america", "region=0x0001\n", "NA", 1, 0, 0, 0},
                      RegionCase{"without_0x", "region=1\n", "NA", 1, 0, 0, 0},
                      RegionCase{"eight_digits", "region=00000005\n", "RU", 0, 1, 0, 1},
                      RegionCase{"germany", "region=0x0003\n", "GR", 0, 0, 1, 0},
                      RegionCase{"china", "region=0x0004\n", "PR", 0, 0, 0, 1},
                      RegionCase{"worldwide", "region=0x0002\n", "WW", 0, 0, 0, 0},
                      RegionCase{"unknown_code", "region=0x0099\n", nullptr, 0, 0, 0, 0},
                      RegionCase{"not_hex", "region=RU\n", nullptr, 0, 0, 0, 0},
                      RegionCase{"nine_digits", "region=000000005\n", nullptr, 0, 0, 0, 0},
                      RegionCase{"no_region_item", "mac=00:11:22:33:44:55\n", nullptr, 0, 0, 0, 0},
                      RegionCase{"no_factory_data", nullptr, nullptr, 0, 0, 0, 0}),
    sys::testing::case_name());

// The table's layout is read word by word by the factory tool: code first, most significant byte
// first; the name in the fifth word; a row without a name ends it.
TEST(RegionTable, LayoutOfARow) {
    EXPECT_EQ(offsetof(region_info, region), 0u);
    // The code's word and three more come before the name, which makes offset 32 with 8-byte
    // pointers. A field inserted ahead of the name fails here.
    EXPECT_EQ(offsetof(region_info, name), 4 * sizeof(void*));
    // Four different bytes expose a swapped order: 0x12 is stored first and must end up on top.
    EXPECT_EQ(factory::region_code(region_info{{0x12, 0x34, 0x56, 0x78}, "", "", "", "x"}), 0x12345678u);
    EXPECT_STREQ(region_relateds[0].name, "NA");
    size_t rows = 0;
    while (region_relateds[rows].name != nullptr) ++rows;
    // Compares each pair once. Names must be unique too: factory::testing::set_region does not
    // stop at its first match, so with a duplicate it would take the code of the last one.
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = i + 1; j < rows; ++j) {
            EXPECT_NE(factory::region_code(region_relateds[i]), factory::region_code(region_relateds[j]));
            EXPECT_STRNE(region_relateds[i].name, region_relateds[j].name);
        }
}

TEST(FactoryTexts, CutToTheBufferAndEmptyWhenAbsent) {
    sys::testing::scoped_root root;
    factory::testing::set_items("mac=00:11:22:33:44:55\npin=12345670\nssid=Home Net\n");
    // Nine bytes hold the eight-digit pin and its terminator exactly; the 17-character MAC is cut
    // to its first eight characters, still with result 0.
    char buf[9] = "garbage";
    EXPECT_EQ(dv_get_pin(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "12345670");
    EXPECT_EQ(dv_get_mac(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "00:11:22");
    EXPECT_EQ(dv_get_ssid(buf, 5), 0);
    EXPECT_STREQ(buf, "Home");
    // The buffer still holds "Home" here, so the empty string afterwards proves that a missing
    // item clears it.
    EXPECT_EQ(dv_get_phrase(buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(dv_get_sn(nullptr, 8), -1);
    EXPECT_EQ(dv_get_sn(buf, 0), -1);
}

TEST(ModelInfo, NumbersAndTheUpdateLocation) {
    sys::testing::scoped_root root;
    // The store starts empty, so the location read back below can only have been put there by
    // modelinfo_set_autoupg_fileinfo.
    root.put("/etc/default", "");
    nvram_load();
    factory::testing::set_items("5g_support_level=1\nautoupg_fileinfo=https://updates.example/r7/\n");
    EXPECT_EQ(modelinfo_get_5g_support_level(), 1);
    // The data has no item for this query, and absence must read as 0.
    EXPECT_EQ(modelinfo_get_gband_use_256qam(), 0);
    EXPECT_EQ(modelinfo_set_autoupg_fileinfo(), 0);
    char* where = nvram_get("autoupg_fileinfo_in_nv");
    ASSERT_NE(where, nullptr);
    EXPECT_STREQ(where, "https://updates.example/r7/");
    // The string from nvram_get belongs to the caller.
    std::free(where);
}

// ---- writes -------------------------------------------------------------------------------------

struct WriteCase {
    const char* what;
    // A plain function pointer, so only lambdas without captures fit; their arguments come from
    // the constants below.
    int (*write)();
    const char* line;  // the line the write leaves in the data
};

const unsigned char kMac[6] = {0x00, 0x1a, 0x2b, 0xc3, 0xd4, 0xef};
const unsigned char kRussia[4] = {0, 0, 0, 0x05};
const unsigned char kModel[2] = {0x30, 0x12};

class FactoryWrite : public ::testing::TestWithParam<WriteCase> {
  protected:
    sys::testing::scoped_root root;
    // Seeds an item that none of the writes touches, so that a write which drops other lines is
    // noticed.
    void SetUp() override { factory::testing::set_items("sn=QV1234567\n"); }
    std::string data() const {
        return sys::read_file(vendor_path(vendor_file::dv_private_data)).value_or("");
    }
};

TEST_P(FactoryWrite, ReplacesItsItemAndKeepsTheOthers) {
    ASSERT_EQ(dv_set_open(), 0);
    EXPECT_EQ(GetParam().write(), 0);
    EXPECT_EQ(dv_set_close(), 0);
    // The newline is part of the match, so the value must end there. For the cleared marker this
    // means an item that is present with an empty value.
    EXPECT_THAT(data(), ::testing::HasSubstr(std::string(GetParam().line) + "\n"));
    EXPECT_THAT(data(), ::testing::HasSubstr("sn=QV1234567\n"));
}

TEST_P(FactoryWrite, RefusedWhileTheAreaIsClosed) {
    const std::string before = data();
    // Without dv_set_open the setter must fail and leave the data identical, byte for byte.
    EXPECT_EQ(GetParam().write(), -1);
    EXPECT_EQ(data(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Items, FactoryWrite,
    ::testing::Values(WriteCase{"mac", [] { return dv_set_mac(kMac); }, "mac=00:1a:2b:c3:d4:ef"},
                      WriteCase{"region", [] { return dv_set_domain(kRussia); }, "region=0x00000005"},
                      WriteCase{"model_id", [] { return dv_set_model_id(kModel); }, "model_id=0x3012"},
                      WriteCase{"tc_new", [] { return dv_set_tc_new("2"); }, "tc_new=2"},
                      WriteCase{"production_date", [] { return dv_set_production_date("201612250830"); },
                                "production_date=201612250830"},
                      WriteCase{"marker", [] { return dv_set_remotedvcfgmgrmagic(DV_REMOTEDVCFGMGR_MAGIC); },
                                "remotedvcfgmgrmagic=0x52444d47"},
                      WriteCase{"marker_cleared", [] { return dv_clear_remotedvcfgmgmagic(); },
                                "remotedvcfgmgrmagic="}),
    sys::testing::case_name());

// What the writes store is what the reads give back: the region by its row, the marker by its check.
TEST(FactoryWrite, ReadBackThroughTheQueries) {
    sys::testing::scoped_root root;
    factory::testing::set_items("");
    ASSERT_EQ(dv_set_open(), 0);
    EXPECT_EQ(dv_set_domain(kRussia), 0);
    EXPECT_EQ(dv_set_mac(kMac), 0);
    EXPECT_EQ(dv_set_remotedvcfgmgrmagic(DV_REMOTEDVCFGMGR_MAGIC), 0);
    EXPECT_EQ(dv_set_close(), 0);
    EXPECT_EQ(region_isRU(), 1);
    // Seventeen characters and the terminator.
    char mac[18];
    EXPECT_EQ(dv_get_mac(mac, sizeof mac), 0);
    EXPECT_STREQ(mac, "00:1a:2b:c3:d4:ef");
    EXPECT_EQ(dv_check_remotedvcfgmgrmagic(), 1);

    ASSERT_EQ(dv_set_open(), 0);
    // Any number can be stored as the marker; it is the check that turns down a wrong one.
    EXPECT_EQ(dv_set_remotedvcfgmgrmagic(0x1234), 0);
    EXPECT_EQ(dv_check_remotedvcfgmgrmagic(), 0);
    // The valid marker goes back first; otherwise the check after the clear would give 0 whether
    // or not the clear worked.
    EXPECT_EQ(dv_set_remotedvcfgmgrmagic(DV_REMOTEDVCFGMGR_MAGIC), 0);
    EXPECT_EQ(dv_clear_remotedvcfgmgmagic(), 0);
    EXPECT_EQ(dv_check_remotedvcfgmgrmagic(), 0);
    EXPECT_EQ(dv_set_close(), 0);
    // The area is already closed, so a second close is an error.
    EXPECT_EQ(dv_set_close(), -1);
}

}  // namespace
