/*
 * Puts each kind of leftover at a fixed name under a scoped root, then checks what the functions
 * of common/trusted.h leave there and print. make builds the leftover that a `before` value names,
 * and the two parameterized suites pair those values with the expected outcome. Leftovers owned by
 * another user need a real change of owner, so those cases run only as root. Where a link is
 * replaced, its target is read back to show that the removal did not follow it.
 */
#include "common/trusted.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/sys/sys.h"
#include "common/sys/testing.h"

namespace {

using ::testing::HasSubstr;

// What another user, or a mistake, may have left at a fixed name in /tmp before root comes to it.
enum class before {
    nothing,
    roots_folder,
    roots_open_folder,
    users_folder,
    link_to_a_folder,
    roots_file,
    roots_open_file,
    users_file,
    link_to_a_file
};

// Expects an empty name whose parent folder exists, and a scoped root already in place, since the
// link cases also write /etc/passwd or /tmp/target.
void make(before what, const std::string& path) {
    switch (what) {
        case before::nothing:
            break;
        case before::roots_folder:
        case before::roots_open_folder:
        case before::users_folder:
            sys::mkdir(path, what == before::roots_open_folder ? 0777 : 0700);
            // mkdir is subject to the creation mask: under 022 a 0777 folder would come out 0755
            // and no longer be open to others. chmod sets the exact bits.
            sys::chmod(path, what == before::roots_open_folder ? 0777 : 0700);
            // Marks the folder: if the file is still there afterwards, the folder was kept and not
            // made again.
            sys::write_file(path + "/inside", "x");
            break;
        case before::link_to_a_folder:
            sys::mkdir("/etc", 0755);
            sys::write_file("/etc/passwd", "root");
            sys::symlink("/etc", path);
            break;
        case before::roots_file:
        case before::roots_open_file:
        case before::users_file:
            sys::write_file(path, "marker", what == before::roots_open_file ? 0666 : 0644);
            // As for folders, the mask could turn 0666 into 0644 and make the open file look
            // closed.
            sys::chmod(path, what == before::roots_open_file ? 0666 : 0644);
            break;
        case before::link_to_a_file:
            sys::write_file("/tmp/target", "target");
            sys::symlink("/tmp/target", path);
            break;
    }
    // Done last, once the contents and mode are set. Only the owner then disqualifies the entry,
    // as its mode of 0700 or 0644 has no write bit for group or others.
    if (what == before::users_folder || what == before::users_file) sys::lchown(path, 65534, 65534);
}

// These are the values for which make calls lchown to another user, which an ordinary user may not
// do. A new value of that kind must be added here as well as there.
bool needs_root(before what) {
    return what == before::users_folder || what == before::users_file;
}

struct FolderCase {
    const char* what;
    before there;
    bool kept;  // the folder that stood there, with what it held
};

class OwnFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(OwnFolder, EndsAsAFolderOfRootsClosedToOthers) {
    const FolderCase& c = GetParam();
    // GTEST_SKIP returns from the test, so nothing has been set up yet when it leaves.
    if (needs_root(c.there) && ::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    sys::testing::scoped_root root;
    sys::testing::console_capture console;
    sys::mkdir("/tmp", 01777);
    make(c.there, "/tmp/VQR");
    EXPECT_TRUE(own_folder("/tmp/VQR", 0755));
    struct stat st {};
    ASSERT_EQ(sys::lstat("/tmp/VQR", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // 0022 is the write bits of group and others together; the 0755 asked for has neither.
    EXPECT_EQ(st.st_mode & 0022, 0u);
    // False both for a folder made afresh and for a name that was free, since neither holds the
    // marker file.
    EXPECT_EQ(sys::exists("/tmp/VQR/inside"), c.kept);
    std::string said = console.take();
    // Silence is part of the contract: neither keeping a good folder nor making a first one may
    // print.
    if (c.kept || c.there == before::nothing) {
        EXPECT_EQ(said, "");
    } else {
        EXPECT_THAT(said, HasSubstr("/tmp/VQR is not a folder of root's closed to others: made afresh"));
    }
    if (c.there == before::link_to_a_folder) {
        // Had the removal gone through the link, the file in the target folder would be gone.
        EXPECT_EQ(sys::read_file("/etc/passwd"), "root");
    }
}

INSTANTIATE_TEST_SUITE_P(Names, OwnFolder,
                         ::testing::Values(FolderCase{"nothing", before::nothing, false},
                                           FolderCase{"roots_folder", before::roots_folder, true},
                                           FolderCase{"roots_folder_others_can_write",
                                                      before::roots_open_folder, false},
                                           FolderCase{"another_users_folder", before::users_folder, false},
                                           FolderCase{"link_to_a_folder", before::link_to_a_folder, false},
                                           FolderCase{"file", before::roots_file, false},
                                           FolderCase{"link_to_a_file", before::link_to_a_file, false}),
                         sys::testing::case_name());

struct FileCase {
    const char* what;
    before there;
    // Both the expected return value and whether the name still exists afterwards, since what is
    // not trusted is removed.
    bool trusted;
};

class TrustedFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(TrustedFile, OnlyRootsOwnCountsAndAnythingElseGoes) {
    const FileCase& c = GetParam();
    if (needs_root(c.there) && ::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    sys::testing::scoped_root root;
    sys::testing::console_capture console;
    sys::mkdir("/tmp", 01777);
    make(c.there, "/tmp/upgrading");
    EXPECT_EQ(trusted_file_else_removed("/tmp/upgrading"), c.trusted);
    struct stat st {};
    // lstat sees a dangling link too, so a link left behind would count as still present.
    EXPECT_EQ(sys::lstat("/tmp/upgrading", &st) == 0, c.trusted);
    // A name that was free is not trusted either, yet nothing was removed and no line is expected.
    bool removed = !c.trusted && c.there != before::nothing;
    EXPECT_EQ(console.take().find("/tmp/upgrading is not a file of root's closed to others: removed") !=
                  std::string::npos,
              removed);
    if (c.there == before::link_to_a_file) {
        EXPECT_EQ(sys::read_file("/tmp/target"), "target");
    }
}

INSTANTIATE_TEST_SUITE_P(Names, TrustedFile,
                         ::testing::Values(FileCase{"nothing", before::nothing, false},
                                           FileCase{"roots_file", before::roots_file, true},
                                           FileCase{"roots_file_others_can_write", before::roots_open_file,
                                                    false},
                                           FileCase{"another_users_file", before::users_file, false},
                                           FileCase{"link_to_a_file", before::link_to_a_file, false},
                                           FileCase{"folder", before::roots_folder, false}),
                         sys::testing::case_name());

TEST(PrivateFile, IsMadeFreshWithTheModeWhateverStoodThere) {
    // A link and a non-empty folder are included because the exclusive open succeeds only once the
    // old entry is entirely gone.
    for (before there :
         {before::nothing, before::users_file, before::link_to_a_file, before::roots_open_folder}) {
        // Passes over this one kind, where GTEST_SKIP would leave the whole test and lose the
        // kinds after it.
        if (needs_root(there) && ::geteuid() != 0) continue;
        // Built again in each round, so a leftover from one kind cannot affect the next.
        sys::testing::scoped_root root;
        sys::mkdir("/tmp", 01777);
        make(there, "/tmp/status");
        ::umask(077);
        // Under the mask 077 an open with 0644 yields 0600, so the mode check below passes only if
        // the mode is set again after the open.
        EXPECT_TRUE(make_private_file("/tmp/status", 0644));
        ::umask(022);
        struct stat st {};
        ASSERT_EQ(sys::lstat("/tmp/status", &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        // make writes "marker" into the user's file, so a size of 0 shows that a new file took its
        // place.
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        if (there == before::link_to_a_file) {
            EXPECT_EQ(sys::read_file("/tmp/target"), "target");
        }
    }
}

}  // namespace
