/*
 * Runs the filesystem's start, stop, erase and checks against a simulated device, which holds the
 * files put into it and records the commands run and the text printed. A test puts its files
 * first, calls the code, then compares the recorded commands or the console. The golden trace in
 * start.txt is that of a partition already holding the magic. The other start tests derive theirs
 * from it, by inserting the erase or by cutting the trace at the step that fails.
 */
#include "svcmux/rwfs/rw_fs_setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// 128 KiB, the step at which the magic is looked for; the offsets of the cases are multiples of it
// unless they mean to miss a block's start.
constexpr size_t kBlock = 131072;
// The checks read mtdblock28 but the erase names mtd28: only the number is carried over. A start
// and a count of 0 erase the whole device.
constexpr const char* kErase = "/usr/sbin/flash_erase /dev/mtd28 0 0";

// These repeat the numbers ubi_driver() puts into its files, 10:59 and 249, so the two must change
// together.
const sys::testing::golden_values kNumbers = {
    {"ctrl_major", "10"}, {"ctrl_minor", "59"}, {"ubi_major", "249"}};

// A partition of `blocks` erased blocks with the UBI magic at the given byte offsets.
std::string image(size_t blocks, std::vector<size_t> magic_at) {
    // Erased flash reads as 0xFF. The replace below swaps four bytes for four, so the size stays a
    // whole number of blocks.
    std::string bytes(blocks * kBlock, '\xff');
    for (size_t at : magic_at) bytes.replace(at, 4, "UBI#");
    return bytes;
}

// The UBI driver's files as an attached partition leaves them.
void ubi_driver(platform::testing::device& dev) {
    dev.put("/sys/class/misc/ubi_ctrl/dev", "10:59\n");
    // The major number of ubi0, 249, comes from the character part of this list; without that line
    // the start takes the attach as failed.
    dev.put("/proc/devices",
            "Character devices:\n  1 mem\n 10 misc\n249 ubi0\n\nBlock devices:\n 31 mtdblock\n");
}

struct MagicCase {
    const char* what;
    const char* partition;  // nullptr: the device is missing
    rwfs_magic answer;
};

class RwfsMagic : public ::testing::TestWithParam<MagicCase> {};

// Each case is checked twice: the answer itself, then what a start makes of it. Only absent may
// erase; unknown must also say on the console that it did not.
TEST_P(RwfsMagic, ErasesOnlyAPartitionReadWholeWithoutTheMagic) {
    const MagicCase& c = GetParam();
    platform::testing::device dev;
    ubi_driver(dev);
    // The image passes through a C string, which keeps it whole only because it holds no zero
    // byte.
    if (c.partition) dev.put("/dev/mtdblock28", c.partition);
    EXPECT_EQ(rwfs_mtd_has_correct_fs_magic("/dev/mtdblock28"), c.answer);
    start_rwfs();
    if (c.answer == rwfs_magic::absent) {
        EXPECT_THAT(dev.runner.commands, Contains(kErase));
    } else {
        EXPECT_THAT(dev.runner.commands, Not(Contains(kErase)));
    }
    if (c.answer == rwfs_magic::unknown) {
        EXPECT_THAT(dev.console.take(), HasSubstr("mtd28 unreadable: not erased\n"));
    }
}

// Sixteen blocks leave room past the ten that are read. The images are named objects because the
// cases keep only their c_str() pointers, which must stay valid while the tests run.
const std::string kBlank = image(16, {});
const std::string kInBlock0 = image(16, {0});
const std::string kInBlock3 = image(16, {3 * kBlock});
const std::string kInBlock9 = image(16, {9 * kBlock});
// The first block past the range, at offset 1310720: its magic must not count.
const std::string kInBlock10 = image(16, {10 * kBlock});
// Byte 4 of block 0 and byte 1 of block 1: the magic is there twice, but never at a block's start.
const std::string kOffBlockStart = image(16, {4, kBlock + 1});
// Tells a comparison of all four bytes from one that stops at "UBI".
const std::string kThreeLetters = std::string("UBI") + image(16, {}).substr(3);
const std::string kShortBeforeMagic = image(2, {});  // ends before blocks 2 to 9 can be read
// The magic lies in block 1, the last one there is, so it is found before the read of block 2 can
// fail, and the answer is present rather than unknown.
const std::string kMagicThenShort = image(2, {kBlock});

INSTANTIATE_TEST_SUITE_P(
    Partitions, RwfsMagic,
    ::testing::Values(MagicCase{"blank", kBlank.c_str(), rwfs_magic::absent},
                      MagicCase{"block_0", kInBlock0.c_str(), rwfs_magic::present},
                      MagicCase{"block_3", kInBlock3.c_str(), rwfs_magic::present},
                      MagicCase{"block_9", kInBlock9.c_str(), rwfs_magic::present},
                      MagicCase{"only_block_10", kInBlock10.c_str(), rwfs_magic::absent},
                      MagicCase{"not_at_a_block_start", kOffBlockStart.c_str(), rwfs_magic::absent},
                      MagicCase{"three_letters", kThreeLetters.c_str(), rwfs_magic::absent},
                      MagicCase{"missing_device", nullptr, rwfs_magic::unknown},
                      MagicCase{"short_read", kShortBeforeMagic.c_str(), rwfs_magic::unknown},
                      MagicCase{"magic_before_the_short_read", kMagicThenShort.c_str(), rwfs_magic::present}),
    sys::testing::case_name());

// The device opens but gives no bytes, which must count like a short read and not like a blank
// partition.
TEST(RwfsMagic, AnEmptyPartitionIsUnknown) {
    platform::testing::device dev;
    dev.put("/dev/mtdblock28", "");
    EXPECT_EQ(rwfs_mtd_has_correct_fs_magic("/dev/mtdblock28"), rwfs_magic::unknown);
}

TEST(RwfsStart, PreparesNodesAttachesAndMountsTheVolume) {
    platform::testing::device dev;
    ubi_driver(dev);
    // With the magic in block 0 no erase is run, so the commands must equal the golden trace
    // exactly.
    dev.put("/dev/mtdblock28", kInBlock0);
    EXPECT_EQ(platform::testing::run_applet(rwfs_main, "rc_rwfs", {"start"}), 0);
    EXPECT_THAT(dev.runner.commands,
                ElementsAreArray(sys::testing::golden_lines("svcmux/rwfs/testdata/start.txt", kNumbers)));
    EXPECT_THAT(dev.console.take(), HasSubstr("[rwfs/rw_fs_setup::start_rwfs():"));
}

TEST(RwfsStart, TheEraseComesAfterTheDetach) {
    platform::testing::device dev;
    ubi_driver(dev);
    dev.put("/dev/mtdblock28", kBlank);
    start_rwfs();
    std::vector<std::string> expected =
        sys::testing::golden_lines("svcmux/rwfs/testdata/start.txt", kNumbers);
    // The erase is expected fifth, behind the four commands that also run when the driver is
    // missing (the cases of 4 in RwfsDriver).
    expected.insert(expected.begin() + 4, kErase);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(expected));
}

struct DriverCase {
    const char* what;
    const char* ubi_ctrl_dev;  // nullptr: missing
    const char* devices;       // nullptr: missing
    size_t commands;           // how far into the start's trace it got
    const char* console;
};

class RwfsDriver : public ::testing::TestWithParam<DriverCase> {};

TEST_P(RwfsDriver, StopsAtTheFirstMissingPiece) {
    const DriverCase& c = GetParam();
    platform::testing::device dev;
    dev.put("/dev/mtdblock28", kInBlock0);
    if (c.ubi_ctrl_dev) dev.put("/sys/class/misc/ubi_ctrl/dev", c.ubi_ctrl_dev);
    if (c.devices) dev.put("/proc/devices", c.devices);
    start_rwfs();
    std::vector<std::string> trace = sys::testing::golden_lines("svcmux/rwfs/testdata/start.txt", kNumbers);
    // Cuts the trace to its first commands. A count above its length would add empty commands
    // instead, so the cases must stay within it.
    trace.resize(c.commands);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(trace));
    std::string console = dev.console.take();
    EXPECT_THAT(console, HasSubstr(c.console));
    // The closing report comes even after an early stop; no /proc/mounts is put here, so it says
    // NOT ok.
    EXPECT_THAT(console, HasSubstr("rwfs mounted NOT ok\n"));
}

// The first three cases give no usable number for ubi_ctrl and stop after 4 commands; the last two
// get past that to 7 and then lack the major of ubi0. "10:59;reboot" must be refused whole, not
// cut down to 10:59.
INSTANTIATE_TEST_SUITE_P(
    Drivers, RwfsDriver,
    ::testing::Values(
        DriverCase{"no_driver", nullptr, "249 ubi0\n", 4, "NO ubi driver\n"},
        DriverCase{"no_colon", "10 59\n", "249 ubi0\n", 4, "can't read ubi dev_id\n"},
        DriverCase{"numbers_only", "10:59;reboot\n", "249 ubi0\n", 4, "can't read ubi dev_id\n"},
        DriverCase{"no_device_list", "10:59\n", nullptr, 7, "can;t open /proc/devices\n"},
        DriverCase{"not_attached", "10:59\n", " 10 misc\n 31 mtdblock\n", 7, "ubiattach fail\n"}),
    sys::testing::case_name());

struct MountsCase {
    const char* what;
    const char* mounts;  // nullptr: /proc/mounts missing
    int mounted;
};

class RwfsMounted : public ::testing::TestWithParam<MountsCase> {};

TEST_P(RwfsMounted, MatchesTheMountPointWhole) {
    platform::testing::device dev;
    if (GetParam().mounts) dev.put("/proc/mounts", GetParam().mounts);
    EXPECT_EQ(rwfs_is_mounted(), GetParam().mounted);
}

// replace(0, 0, ...) inserts without removing: a line of 24 bytes, 1555 of filler and a newline
// put the RWFS line at offset 1580.
const std::string kLongTableThenRwfs = std::string(1555, 'x').replace(0, 0, "tmpfs /tmp tmpfs rw 0 0\n") +
                                       "\nubi0:vol_name /tmp/RWFS ubifs rw,relatime 0 0\n";

// The path counts only as the second field and only when equal: /tmp/RWFSx, /tmp/RWFS/VQR and
// /tmp/RWFS as a device all give 0, as does a missing table.
INSTANTIATE_TEST_SUITE_P(
    Tables, RwfsMounted,
    ::testing::Values(MountsCase{"mounted", "ubi0:vol_name /tmp/RWFS ubifs rw 0 0\n", 1},
                      MountsCase{"past_the_first_999_bytes", kLongTableThenRwfs.c_str(), 1},
                      MountsCase{"longer_name", "ubi0:vol_name /tmp/RWFSx ubifs rw 0 0\n", 0},
                      MountsCase{"below_it", "tmpfs /tmp/RWFS/VQR tmpfs rw 0 0\n", 0},
                      MountsCase{"as_a_device", "/tmp/RWFS /mnt none rw,bind 0 0\n", 0},
                      MountsCase{"nothing", "tmpfs /tmp tmpfs rw 0 0\n", 0},
                      MountsCase{"no_table", nullptr, 0}),
    sys::testing::case_name());

TEST(RwfsStart, SaysWhetherTheVolumeIsMounted) {
    platform::testing::device dev;
    ubi_driver(dev);
    dev.put("/dev/mtdblock28", kInBlock0);
    // The report goes by this table, so it must be in place before the start.
    dev.put("/proc/mounts", "ubi0:vol_name /tmp/RWFS ubifs rw 0 0\n");
    start_rwfs();
    EXPECT_THAT(dev.console.take(), HasSubstr("rwfs mounted ok\n"));
}

struct ActionCase {
    const char* what;
    std::vector<const char*> words;
    int result;
    std::vector<std::string> commands;
};

class RwfsActions : public ::testing::TestWithParam<ActionCase> {};

TEST_P(RwfsActions, StopDetachesAndUnknownWordsPrintTheUsage) {
    platform::testing::device dev;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(platform::testing::run_applet(rwfs_main, "rc_rwfs", GetParam().words), GetParam().result);
    std::string out = ::testing::internal::GetCapturedStdout();
    // A result of 0 must print nothing; the -1 of a missing or unknown word comes with the usage.
    EXPECT_EQ(out, GetParam().result == 0 ? "" : "rwfs [start|stop|restart]\n");
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(GetParam().commands));
}

// The unmount must come first: UBI does not detach a device whose volume is still in use.
const std::vector<std::string> kStop = {"/usr/sbin/umount /tmp/RWFS/",
                                        "/usr/sbin/ubidetach /dev/ubi_ctrl -m 28"};

INSTANTIATE_TEST_SUITE_P(Actions, RwfsActions,
                         ::testing::Values(ActionCase{"stop", {"stop"}, 0, kStop},
                                           ActionCase{"missing", {}, -1, {}},
                                           ActionCase{"unknown", {"check"}, -1, {}}),
                         sys::testing::case_name());

// The one recorded command is that of mtd7, which also shows that the name without a digit ran
// nothing.
TEST(RwfsErase, NeedsANumberInTheName) {
    platform::testing::device dev;
    EXPECT_EQ(rwfs_erase_mtd("/dev/mtdblock"), 1);
    EXPECT_EQ(rwfs_erase_mtd("/dev/mtdblock7"), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray({"/usr/sbin/flash_erase /dev/mtd7 0 0"}));
}

}  // namespace
