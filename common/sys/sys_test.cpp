#include "common/sys/sys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/sys/testing.h"

using sys::testing::ScopedRoot;
using sys::testing::TestClock;

TEST(SysPath, RootPrefixesDevicePaths) {
    ScopedRoot root;
    EXPECT_EQ(sys::path("/tmp/rule"), root.dir() + "/tmp/rule");
    EXPECT_EQ(sys::kernel_path("/proc/1/comm"), "/proc/1/comm");
}

TEST(SysFiles, ReplaceIsWholeAndKeepsTheMode) {
    ScopedRoot root;
    sys::mkdir_p("/tmp/a/b");
    EXPECT_TRUE(sys::replace_file("/tmp/a/b/store", "one", 0600));
    EXPECT_TRUE(sys::replace_file("/tmp/a/b/store", "two", 0600));
    EXPECT_EQ(sys::read_file("/tmp/a/b/store").value(), "two");
    struct stat st {};
    ASSERT_EQ(sys::stat("/tmp/a/b/store", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(sys::read_file("/tmp/missing").has_value());
    EXPECT_FALSE(sys::replace_file("/no/such/dir/x", "y"));
}

TEST(SysClock, SleepMovesTheTestClock) {
    TestClock clock(1000, 50);
    sys::sleep(10);
    sys::usleep(500000);
    sys::usleep(500000);
    EXPECT_EQ(sys::now(), 1011);
    EXPECT_EQ(sys::uptime(), 61);
}
