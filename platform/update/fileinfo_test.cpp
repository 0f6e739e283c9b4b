/*
 * Runs the document reader, the UTF-16 conversion and the version rule against files on a test
 * device. Two table-driven suites pair a document or an image name with the wanted outcome, while
 * the single tests cover a missing file, both byte orders and the kept file mode. Each test makes
 * its own device.
 */
#include "platform/update/fileinfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "common/sys/testing.h"
#include "platform/testing/device.h"

namespace {

// One document and the record it must give. A failing case still lists the fields that were read,
// because the record is filled before it is judged.
struct SectionCase {
    const char* what;
    std::string document;
    int result;
    std::string major;
    std::string remote_file;
    std::string md5;
    unsigned size;
};

class FirmwareForm : public ::testing::TestWithParam<SectionCase> {};

TEST_P(FirmwareForm, ReadsTheMajorSection) {
    const SectionCase& c = GetParam();
    platform::testing::device dev;
    dev.put("/tmp/doc", c.document);
    fw_fileinfo record;
    // The 0x55 filling shows that the call clears the record: a field left alone would not compare
    // as empty or zero. This is the point of the server_name check.
    std::memset(&record, 0x55, sizeof record);
    EXPECT_EQ(get_down_para2("/tmp/doc", &record, "Major"), c.result);
    EXPECT_EQ(record.major, c.major);
    EXPECT_EQ(record.remote_file, c.remote_file);
    EXPECT_EQ(record.md5, c.md5);
    EXPECT_EQ(record.img_size, c.size);
    EXPECT_EQ(record.server_name[0], '\0');
}

// Six characters more than the 39 that the md5 field holds beside its final zero.
const std::string k45(45, 'a');

// Puts the little-endian mark in front and a zero byte after each character, which gives correct
// UTF-16 for ASCII input only.
std::string utf16le(std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) out += {c, '\0'};
    return out;
}

// The failures have different causes: a size of 0, a digest and size that stand under the next
// header, and no fitting header at all. "complete" also has a line before the section, which the
// search must pass over.
INSTANTIATE_TEST_SUITE_P(
    Documents, FirmwareForm,
    ::testing::Values(SectionCase{"size_zero_fails", "[Major]\nfile=a-V1.0.0.1.img\nmd5=ab\nsize=0\n", -1,
                                  "[Major]\n", "a-V1.0.0.1.img", "ab", 0},
                      SectionCase{"complete", "x\n[Major]\r\nfile=a-V1.0.0.1.img\r\nmd5=ab\r\nsize=123\r\n",
                                  0, "[Major]\r\n", "a-V1.0.0.1.img", "ab", 123},
                      SectionCase{"loose_header_leaves_major_empty",
                                  "[xx Major]\nfile=f.img\nmd5=ab\nsize=9\n", 0, "", "f.img", "ab", 9},
                      SectionCase{"next_section_ends_it", "[Major]\nfile=f.img\n[Minor]\nmd5=ab\nsize=9\n",
                                  -1, "[Major]\n", "f.img", "", 0},
                      SectionCase{"later_key_wins", "[Major]\nfile=a.img\nfile=b.img\nmd5=ab\nsize=9\n", 0,
                                  "[Major]\n", "b.img", "ab", 9},
                      SectionCase{"long_digest_cut_to_39", "[Major]\nfile=f.img\nmd5=" + k45 + "\nsize=9\n",
                                  0, "[Major]\n", "f.img", std::string(39, 'a'), 9},
                      SectionCase{"no_section", "[Minor]\nfile=f.img\nmd5=ab\nsize=9\n", -1, "", "", "", 0},
                      SectionCase{"utf16_little_endian", utf16le("[Major]\nfile=x\nmd5=a\nsize=3\n"), 0,
                                  "[Major]\n", "x", "a", 3}),
    sys::testing::case_name());

TEST(FirmwareForm, AMissingDocumentFails) {
    platform::testing::device dev;
    fw_fileinfo record;
    // The open fails before the record is cleared, so its content is not checked.
    EXPECT_EQ(get_down_para2("/tmp/none", &record, "Major"), -1);
}

TEST(Utf16, TheConvertedFileKeepsItsMode) {
    platform::testing::device dev;
    // The narrow mode makes a replacement written with wider rights show up.
    sys::write_file("/tmp/LastestVersion", utf16le("[Major]\n"), 0600);
    EXPECT_EQ(unicode2utf8("/tmp/LastestVersion"), 0);
    EXPECT_EQ(dev.file("/tmp/LastestVersion"), "[Major]\n");
    struct stat st {};
    sys::stat("/tmp/LastestVersion", &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(Utf16, AUtf8DocumentIsLeftUntouchedAndBigEndianIsConverted) {
    platform::testing::device dev;
    dev.put("/tmp/plain", "[M\xC3\xA9]\n");
    // The length 8 is given because the text holds zero bytes. It is the mark and the units 005B,
    // 00E9 and 20AC, high byte first.
    dev.put("/tmp/big", std::string("\xFE\xFF\0[\0\xE9\x20\xAC", 8));
    EXPECT_EQ(unicode2utf8("/tmp/plain"), 0);
    EXPECT_EQ(unicode2utf8("/tmp/big"), 0);
    EXPECT_EQ(dev.file("/tmp/plain"), "[M\xC3\xA9]\n");
    // The three units become one, two and three bytes, one for each branch of the encoder.
    EXPECT_EQ(dev.file("/tmp/big"), "[\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(unicode2utf8("/tmp/none"), -1);
}

// One image name set against one running version. Names without a readable version return before
// anything is written, hence their empty new_version.
struct VersionCase {
    const char* what;
    const char* remote_file;
    const char* running;
    int result;
    const char* new_version;  // "" when none is written
};

class FirmwareVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(FirmwareVersion, NewerByTheFirstThreeNumbers) {
    const VersionCase& c = GetParam();
    platform::testing::device dev;
    dev.put("/etc/version", c.running);
    fw_fileinfo record{};
    // The name goes straight into the record, so the version rule is tested without a document. It
    // must stay shorter than the 150-byte field.
    std::strcpy(record.remote_file, c.remote_file);
    EXPECT_EQ(is_need_upg_fw(&record), c.result);
    EXPECT_EQ(dev.file("/etc/new_version"), c.new_version);
}

// "third_number_newer" finds 1 = 1, 0 = 0 and then 2 > 1. "lower_case_mark" still expects a
// capital V, as the written text is built from the numbers and not copied from the name.
// 2147483647 is the largest 32-bit int; one more is refused and writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Names, FirmwareVersion,
    ::testing::Values(
        VersionCase{"fourth_number_never_decides", "K7320-V1.0.1.12.img", "V1.0.1.10_1.0.1", -1, "V1.0.1.12"},
        VersionCase{"third_number_newer", "K7320-V1.0.2.0.img", "V1.0.1.10_1.0.1", 0, "V1.0.2.0"},
        VersionCase{"second_number_older", "K7320-V1.0.9.0.img", "V1.1.0.0_1.0.1", -1, "V1.0.9.0"},
        VersionCase{"lower_case_mark", "K7320-v2.0.0.0.img", "V1.9.9.9_1.0.1", 0, "V2.0.0.0"},
        VersionCase{"underscore_mark", "K7320_V2.0.0.0.img", "V1.9.9.9_1.0.1", 0, "V2.0.0.0"},
        VersionCase{"mark_not_at_the_first_dash_reads_zeros", "A-B-V9.0.0.0.img", "V1.0.0.0_1.0.1", -1,
                    "V0.0.0.0"},
        VersionCase{"dot_two_after_the_dash", "K-1.2.3.4.img", "V1.0.0.0_1.0.1", -1, ""},
        VersionCase{"no_dash", "firmware.img", "V1.0.0.0_1.0.1", -1, ""},
        VersionCase{"no_mark", "K7320-X1.0.0.0.img", "V1.0.0.0_1.0.1", -1, ""},
        // A number that does not fit is no version, not the number %d would wrap it into.
        VersionCase{"first_number_overflows", "K7320-V99999999999.0.0.0.img", "V1.0.1.10_1.0.1", -1, ""},
        VersionCase{"third_number_overflows_to_negative", "K7320-V1.0.2147483648.0.img", "V1.0.1.10_1.0.1",
                    -1, ""},
        VersionCase{"largest_number_that_fits", "K7320-V1.0.2147483647.0.img", "V1.0.1.10_1.0.1", 0,
                    "V1.0.2147483647.0"}),
    sys::testing::case_name());

}  // namespace
