/*
 * Tests the settings reader, the flat document reader, the md5 check and the WAN flag on a scratch
 * device, which holds the files and program answers a case needs. The two table-driven suites
 * share the global server_para with the code under test, so each writes a field of it before the
 * call.
 */
#include "agents/common/updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/sys/testing.h"
#include "platform/testing/device.h"

namespace {

using ::testing::HasSubstr;

TEST(UpdaterSettings, TakesValuesOfTheirFormOnly) {
    platform::testing::device dev;
    // The first line ends in CRLF to show that the '\r' is dropped. kwilt_https holds '/' and '$',
    // which a host may not, and kwilt_ftp is empty, so both keep their defaults.
    dev.put(
        "/etc/agents.conf",
        "analytics_https=100.64.0.1:443\r\nanalytics_ftp=ftp.example.net\nkwilt_https=evil.net/$(reboot)\n"
        "ca_bundle=/etc/update_ca.pem\nkwilt_ftp=\n");
    updater::settings s = updater::read_settings();
    EXPECT_EQ(s.analytics_https, "100.64.0.1:443");
    EXPECT_EQ(s.analytics_ftp, "ftp.example.net");
    // Compared with a fresh settings object, so the test still holds when the built-in hosts
    // change.
    EXPECT_EQ(s.kwilt_https, updater::settings{}.kwilt_https);
    EXPECT_EQ(s.kwilt_ftp, updater::settings{}.kwilt_ftp);
    EXPECT_EQ(s.ca_bundle, "/etc/update_ca.pem");
}

struct FlatCase {
    const char* what;
    std::string document;
    int result;
    std::string remote_file;
    std::string md5;
    std::string size;
};

class FlatForm : public ::testing::TestWithParam<FlatCase> {};

TEST_P(FlatForm, LastLineOfAKeyWins) {
    const FlatCase& c = GetParam();
    platform::testing::device dev;
    // A leftover value that reading a document must clear: key_not_at_start expects an empty
    // remote_file.
    std::snprintf(server_para.remote_file, sizeof server_para.remote_file, "stale");
    if (!c.document.empty()) dev.put("/tmp/VQR/VQR_fileinfo.txt", c.document);
    EXPECT_EQ(VQR_check_fileinfo(), c.result);
    // Without a document the reader returns before it clears server_para, so "stale" is still
    // there and the texts are not compared.
    if (c.document.empty()) return;
    EXPECT_EQ(server_para.remote_file, c.remote_file);
    EXPECT_EQ(server_para.md5, c.md5);
    EXPECT_EQ(server_para.binary_size, c.size);
}

const std::string k45(45, 'f');

// In long_values_cut, md5[40] keeps 39 of the 45 characters and binary_size[15] keeps 14 of the 18
// digits, the last byte being the NUL; the result is still 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlatForm,
    ::testing::Values(FlatCase{"crlf_lines", "file=engine_V1.2.0.1.zip\r\nmd5=abc\r\nsize=12\r\n", 0,
                               "engine_V1.2.0.1.zip", "abc", "12"},
                      FlatCase{"sections_ignored_last_wins", "[Major]\nfile=a\n[Minor]\nfile=b\nmd5=m\n", 0,
                               "b", "m", ""},
                      FlatCase{"no_md5", "file=a\nsize=3\n", -1, "a", "", "3"},
                      FlatCase{"key_not_at_start", " file=a\nmd5=m\n", -1, "", "m", ""},
                      FlatCase{"long_values_cut", "file=a\nmd5=" + k45 + "\nsize=123456789012345678\n", 0,
                               "a", k45.substr(0, 39), "12345678901234"},
                      FlatCase{"missing_document", "", -1, "", "", ""}),
    sys::testing::case_name());

struct Md5Case {
    const char* what;
    std::string md5sum_says;
    std::string expected;
    int result;
};

class BinaryMd5 : public ::testing::TestWithParam<Md5Case> {};

TEST_P(BinaryMd5, FirstThirtyTwoCharactersAnyCase) {
    const Md5Case& c = GetParam();
    platform::testing::device dev;
    dev.runner.answer("/usr/sbin/md5sum /tmp/VQR/VQR_binary", c.md5sum_says);
    // Sets the expected digest directly, in place of reading a document.
    std::snprintf(server_para.md5, sizeof server_para.md5, "%s", c.expected.c_str());
    EXPECT_EQ(VQR_check_binary_md5(), c.result);
}

const std::string kSum = "0123456789abcdef0123456789abcdef";

INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryMd5,
    ::testing::Values(Md5Case{"equal", kSum + "  /tmp/VQR/VQR_binary\n", kSum, 0},
                      Md5Case{"case_ignored", kSum + "  x\n", "0123456789ABCDEF0123456789ABCDEF", 0},
                      Md5Case{"different", kSum + "  x\n", "1123456789abcdef0123456789abcdef", -1},
                      Md5Case{"no_output", "", kSum, -1},
                      Md5Case{"expected_a_prefix", kSum + "  x\n", "0123", -1},
                      Md5Case{"nothing_expected", kSum + "  x\n", "", -1}),
    sys::testing::case_name());

TEST(WanConnected, FollowsTheUptimeFile) {
    platform::testing::device dev;
    EXPECT_EQ(updater::wan_connected(), 0);
    // The content does not matter; wan_connected tests only that the file exists.
    dev.put("/tmp/wan_uptime", "5");
    EXPECT_EQ(updater::wan_connected(), 1);
}

}  // namespace
