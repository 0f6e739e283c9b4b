/*
 * Checks the path lookup against override files written under a scoped root. The cache of paths
 * outlives each test, so the tests depend on a new root making the next lookup read the file
 * again. Within one root the first lookup settles the paths, which is why the override file is put
 * in place before it.
 */
#include "platform/vendor/vendor_files.h"

#include <gtest/gtest.h>

#include <string>

#include "common/sys/testing.h"

using sys::testing::scoped_root;

// One override file and the paths expected for two entries, so that a line meant for one also
// shows that it leaves the other alone.
struct OverrideCase {
    const char* name;
    const char* override_file;  // nullptr: no /etc/vendor_files, as on a board
    const char* upgrade_file;
    const char* mtdblock0;
};

TEST(VendorPath, BoardPathsUnlessTheOverrideFileNamesAnEntry) {
    const OverrideCase cases[] = {
        {"board", nullptr, "/proc/upgrade_file", "/dev/mtdblock0"},
        {"empty_file", "", "/proc/upgrade_file", "/dev/mtdblock0"},
        {"one_entry", "upgrade_file=/var/lab/upgrade_file\n", "/var/lab/upgrade_file", "/dev/mtdblock0"},
        {"both_no_final_newline", "mtdblock0=/var/lab/mtd0\nupgrade_file=/tmp/up", "/tmp/up",
         "/var/lab/mtd0"},
        {"later_line_wins", "mtdblock0=/a\nmtdblock0=/b\n", "/proc/upgrade_file", "/b"},
        {"comment_and_blank", "# lab\n\nmtdblock0=/var/m0\n", "/proc/upgrade_file", "/var/m0"},
        {"unknown_name_skipped", "no_such_entry=/var/p\nmtdblock0=/var/m0\n", "/proc/upgrade_file",
         "/var/m0"},
        {"relative_path_refused", "upgrade_file=var/up\n", "/proc/upgrade_file", "/dev/mtdblock0"},
        {"no_equals_refused", "upgrade_file\n", "/proc/upgrade_file", "/dev/mtdblock0"},
        {"empty_path_refused", "mtdblock0=\n", "/proc/upgrade_file", "/dev/mtdblock0"},
        {"name_must_match_whole", "upgrade_file_x=/x\nmtdblock=/y\n", "/proc/upgrade_file", "/dev/mtdblock0"},
    };
    for (const OverrideCase& c : cases) {
        // A new root for each case: under a shared one the first case's paths would stay cached
        // for the rest.
        scoped_root root;
        // A missing file and an empty one are separate cases, so nullptr writes nothing while ""
        // writes an empty file.
        if (c.override_file != nullptr) root.put("/etc/vendor_files", c.override_file);
        EXPECT_EQ(vendor_path(vendor_file::upgrade_file), c.upgrade_file) << c.name;
        EXPECT_EQ(vendor_path(vendor_file::mtdblock0), c.mtdblock0) << c.name;
    }
}

TEST(VendorPath, TheFlashPartitionOfTheConfigurationStore) {
    scoped_root root;
    EXPECT_EQ(vendor_board_path(vendor_file::mtd22), "/dev/mtd22");
    EXPECT_EQ(vendor_path(vendor_file::mtd22), "/dev/mtd22");
    // The second root takes over while the first still exists, and the lookup follows it: the path
    // changes from "/dev/mtd22" to the override, while the board path stays the same.
    scoped_root lab;
    lab.put("/etc/vendor_files", "mtd22=/var/vendor/dev/mtd22\n");
    EXPECT_EQ(vendor_path(vendor_file::mtd22), "/var/vendor/dev/mtd22");
    EXPECT_EQ(vendor_board_path(vendor_file::mtd22), "/dev/mtd22");
}

TEST(VendorPath, ReadOncePerProcess) {
    scoped_root root;
    root.put("/etc/vendor_files", "upgrade_file=/var/first\n");
    EXPECT_EQ(vendor_path(vendor_file::upgrade_file), "/var/first");
    // Same root, new contents: the cache still counts as loaded, so the first path stays.
    root.put("/etc/vendor_files", "upgrade_file=/var/second\n");
    EXPECT_EQ(vendor_path(vendor_file::upgrade_file), "/var/first");
}

TEST(VendorPath, RefusedLinesAreNamedOnTheConsole) {
    scoped_root root;
    root.put("/etc/vendor_files", "upgrade_file=relative\n");
    // The console is an ordinary file here, put in place before the lookup because the refusal is
    // logged only while the cache is being filled.
    root.put("/dev/console", "");
    vendor_path(vendor_file::upgrade_file);
    EXPECT_NE(root.get("/dev/console").find("ignored line of /etc/vendor_files: upgrade_file=relative\n"),
              std::string::npos)
        << root.get("/dev/console");
}

TEST(VendorPath, ABoardNameOnACommandLineReachesTheEntrysFile) {
    struct {
        const char* board_path;
        const char* device_path;
    } const cases[] = {
        {"/dev/mtd28", "/var/vendor/dev/mtd28"},
        {"/dev/mtdblock28", "/var/vendor/dev/mtd28"},
        {"/dev/mtd22", "/dev/mtd22"},    // an entry the file does not move
        {"/dev/mtd2", "/dev/mtd2"},      // no entry: the name as given
        {"/dev/mtd28x", "/dev/mtd28x"},  // a board path matches whole
        {"", ""},                        // entries without a board path match nothing
    };
    scoped_root lab;
    // Both entries lead to one file. The search goes by board path, so sharing a device path does
    // not confuse them.
    lab.put("/etc/vendor_files", "mtd28=/var/vendor/dev/mtd28\nmtdblock28=/var/vendor/dev/mtd28\n");
    for (const auto& c : cases)
        EXPECT_EQ(vendor_path_of_board_path(c.board_path), c.device_path) << c.board_path;
}
