/*
 * Checks how undo files are written and when they are run, against a test device that records
 * commands instead of running them. One test covers content and mode after a rewrite; a
 * parameterized one puts different files at the same name and expects either one shell command or
 * a console line, with the file gone in both cases.
 */
#include "svcmux/ipv6/undo6.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

constexpr const char* kUndo = "/tmp/ip6_stop_static";

TEST(UndoFile, WrittenForRootAlone) {
    platform::testing::device dev;
    // Starts from an old file with a wider mode, so the test shows that both the text and the
    // permissions are replaced.
    dev.put(kUndo, "old\n");
    sys::chmod(kUndo, 0666);
    ASSERT_TRUE(ipv6::write_undo_file(kUndo, {"/sbin/ifconfig eth3 del 2001:db8::2/64",
                                              "/sbin/ip -6 route del "
                                              "default via fd00::1"}));
    EXPECT_EQ(dev.file(kUndo),
              "/sbin/ifconfig eth3 del 2001:db8::2/64\n/sbin/ip -6 route del default via fd00::1\n");
    struct stat st {};
    ASSERT_EQ(sys::lstat(kUndo, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

struct TrustCase {
    const char* what;
    mode_t mode;
    bool symlink;
    bool other_owner;
    bool runs;
};

class UndoRun : public ::testing::TestWithParam<TrustCase> {};

// Anyone may create files in /tmp, and root runs this one.
TEST_P(UndoRun, OnlyARegularFileOfOursClosedToOthers) {
    const TrustCase& c = GetParam();
    // Only root can give a file to another owner, so this case cannot be set up without it.
    if (c.other_owner && ::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    platform::testing::device dev;
    if (c.symlink) {
        // The target is ours and has mode 0600, so a refusal can only come from the name being a
        // link.
        dev.put("/tmp/elsewhere", "/sbin/reboot\n");
        sys::chmod("/tmp/elsewhere", c.mode);
        sys::symlink(sys::path("/tmp/elsewhere"), kUndo);
    } else {
        dev.put(kUndo, "/sbin/ifconfig eth3 del 2001:db8::2/64\n");
        sys::chmod(kUndo, c.mode);
        if (c.other_owner) {
            ASSERT_EQ(::chown(sys::path(kUndo).c_str(), 65534, 65534), 0);
        }
    }
    ipv6::run_undo_file(kUndo);
    if (c.runs) {
        EXPECT_THAT(dev.runner.commands, ElementsAre("/bin/sh /tmp/ip6_stop_static"));
    } else {
        EXPECT_THAT(dev.runner.commands, IsEmpty());
        EXPECT_THAT(dev.console.take(), HasSubstr("removed without running it"));
    }
    struct stat st {};
    // lstat also sees a link whose target is missing, so failure here means that the name itself
    // is gone.
    EXPECT_NE(sys::lstat(kUndo, &st), 0) << "the undo file is gone either way";
}

// Each refused case differs from ours_0600 in one respect: 0620 adds the write bit of the group,
// 0602 that of others, and the last two change the kind of file or its owner.
INSTANTIATE_TEST_SUITE_P(Files, UndoRun,
                         ::testing::Values(TrustCase{"ours_0600", 0600, false, false, true},
                                           TrustCase{"group_writable", 0620, false, false, false},
                                           TrustCase{"world_writable", 0602, false, false, false},
                                           TrustCase{"symlink_to_ours", 0600, true, false, false},
                                           TrustCase{"someone_elses", 0600, false, true, false}),
                         sys::testing::case_name());

TEST(UndoRun, NoFileNothingRuns) {
    platform::testing::device dev;
    ipv6::run_undo_file(kUndo);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

}  // namespace
