/*
 * Checks how the way of writing a flash copy is chosen, how the in-place writer, eraser and reader
 * treat ordinary files, and how the nvram calls use them through the platform's file table.
 * Ordinary files take the device's place under a scoped root, so an erase shows up as 0xFF bytes
 * that can be compared. Most cases put a file, run one operation and compare the bytes left behind
 * or read back. The last two tests go through load, set, commit and erase, where the order of
 * calls matters.
 */
#include "platform/store/flash_device.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace {

using sys::testing::scoped_root;

// Must equal the erase block that flash_geometry reports for ordinary files, or the expected block
// boundaries below are wrong.
constexpr size_t kBlock = 131072;

// Uses lstat so that a link is described as a link and not as its target; nullopt stands for a
// name with nothing at it.
std::optional<struct stat> what_stands_at(const char* name) {
    struct stat st {};
    if (sys::lstat(name, &st) != 0) return std::nullopt;
    return st;
}

TEST(flash_write, ByWhatStandsAtTheName) {
    scoped_root root;
    root.put("/dev/file", "x");
    sys::symlink(sys::path("/dev/file"), "/dev/link");
    sys::mkdir("/dev/folder");
    ASSERT_EQ(::mkfifo(sys::path("/dev/pipe").c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::optional<struct stat> st;
        store::flash_write way;
    } cases[] = {
        {"nothing yet", what_stands_at("/dev/none"), store::flash_write::replace},
        {"an ordinary file", what_stands_at("/dev/file"), store::flash_write::replace},
        {"a link", what_stands_at("/dev/link"), store::flash_write::refuse},
        {"a folder", what_stands_at("/dev/folder"), store::flash_write::refuse},
        {"a pipe", what_stands_at("/dev/pipe"), store::flash_write::refuse},
        // A unit test cannot make device nodes: these two stand as lstat would describe them.
        {"a flash device",
         [] {
             struct stat st {};
             st.st_mode = S_IFCHR | 0600;
             return st;
         }(),
         store::flash_write::in_place},
        {"a block device",
         [] {
             struct stat st {};
             st.st_mode = S_IFBLK | 0600;
             return st;
         }(),
         store::flash_write::refuse},
    };
    // An empty optional becomes the null pointer that flash_write_for takes as "nothing there
    // yet".
    for (const Case& c : cases) EXPECT_EQ(store::flash_write_for(c.st ? &*c.st : nullptr), c.way) << c.what;
}

// The in-place writer on an ordinary file opened the way a flash device is: the same erase, write
// and read-back, with 0xFF bytes for the erase.
TEST(FlashInPlace, ErasesWhatItNeedsWritesAndReadsBack) {
    // The write unit of an ordinary file is 1, so the copy is written without padding. The erase
    // is rounded up to 131072 bytes and then cut to the file's size: a 5000-byte file is filled
    // with 0xFF to its end, while a file of 131082 bytes keeps its last ten. A file shorter than
    // the copy has only its present bytes erased, and the write then extends it.
    const std::string copy = store::frame_flash_copy("a=1\n");
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"over a longer old copy", std::string(5000, 'o'), copy + std::string(5000 - copy.size(), '\xff')},
        {"over two blocks: the second stays", std::string(kBlock, 'o') + std::string(10, 't'),
         copy + std::string(kBlock - copy.size(), '\xff') + std::string(10, 't')},
        {"a file shorter than the copy grows", "o", copy},
        {"an empty file", "", copy},
    };
    for (const Case& c : cases) {
        scoped_root root;
        root.put("/dev/mtd22", c.before);
        EXPECT_TRUE(store::write_flash_in_place("/dev/mtd22", copy)) << c.what;
        EXPECT_TRUE(root.get("/dev/mtd22") == c.after) << c.what;
        EXPECT_EQ(store::read_flash_copy("/dev/mtd22"), copy) << c.what;
    }
}

TEST(FlashInPlace, NeverMakesAFileNorFollowsALink) {
    scoped_root root;
    sys::mkdir("/dev");
    // Cleared first, so that the ENOENT checked below comes from this write.
    errno = 0;
    EXPECT_FALSE(store::write_flash_in_place("/dev/mtd22", "a=1\n"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(sys::exists("/dev/mtd22"));

    // The link leads to a real file, so an open that followed it would succeed and overwrite the
    // target; O_NOFOLLOW makes both calls fail at the open.
    root.put("/tmp/victim", "precious");
    ASSERT_EQ(sys::symlink(sys::path("/tmp/victim"), "/dev/mtd22"), 0);
    EXPECT_FALSE(store::write_flash_in_place("/dev/mtd22", "a=1\n"));
    EXPECT_FALSE(store::erase_flash_in_place("/dev/mtd22"));
    EXPECT_EQ(root.get("/tmp/victim"), "precious");
}

TEST(FlashInPlace, EraseFillsTheWholeFile) {
    scoped_root root;
    // Seven bytes past a block boundary take a second erase step, which is cut to those seven
    // bytes so that the file does not grow.
    root.put("/dev/mtd22", std::string(kBlock + 7, 'o'));
    EXPECT_TRUE(store::erase_flash_in_place("/dev/mtd22"));
    EXPECT_TRUE(root.get("/dev/mtd22") == std::string(kBlock + 7, '\xff'));
    EXPECT_EQ(store::check_flash_copy(store::read_flash_copy("/dev/mtd22")).state,
              store::flash_state::erased);
}

// A reader of a partition reads the copy and not the megabytes behind it.
TEST(FlashInPlace, ReadsAsFarAsTheIntegrityLineCounts) {
    // Reading ends at the counted length or at the end of the file, whichever comes first, so the
    // copy that lacks two bytes comes back as it stands. The erased file yields just the head,
    // which is read before any length is known. Text without an integrity line is read on until a
    // read returns nothing.
    const std::string copy = store::frame_flash_copy("a=1\n");
    struct Case {
        const char* what;
        std::string file;
        std::string read;
    } cases[] = {
        {"a copy, then erased bytes", copy + std::string(kBlock, '\xff'), copy},
        {"a copy cut short", copy.substr(0, copy.size() - 2), copy.substr(0, copy.size() - 2)},
        {"erased", std::string(kBlock, '\xff'), std::string(store::kFlashHeadSize, '\xff')},
        {"no integrity line", "a=1\n" + std::string(200, 'x'), "a=1\n" + std::string(200, 'x')},
    };
    for (const Case& c : cases) {
        scoped_root root;
        root.put("/dev/mtd22", c.file);
        EXPECT_EQ(store::read_flash_copy("/dev/mtd22"), c.read) << c.what;
    }
    // Nothing is put under this root, so the open fails and the result is the empty string.
    scoped_root root;
    EXPECT_EQ(store::read_flash_copy("/dev/mtd22"), "");
}

// A copy without an integrity line (an older build's) tells no length: it is read as far as it was
// written, and not into the megabytes of erased and stale bytes behind it.
TEST(FlashInPlace, ReadsAPlainCopyUpToTheErasedRest) {
    std::string text;
    // At least 12288 bytes of text, so that it spans several of the reader's 4096-byte reads.
    for (int i = 0; text.size() < 3 * 4096; ++i) text += "key" + std::to_string(i) + "=value\n";
    scoped_root root;
    // The erased stretch is far longer than one read, so a read of nothing but 0xFF comes before
    // the stale text and ends the copy.
    root.put("/dev/mtd22", text + std::string(4 * kBlock, '\xff') + "stale=1\n");
    std::string read = store::read_flash_copy("/dev/mtd22");
    store::checked_flash copy = store::check_flash_copy(read);
    EXPECT_EQ(copy.state, store::flash_state::plain);
    EXPECT_EQ(copy.text, text);
    // The last read that holds text may carry some 0xFF bytes after it; check_flash_copy leaves
    // them out of its text, so only the raw size needs this slack.
    EXPECT_LT(read.size(), text.size() + kBlock);
}

// The lab points the platform's file table at an ordinary file: the store follows the table.
TEST(FlashCopyFile, IsWhereThePlatformsFileTablePointsIt) {
    scoped_root root;
    root.put("/etc/vendor_files", "mtd22=/var/vendor/dev/mtd22\n");
    root.put("/etc/default", "a=factory\n");
    // No flash copy exists yet, so the load returns -1, yet the set and commit after it succeed.
    ASSERT_EQ(nvram_load(), -1);
    ASSERT_EQ(nvram_set("a", "mine"), 0);
    ASSERT_EQ(nvram_commit(), 0);
    EXPECT_EQ(root.get("/var/vendor/dev/mtd22"), store::frame_flash_copy("a=mine\n"));
    EXPECT_FALSE(sys::exists("/dev/mtd22"));

    // With the RAM file gone, the next load has to take the value from the flash copy: "mine", not
    // the default "factory".
    ASSERT_EQ(sys::unlink("/tmp/nvram"), 0);
    EXPECT_EQ(nvram_load(), 0);
    EXPECT_EQ(store::taken(nvram_get("a")), "mine");

    EXPECT_EQ(store::erase_flash_copy(), 0);
    // Nothing is left to read here, whereas erase_flash_in_place keeps an ordinary file's size and
    // fills it with 0xFF.
    EXPECT_EQ(root.get("/var/vendor/dev/mtd22"), "");
}

TEST(FlashCopyFile, NothingElseStandingThereIsWrittenOver) {
    scoped_root root;
    root.put("/etc/default", "a=factory\n");
    // The refusal message is looked for in this file at the end of the test.
    root.put("/dev/console", "");
    root.put("/tmp/victim", "precious");
    nvram_load();
    ASSERT_EQ(sys::symlink(sys::path("/tmp/victim"), "/dev/mtd22"), 0);
    EXPECT_EQ(nvram_commit(), -1);
    EXPECT_EQ(store::erase_flash_copy(), -1);
    struct stat st {};
    ASSERT_EQ(sys::lstat("/dev/mtd22", &st), 0);
    // Both checks are needed: a rename over the link would leave the target intact but replace the
    // link itself.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(root.get("/tmp/victim"), "precious");
    EXPECT_NE(root.get("/dev/console").find("/dev/mtd22 is neither a flash device nor a file: not written\n"),
              std::string::npos);
}

}  // namespace
