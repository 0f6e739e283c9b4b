/*
 * Runs factorycmd_main in process against a test device and compares three things for each command
 * line: the captured output, the low eight bits of the status, and the whole factory data file
 * afterwards. Each entry of the table is one call, and the fixture puts the same items in place
 * before it, so no case builds on another. A separate test looks at the region lookup on its own.
 */
#include "tools/factorycmd/factorycmd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/factory/factory_testing.h"
#include "platform/testing/device.h"
#include "platform/vendor/vendor_files.h"

namespace {

// Lists the names of the region table in table order, with the separator that region_usage prints
// after the last name too. A row that is added, moved or renamed changes this text and the usages
// built from it.
const std::string kRegionUsage = "set region cmd: factorycmd set region:NA, WW, GR, PR, RU, EU, AU, \n";
const std::string kSetUsage =
    "set cmd: factorycmd set region XX (XX is region value)\n\tfactorycmd set model_id 0x30?? (?? is "
    "product_id)\n" +
    kRegionUsage;
const std::string kGetUsage = "get cmd: factorycmd get region\n\tfactorycmd get model_id\n";
// Joined from the strings above, which must stay defined before it: objects at namespace scope in
// one file are initialised in the order of their definitions.
const std::string kUsage = "++++get/set private data with this app+++\n" + kGetUsage + kSetUsage;

// tc_new and production_date are present, so setting them replaces a line in place. region, mac,
// model_id and remotedvcfgmgrmagic are absent, so setting one puts a new line in front of the
// rest. The percent sign in product_name shows that a stored value is printed as text and not as a
// format.
const char* const kData = "sn=QV1234567\ntc_new=2\nproduction_date=201612250830\nproduct_name=R7 100%\n";

// One command line and what it must yield. argv includes the program's name because the tool
// searches for it; status is written as a shell sees it, so -1 stands as 255.
struct CommandCase {
    const char* what;
    std::vector<const char*> argv;
    int status;
    std::string output;
    std::string data;  // the factory data after the call; "": as it was, byte for byte
};

// GoogleTest builds a new fixture object for each case, so a write made by one case is not the
// starting point of the next.
class FactoryCmd : public ::testing::TestWithParam<CommandCase> {
  protected:
    platform::testing::device dev;
    void SetUp() override { factory::testing::set_items(kData); }
    // An unreadable file gives "", which matches no case: the expected data is kData or a text
    // that is not empty.
    static std::string data() {
        return sys::read_file(vendor_path(vendor_file::dv_private_data)).value_or("");
    }
};

TEST_P(FactoryCmd, OutputStatusAndFactoryData) {
    const CommandCase& c = GetParam();
    std::vector<char*> argv;
    // The signature wants char*. The cast holds because the tool reads the words through
    // string_view and does not write to them. No null pointer closes this list, so the tool has to
    // go by argc.
    for (const char* w : c.argv) argv.push_back(const_cast<char*>(w));
    ::testing::internal::CaptureStdout();
    const int status = factorycmd_main(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output);
    // The mask does what the system does with an exit status: -1 & 0xff is 255.
    EXPECT_EQ(status & 0xff, c.status);
    // The file is compared whole, so a refused command that changed any item would fail here as
    // well.
    EXPECT_EQ(data(), c.data.empty() ? kData : c.data);
}

// The refusals fail at different checks. "00:1A:2B:3C:4D" has 14 characters and "0011223344556"
// has 13, so the length of 12 stops both; "00112233445G" has the length and fails at its last
// pair, 5G. "0x30123" has five digits after the prefix instead of four. A refused tc_new ends with
// 0, as does a production date of 11 characters, which prints nothing. For RU the region bytes 0,
// 0, 0, 5 are shown as the code 5 and stored as 0x00000005.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, FactoryCmd,
    ::testing::Values(
        CommandCase{"no_words", {"factorycmd"}, 1, kUsage, ""},
        CommandCase{"other_verb", {"factorycmd", "show", "sn"}, 1, kUsage, ""},
        // The words count only after an argument that is exactly the name.
        CommandCase{"started_by_full_path", {"/usr/sbin/factorycmd", "get", "sn"}, 1, kUsage, ""},
        CommandCase{
            "name_further_on", {"/usr/sbin/factorycmd", "factorycmd", "get", "sn"}, 0, "QV1234567\n", ""},
        CommandCase{"get_sn", {"factorycmd", "get", "sn"}, 0, "QV1234567\n", ""},
        CommandCase{"get_percent_printed_as_it_is", {"factorycmd", "get", "model_id"}, 0, "R7 100%\n", ""},
        CommandCase{"get_prod_date", {"factorycmd", "get", "prod_date"}, 0, "201612250830\n", ""},
        CommandCase{"get_tc_new", {"factorycmd", "get", "tc_new"}, 0, "2\n", ""},
        CommandCase{"get_region_none", {"factorycmd", "get", "region"}, 0, "current region is WW\n", ""},
        CommandCase{"get_unknown_item", {"factorycmd", "get", "pin"}, 255, kGetUsage, ""},
        CommandCase{"get_two_items", {"factorycmd", "get", "sn", "tc_new"}, 255, kGetUsage, ""},
        CommandCase{"set_without_value", {"factorycmd", "set", "mac"}, 1, kSetUsage, ""},
        CommandCase{"set_unknown_item", {"factorycmd", "set", "sn", "X1"}, 1, kSetUsage, ""},
        CommandCase{"set_region",
                    {"factorycmd", "set", "region", "RU"},
                    0,
                    "RU is supported\nregion_relateds[i].region:5, region[0]:0, region[1]:0, region[2]:0, "
                    "region[3]:5\nassign region success! please do factory default to make it work!\n",
                    "region=0x00000005\n" + std::string(kData)},
        CommandCase{"set_region_unknown",
                    {"factorycmd", "set", "region", "XX"},
                    1,
                    "XX region is not supported, assign region fail!\n" + kRegionUsage,
                    ""},
        CommandCase{"set_mac",
                    {"factorycmd", "set", "mac", "001A2B3C4D5E"},
                    0,
                    "",
                    "mac=00:1a:2b:3c:4d:5e\n" + std::string(kData)},
        CommandCase{"set_mac_with_colons",
                    {"factorycmd", "set", "mac", "00:1A:2B:3C:4D"},
                    1,
                    "mac \"00:1A:2B:3C:4D\" refused, nothing written\n" + kSetUsage,
                    ""},
        CommandCase{"set_mac_not_hex",
                    {"factorycmd", "set", "mac", "00112233445G"},
                    1,
                    "mac \"00112233445G\" refused, nothing written\n" + kSetUsage,
                    ""},
        CommandCase{"set_mac_too_long",
                    {"factorycmd", "set", "mac", "0011223344556"},
                    1,
                    "mac \"0011223344556\" refused, nothing written\n" + kSetUsage,
                    ""},
        CommandCase{"set_model_id",
                    {"factorycmd", "set", "model_id", "0x3012"},
                    0,
                    "",
                    "model_id=0x3012\n" + std::string(kData)},
        CommandCase{"set_model_id_without_0x",
                    {"factorycmd", "set", "model_id", "3012"},
                    1,
                    "model_id \"3012\" refused, nothing written\n" + kSetUsage,
                    ""},
        CommandCase{"set_model_id_five_digits",
                    {"factorycmd", "set", "model_id", "0x30123"},
                    1,
                    "model_id \"0x30123\" refused, nothing written\n" + kSetUsage,
                    ""},
        CommandCase{"set_tc_new_0",
                    {"factorycmd", "set", "tc_new", "0"},
                    0,
                    "assign tc OK\n",
                    "sn=QV1234567\ntc_new=0\nproduction_date=201612250830\nproduct_name=R7 100%\n"},
        CommandCase{"set_tc_new_1",
                    {"factorycmd", "set", "tc_new", "1"},
                    0,
                    "assign tc fail, only allow 0 or 2\n",
                    ""},
        CommandCase{"set_tc_new_word",
                    {"factorycmd", "set", "tc_new", "two"},
                    0,
                    "assign tc fail, only allow 0 or 2\n",
                    ""},
        CommandCase{"set_prod_date",
                    {"factorycmd", "set", "prod_date", "201701021530"},
                    0,
                    "",
                    "sn=QV1234567\ntc_new=2\nproduction_date=201701021530\nproduct_name=R7 100%\n"},
        CommandCase{
            "set_prod_date_11_characters", {"factorycmd", "set", "prod_date", "20170102153"}, 0, "", ""},
        CommandCase{"set_prod_date_with_a_blank",
                    {"factorycmd", "set", "prod_date", "2017 0102153"},
                    1,
                    "prod_date \"2017 0102153\" refused, nothing written\n" + kSetUsage,
                    ""},
        CommandCase{"set_magic_on",
                    {"factorycmd", "set", "magic", "on"},
                    0,
                    "",
                    "remotedvcfgmgrmagic=0x52444d47\n" + std::string(kData)},
        CommandCase{"set_magic_other_word_clears",
                    {"factorycmd", "set", "magic", "off"},
                    0,
                    "",
                    "remotedvcfgmgrmagic=\n" + std::string(kData)}),
    sys::testing::case_name());

// Checks the lookup without a command line, mainly for texts that are longer or shorter than a
// region name.
TEST(FactoryCmdRegion, FoundByItsFirstTwoCharacters) {
    EXPECT_STREQ(factorycmd::find_region("RU")->name, "RU");
    // Characters after the second do not count, so the longer word still finds its row.
    EXPECT_STREQ(factorycmd::find_region("EUROPE")->name, "EU");
    // One character is not enough: the end of "R" is compared with the U of RU and differs.
    EXPECT_EQ(factorycmd::find_region("R"), nullptr);
    EXPECT_EQ(factorycmd::find_region(""), nullptr);
}

}  // namespace
