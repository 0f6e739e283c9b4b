/*
 * Checks the version rules with tables of cases for plain versions, package names, required
 * firmware, policies and engines. The comparisons that work on their arguments alone run without a
 * device; the others get a scratch one with the files, stored values or program answers they read.
 * Three suites share PairCase, and the meaning of its two strings depends on the suite. The
 * expected codes are those of the function under test, so a 0 means "not newer" in one table and
 * "newer" in the engine table.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "agents/common/updater.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"

namespace {

// newer_version and newer_app take first and second in that order, so 1 means first is newer; in
// the policy suite 1 means second is newer.
struct PairCase {
    const char* what;
    std::string first;
    std::string second;
    int result;
};

class NewerVersion : public ::testing::TestWithParam<PairCase> {};

TEST_P(NewerVersion, ComparesPaddedText) {
    const PairCase& c = GetParam();
    EXPECT_EQ(newer_version(c.first.c_str(), c.second.c_str()), c.result);
}

// In empty_second both texts are empty, and the result is 1 because the second is tested first.
// one_undotted_as_text compares "2" with "1.5" as they stand, since padding needs a dot in both.
INSTANTIATE_TEST_SUITE_P(Cases, NewerVersion,
                         ::testing::Values(PairCase{"third_number_by_value", "1.0.10", "1.0.9", 1},
                                           PairCase{"older", "1.0.9", "1.0.10", 0},
                                           PairCase{"first_number_as_text", "10.0.0.0", "9.0.0.0", 0},
                                           PairCase{"missing_numbers_are_0", "1.2", "1.2.0.0", 2},
                                           // The first text's '.' positions are skipped: its '0'
                                           // meets the second's '.', and a longer first number wins.
                                           PairCase{"dot_of_the_first_text_skipped", "1.2", "10.2", 1},
                                           PairCase{"undotted_as_text", "b7", "a9", 1},
                                           PairCase{"one_undotted_as_text", "2", "1.5", 1},
                                           PairCase{"shorter_equal_prefix", "abc", "abcd", 2},
                                           PairCase{"empty_second", "", "", 1},
                                           PairCase{"empty_first", "", "1.0", 0}),
                         sys::testing::case_name());

class NewerApp : public ::testing::TestWithParam<PairCase> {};

TEST_P(NewerApp, FirmwareThenAppThenBuild) {
    const PairCase& c = GetParam();
    EXPECT_EQ(newer_app(c.first.c_str(), c.second.c_str()), c.result);
}

// Where an earlier field decides, the later ones point the other way: newer_firmware_wins has the
// older app and the lower build, b1 against b9, and still gives 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewerApp,
    ::testing::Values(
        PairCase{"newer_firmware_wins", "kwilt-v1.0-x-v1.0.2.0-b1.tar.gz", "kwilt-v2.0-x-v1.0.1.0-b9.tar.gz",
                 1},
        PairCase{"older_firmware", "kwilt-v9.0-x-v1.0.1.0-b9.tar.gz", "kwilt-v1.0-x-v1.0.2.0-b1.tar.gz", 0},
        PairCase{"same_firmware_newer_app", "kwilt-v1.1-x-v1.0.1.0-b1.tar.gz",
                 "kwilt-v1.0-x-v1.0.1.0-b9.tar.gz", 1},
        PairCase{"same_app_build_decides", "kwilt-v1.0-x-v1.0.1.0-b2.tar.gz",
                 "kwilt-v1.0-x-v1.0.1.0-b1.tar.gz", 1},
        PairCase{"all_equal", "kwilt-v1.0-x-v1.0.1.0-b2.tar.gz", "kwilt-v1.0-x-v1.0.1.0-b2.tar.gz", 2}),
    sys::testing::case_name());

struct AppCase {
    const char* what;
    std::string version_file;  // "" = none
    std::string name;
    int result;
};

class ValidAppVersion : public ::testing::TestWithParam<AppCase> {};

TEST_P(ValidAppVersion, NeedsTheRunningFirmware) {
    const AppCase& c = GetParam();
    platform::testing::device dev;
    if (!c.version_file.empty()) dev.put("/etc/version", c.version_file);
    EXPECT_EQ(valid_app_version(c.name.c_str()), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidAppVersion,
    ::testing::Values(AppCase{"running_newer", "V1.0.1.10_1.0.1\n", "kwilt-v1.0-x-v1.0.1.9-b1.tar.gz", 1},
                      AppCase{"running_equal", "V1.0.1.10_1.0.1\n", "kwilt-v1.0-x-v1.0.1.10-b1.tar.gz", 2},
                      AppCase{"needs_newer", "V1.0.1.10_1.0.1\n", "kwilt-v1.0-x-v1.0.2.0-b1.tar.gz", 0},
                      AppCase{"no_version_file", "", "kwilt-v1.0-x-v1.0.1.0-b1.tar.gz", 0},
                      AppCase{"name_without_field", "V1.0.1.10_1.0.1\n", "kwilt.tar.gz", 1},
                      // A number that does not fit would wrap into another: such a name suits nothing.
                      AppCase{"firmware_version_overflows", "V1.0.1.10_1.0.1\n",
                              "kwilt-v1.0-x-v1.0.4294967297.0-b1.tar.gz", 0},
                      AppCase{"app_version_overflows", "V1.0.1.10_1.0.1\n",
                              "kwilt-v99999999999.0-x-v1.0.1.0-b1.tar.gz", 0}),
    sys::testing::case_name());

// first: the stored policy version; second: the document's.
class ShouldUpdatePolicy : public ::testing::TestWithParam<PairCase> {};

TEST_P(ShouldUpdatePolicy, MajorThenMinor) {
    const PairCase& c = GetParam();
    // Stores the policy version under the name that VQR_should_update_policy looks up.
    platform::testing::device dev{{"VQR_PolicyVersion", c.first}};
    EXPECT_EQ(VQR_should_update_policy(c.second.c_str()), c.result);
}

// stored_without_V counts as 0.0, so V0.1 is newer; given_without_V has 0.0 on both sides, which
// is not newer. In given_minor_overflows 4294967304 is 2^32 + 8: wrapped to 8 it would beat the
// stored 7, so the expected 0 shows that the number is refused.
INSTANTIATE_TEST_SUITE_P(Cases, ShouldUpdatePolicy,
                         ::testing::Values(PairCase{"newer_minor", "V2.0", "V2.1", 1},
                                           PairCase{"equal", "V2.1", "V2.1", 0},
                                           PairCase{"newer_major_lower_minor", "V2.9", "V3.0", 1},
                                           PairCase{"older", "V2.1", "V1.9", 0},
                                           PairCase{"nothing_stored", "", "V0.1", 1},
                                           PairCase{"stored_without_V", "2.5", "V0.1", 1},
                                           PairCase{"given_without_V", "", "2.1", 0},
                                           PairCase{"given_without_minor", "V1.9", "V2", 1},
                                           PairCase{"stored_without_minor", "V2", "V1.5", 0},
                                           PairCase{"given_major_overflows", "V3.7", "V99999999999.0", 0},
                                           PairCase{"given_minor_overflows", "V3.7", "V3.4294967304", 0}),
                         sys::testing::case_name());

struct EngineCase {
    const char* what;
    bool installed;
    std::string installed_says;  // the engine's answer to -V
    std::string remote_file;
    int result;
};

class IsNewerEngine : public ::testing::TestWithParam<EngineCase> {};

TEST_P(IsNewerEngine, FourNumbers) {
    const EngineCase& c = GetParam();
    platform::testing::device dev;
    // The engine counts as installed only with both files present; without them installed_says
    // goes unused.
    if (c.installed) {
        dev.put("/tmp/RWFS/VQR/VQR_sys_monitor", "engine");
        dev.put("/tmp/RWFS/VQR/Quorvel_aws_iot_app", "app");
        dev.runner.answer("/tmp/RWFS/VQR/VQR_sys_monitor -V", c.installed_says);
    }
    // Set in every case, because server_para is global and would keep the previous case's name.
    std::snprintf(server_para.remote_file, sizeof server_para.remote_file, "%s", c.remote_file.c_str());
    EXPECT_EQ(VQR_is_newer_version(), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsNewerEngine,
    ::testing::Values(
        EngineCase{"none_installed", false, "", "engine_V0.0.0.1.zip", 0},
        EngineCase{"same", true, "V1.2.0.0\n", "engine_V1.2.0.0.zip", -1},
        EngineCase{"fourth_number_newer", true, "V1.2.0.0\n", "engine_V1.2.0.1.zip", 0},
        EngineCase{"server_older", true, "V1.2.0.0\n", "engine_V1.1.9.9.zip", -1},
        EngineCase{"engine_answers_no_version", true, "usage\n", "engine_V9.0.0.0.zip", -1},
        EngineCase{"server_name_without_V", false, "", "engine_v9.zip", -1},
        EngineCase{"server_version_overflows", true, "V1.2.0.0\n", "engine_V1.2.4294967296.0.zip", -1},
        EngineCase{"installed_version_overflows", true, "V99999999999.0.0.0\n", "engine_V1.2.0.1.zip", -1}),
    sys::testing::case_name());

}  // namespace
