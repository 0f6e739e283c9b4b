/*
 * Feeds check_fw_file a built image, a record and a canned md5sum answer, then compares the
 * verdict and the console text. The refusing rows each spoil one property of an otherwise matching
 * set, so a failing row points at one test in the chain. The device needs its flash block, the
 * image and the md5sum answer in place before the call.
 */
#include "libupgrade/fw_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libupgrade/fw_image_builder.h"
#include "platform/testing/device.h"

using ::testing::HasSubstr;

namespace {

constexpr const char* kBoard = "K73";
// Has to equal the command that check_fw_file builds, quotes included, because the runner's answer
// is tied to this text.
constexpr const char* kMd5Command = "/usr/sbin/md5sum '/tmp/img'";
constexpr const char* kMd5 = "0123456789abcdef0123456789abcdef";

struct CheckCase {
    const char* what;
    const char* image_board;
    int size_change;         // added to the image's real size in the record
    const char* record_md5;  // what the document published
    const char* md5sum_says;
    unsigned char sum;  // the image's byte sum; 0 is a right checksum
    int answer;
    const char* console;  // what the refusal says ("" for none)
};

class CheckFwFile : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckFwFile, AcceptsOnlyThePublishedImageForThisBoard) {
    const CheckCase& c = GetParam();
    platform::testing::device dev;
    // This block makes the device a K73 board, so an image built for Z99 does not belong on it.
    dev.put("/dev/mtdblock0", fw_image_builder::build_device_block(kBoard));
    fw_image_builder::image_recipe recipe{c.image_board, false, std::string(4000, 'x')};
    recipe.sum = c.sum;
    std::string image = fw_image_builder::build_image(recipe);
    dev.put("/tmp/img", image);
    dev.runner.answer(kMd5Command, std::string(c.md5sum_says) + "  /tmp/img\n");
    fw_fileinfo record{};
    std::strcpy(record.remote_file, "K7320-V1.0.2.0.img");
    std::strcpy(record.md5, c.record_md5);
    // A change of 1 records a 5000-byte image as 5001 bytes, which makes the file on the device
    // one byte short.
    record.img_size = static_cast<uint32_t>(static_cast<int>(image.size()) + c.size_change);

    EXPECT_EQ(check_fw_file("/tmp/img", &record), c.answer);
    std::string console = dev.console.take();
    if (*c.console) {
        EXPECT_THAT(console, HasSubstr(c.console));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Images, CheckFwFile,
    ::testing::Values(
        CheckCase{"published_image_for_this_board", kBoard, 0, kMd5, kMd5, 0, 0, ""},
        CheckCase{"digest_in_upper_case", kBoard, 0, "0123456789ABCDEF0123456789ABCDEF", kMd5, 0, 0, ""},
        CheckCase{"one_byte_short", kBoard, 1, kMd5, kMd5, 0, -1, "its size is not the published one"},
        CheckCase{"other_digest", kBoard, 0, kMd5, "ffffffffffffffffffffffffffffffff", 0, -1,
                  "its md5 is not the published one"},
        CheckCase{"published_digest_not_an_md5", kBoard, 0, "0123", "0123", 0, -1,
                  "its md5 is not the published one"},
        CheckCase{"image_of_another_board", "Z99", 0, kMd5, kMd5, 0, -1, "not a whole image for this board"},
        CheckCase{"wrong_checksum", kBoard, 0, kMd5, kMd5, 7, -1, "not a whole image for this board"}),
    sys::testing::case_name());

TEST(CheckFwFile, NoImageIsRefused) {
    platform::testing::device dev;
    fw_fileinfo record{};
    std::strcpy(record.md5, kMd5);
    // No file is put on the device, so the size test already fails at stat and no md5sum answer
    // has to be prepared.
    EXPECT_EQ(check_fw_file("/tmp/img", &record), -1);
}

}  // namespace
