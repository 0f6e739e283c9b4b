/*
 * Runs the applet against a fake update server and an ordinary file standing for the flash area.
 * Each case changes one thing, such as the switch, the flash content, the record or what the
 * server offers, and then checks the output, the area and the language link. The digest tool is
 * answered with a fixed value, so mismatches are made by altering the record and not the pack.
 */
#include "svcmux/download_stringtable/download_stringtable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "common/quote.h"
#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "platform/update/update_testing.h"
#include "platform/vendor/vendor_files_testing.h"
#include "svcmux/applets.h"

using ::testing::HasSubstr;

namespace {

constexpr const char* kDocumentUrl = "https://100.64.0.1/fw/fileinfo.txt";
constexpr const char* kPackUrl = "https://100.64.0.1/fw/lang_en.txt";
constexpr const char* kArea = "/var/vendor/language";
// 27 bytes long: 17 for the first line and 10 for the second, newlines included. The size in the
// good record depends on this, so a changed text needs a new size there.
constexpr const char* kPack = "language=English\nhome=Home\n";
constexpr const char* kPackMd5 = "b388b8bc19df91497714cd63d9dd1690";
// Erased flash reads as 0xff bytes; 64 of them leave room for the 27-byte pack.
const std::string kErased(64, '\xff');

// A firmware section with its own file, digest and size comes first, so the test also shows that
// the record is taken from the language's section and not from the top of the document.
std::string document(const char* section, const char* md5, unsigned size) {
    return std::string("[Major]\nfile=K7320-V1.0.2.0.img\nmd5=ab\nsize=5\n[") + section +
           "]\nfile=lang_en.txt\nmd5=" + md5 + "\nsize=" + std::to_string(size) + "\n";
}

struct PackCase {
    const char* what;
    const char* enable;
    const char* in_flash;  // what the flash area holds first
    const char* document;  // nullptr: no document on the server
    bool pack_served;
    bool written;
    const char* out;
};

class LanguagePackDownload : public ::testing::TestWithParam<PackCase> {};

TEST_P(LanguagePackDownload, WritesOnlyAPackThatMatchesItsRecord) {
    const PackCase& c = GetParam();
    platform::testing::device dev{{"wiz_language", "English"},
                                  {"enable_guistringtable", c.enable},
                                  {"autoupg_fileinfo_in_nv", kDocumentUrl}};
    dev.put("/etc/update_servers", "https://100.64.0.1/fw/\n");
    dev.put("/etc/vendor_files", std::string("language_flash=") + kArea + "\n");
    // The settings file was written just above, so it has to be read again for the fake area to be
    // used.
    reread_vendor_files();
    dev.put(kArea, c.in_flash);
    // A URL left out of this map is one the server does not offer, which is how the cases without
    // a document or without a pack are made.
    std::map<std::string, std::string> served;
    if (c.document) served[kDocumentUrl] = c.document;
    if (c.pack_served) served[kPackUrl] = kPack;
    update::testing::serve(dev.runner, served);
    // The answer is the good digest in every case, in the tool's own layout of digest, two spaces
    // and path.
    dev.runner.answer("/usr/sbin/md5sum " + shell_quote("/tmp/gui"), std::string(kPackMd5) + "  /tmp/gui\n");

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(platform::testing::run_applet(download_stringtable_main, "rc_download_stringtable", {"start"}),
              0);
    std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_THAT(out, HasSubstr(c.out));
    // Only the start is compared, because the area may be longer than the pack. The second half
    // covers the case where the pack was there before the run and must still be there.
    EXPECT_EQ(dev.file(kArea).starts_with(kPack), c.written || std::string(c.in_flash) == kPack);
    struct stat link;
    // lstat looks at the link itself, so the test does not depend on the link's target existing.
    EXPECT_EQ(sys::lstat("/tmp/gui_language", &link) == 0, c.written);  // it names a device path
    if (c.written) {
        // The downloaded copy must be gone once it has been written.
        EXPECT_FALSE(dev.exists("/tmp/gui"));
    }
}

// The four documents differ from the good one in a single field each: digest, size (26 against the
// real 27) or section name.
const std::string kGood = document("Language_English", kPackMd5, 27);
const std::string kOtherDigest = document("Language_English", "0123456789abcdef0123456789abcdef", 27);
const std::string kOtherSize = document("Language_English", kPackMd5, 26);
const std::string kOtherLanguage = document("Language_German", kPackMd5, 27);

INSTANTIATE_TEST_SUITE_P(
    Downloads, LanguagePackDownload,
    ::testing::Values(
        PackCase{"written", "1", kErased.c_str(), kGood.c_str(), true, true,
                 "Write Language Pack to FLASH.\nCreate link files\n"},
        PackCase{"disabled", "0", kErased.c_str(), kGood.c_str(), true, false,
                 "ENABLE_GUISTRINGTABLE is 0. Do nothing\n"},
        PackCase{"disabled_when_unset", "", kErased.c_str(), kGood.c_str(), true, false,
                 "ENABLE_GUISTRINGTABLE is 0. Do nothing\n"},
        PackCase{"already_in_flash", "1", kPack, kGood.c_str(), true, false,
                 "DUT GUI Language English is in MTD /var/vendor/language. No need download from server.\n"},
        PackCase{"checksum_differs", "1", kErased.c_str(), kOtherDigest.c_str(), true, false, ""},
        PackCase{"size_differs", "1", kErased.c_str(), kOtherSize.c_str(), true, false, ""},
        PackCase{"no_section_for_the_language", "1", kErased.c_str(), kOtherLanguage.c_str(), true, false,
                 ""},
        PackCase{"no_document", "1", kErased.c_str(), nullptr, true, false, ""},
        PackCase{"no_pack", "1", kErased.c_str(), kGood.c_str(), false, false, ""}),
    sys::testing::case_name());

TEST(LanguagePackDownload, UnknownActionsPrintTheUsage) {
    platform::testing::device dev;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(platform::testing::run_applet(download_stringtable_main, "rc_download_stringtable", {"stop"}),
              -1);
    // The whole output is compared, so nothing else may be printed for a word that is not in the
    // table.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "download_stringtable start|restart");
}

}  // namespace
