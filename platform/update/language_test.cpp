/*
 * Tests the language-pack calls on a device whose platform table and flash area are plain files.
 * The tables cover finding a pack and checking it against a record, with the md5sum output
 * scripted. The remaining tests go through write, lookup and link in the order an update needs,
 * and through the section name.
 */
#include "platform/update/language.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/quote.h"
#include "common/sys/sys.h"
#include "platform/testing/device.h"
#include "platform/vendor/vendor_files_testing.h"

namespace {

constexpr const char* kArea = "/var/vendor/language";
// 27 bytes long, 17 for the first line with its line feed and 10 for the second; the check cases
// count on that size.
constexpr const char* kPack = "language=English\nhome=Home\n";
constexpr const char* kPackMd5 = "b388b8bc19df91497714cd63d9dd1690";

// A device whose platform table places the language flash area (erased, as a blank partition is).
void language_area(platform::testing::device& dev, const std::string& content = std::string(64, '\xff')) {
    dev.put("/etc/vendor_files", std::string("language_flash=") + kArea + "\n");
    // The table is read again after its file changes, so that the lookup sees the new area.
    reread_vendor_files();
    dev.put(kArea, content);
}

// One content of the area, the language asked for and whether the pack must be found.
struct InFlashCase {
    const char* what;
    const char* area;  // nullptr: the table names no area
    const char* language;
    bool found;
};

class LanguageInFlash : public ::testing::TestWithParam<InFlashCase> {};

TEST_P(LanguageInFlash, OnlyThePackOfThatLanguage) {
    const InFlashCase& c = GetParam();
    platform::testing::device dev;
    if (c.area) language_area(dev, c.area);
    const char* found = language_is_in_flash(c.language);
    if (c.found)
        EXPECT_STREQ(found, kArea);
    else
        EXPECT_EQ(found, nullptr);
}

// "longer_name" guards against matching only the beginning of a name, and "crlf_line" against a
// carriage return left in it. "erased" has neither a line feed nor the language key.
INSTANTIATE_TEST_SUITE_P(
    Areas, LanguageInFlash,
    ::testing::Values(InFlashCase{"its_pack", kPack, "English", true},
                      InFlashCase{"crlf_line", "language=English\r\nhome=Home\r\n", "English", true},
                      InFlashCase{"other_language", kPack, "German", false},
                      InFlashCase{"longer_name", "language=EnglishUK\n", "English", false},
                      InFlashCase{"erased", "\xff\xff\xff\xff", "English", false},
                      InFlashCase{"no_language_asked", kPack, "", false},
                      InFlashCase{"no_area", nullptr, "English", false}),
    sys::testing::case_name());

// A pack and its record, with the text that md5sum is made to answer.
struct CheckCase {
    const char* what;
    const char* pack;  // nullptr: no file
    unsigned size;
    const char* record_md5;
    const char* md5sum_says;
    int result;
};

class LanguagePackCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(LanguagePackCheck, SizeAndDigestOfTheRecord) {
    const CheckCase& c = GetParam();
    platform::testing::device dev;
    if (c.pack) dev.put("/tmp/gui", c.pack);
    // Quoted with the same function as in check_gui_file, so that both command texts agree.
    dev.runner.answer("/usr/sbin/md5sum " + shell_quote("/tmp/gui"), c.md5sum_says);
    fw_fileinfo record{};
    std::strcpy(record.md5, c.record_md5);
    record.img_size = c.size;
    EXPECT_EQ(check_gui_file("/tmp/gui", &record), c.result);
}

// The digest, two blanks and the name; only the part before the first blank is compared. It is a
// named object because the cases keep its c_str() pointer.
const std::string kSaysPack = std::string(kPackMd5) + "  /tmp/gui\n";

// Each failing case changes one thing from "matches". "other_size" claims 28 bytes for a 27-byte
// pack, so it fails although the digest is right.
INSTANTIATE_TEST_SUITE_P(
    Packs, LanguagePackCheck,
    ::testing::Values(CheckCase{"matches", kPack, 27, kPackMd5, kSaysPack.c_str(), 0},
                      CheckCase{"record_in_upper_case", kPack, 27, "B388B8BC19DF91497714CD63D9DD1690",
                                kSaysPack.c_str(), 0},
                      CheckCase{"other_digest", kPack, 27, "0123456789abcdef0123456789abcdef",
                                kSaysPack.c_str(), -1},
                      CheckCase{"other_size", kPack, 28, kPackMd5, kSaysPack.c_str(), -1},
                      CheckCase{"short_digest_in_the_record", kPack, 27, "b388b8bc", kSaysPack.c_str(), -1},
                      CheckCase{"md5sum_says_nothing", kPack, 27, kPackMd5, "", -1},
                      CheckCase{"no_file", nullptr, 27, kPackMd5, kSaysPack.c_str(), -1}),
    sys::testing::case_name());

TEST(LanguagePackWrite, TheWrittenPackIsFoundAndLinked) {
    platform::testing::device dev{{"wiz_language", "English"}};
    language_area(dev);
    dev.put("/tmp/gui", kPack);
    ASSERT_EQ(gw_language_update("/tmp/gui"), 0);
    // The area starts as 64 bytes of 0xFF and is written in place, so only the pack's own 27 bytes
    // are compared.
    EXPECT_EQ(dev.file(kArea).substr(0, 27), kPack);
    create_language_file("English");
    // readlink adds no final zero: the buffer starts cleared and its last byte is held back.
    char target[64] = {};
    ASSERT_GT(::readlink(sys::path("/tmp/gui_language").c_str(), target, sizeof target - 1),
              0);  // raw-call: the test reads the link
    EXPECT_STREQ(target, kArea);
    // Flash still holds the English pack, so asking for German takes the old link away and makes
    // no new one.
    create_language_file("German");
    EXPECT_FALSE(dev.exists("/tmp/gui_language"));
}

TEST(LanguagePackWrite, TheLinkReplacesWhatAnotherUserPutAtItsName) {
    platform::testing::device dev{{"wiz_language", "English"}};
    language_area(dev);
    dev.put("/tmp/gui", kPack);
    ASSERT_EQ(gw_language_update("/tmp/gui"), 0);
    // A file below the link's name makes that name a folder, which has to go with its content
    // before the link can be made.
    dev.put("/tmp/gui_language/pack", "language=English\n<script>");
    create_language_file("English");
    EXPECT_EQ(sys::read_link("/tmp/gui_language"), kArea);
}

TEST(LanguagePackWrite, NoAreaNoWrite) {
    platform::testing::device dev;
    dev.put("/tmp/gui", kPack);
    // The first try has no table entry; the second has one, but nothing exists at its path.
    EXPECT_EQ(gw_language_update("/tmp/gui"), -1);
    dev.put("/etc/vendor_files", std::string("language_flash=") + kArea + "\n");
    reread_vendor_files();
    EXPECT_EQ(gw_language_update("/tmp/gui"), -1);  // the area is a partition: never made here
    EXPECT_FALSE(dev.exists(kArea));
}

TEST(LanguageSection, NamedAfterTheConfiguredLanguage) {
    platform::testing::device dev{{"wiz_language", "German"}};
    char section[LANGUAGE_SECTION_SIZE];
    get_language_section(section, 1);
    EXPECT_STREQ(section, "Language_German");
}

}  // namespace
