#include "common/sys/sys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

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

// The lab's time factor, as a process reads it from its environment.
struct FactorCase {
    const char* name;
    const char* setting;  // nullptr: not set, as in production
    long factor;
};

class SysTimeFactor : public ::testing::TestWithParam<FactorCase> {
  protected:
    void SetUp() override {
        if (GetParam().setting == nullptr)
            ::unsetenv("SVCMUX_TIME_FACTOR");
        else
            ::setenv("SVCMUX_TIME_FACTOR", GetParam().setting, 1);
    }
    void TearDown() override { ::unsetenv("SVCMUX_TIME_FACTOR"); }
};

TEST_P(SysTimeFactor, IsAWholeNumberTheLabSetOrOne) {
    EXPECT_EQ(sys::time_factor(), GetParam().factor);
}

INSTANTIATE_TEST_SUITE_P(Settings, SysTimeFactor,
                         ::testing::Values(FactorCase{"not_set", nullptr, 1}, FactorCase{"empty", "", 1},
                                           FactorCase{"one", "1", 1}, FactorCase{"sixty", "60", 60},
                                           FactorCase{"largest", "1000000", 1000000},
                                           FactorCase{"too_large", "1000001", 1}, FactorCase{"zero", "0", 1},
                                           FactorCase{"negative", "-10", 1}, FactorCase{"word", "fast", 1},
                                           FactorCase{"trailing_text", "10x", 1},
                                           FactorCase{"fraction", "2.5", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The machine's clock itself: under the largest factor an hour's sleep is over in a few
// milliseconds, long before the alarm that ends the child process if it were not.
TEST(SysClock, MachineClockSleepsTheLabFactorFaster) {
    auto run = sys::testing::run_in_child([] {
        ::alarm(30);
        ::setenv("SVCMUX_TIME_FACTOR", "1000000", 1);
        sys::set_clock(nullptr);
        sys::sleep(3600);
        return 0;
    });
    EXPECT_EQ(run.status, 0) << "an hour's sleep was not cut short by the factor";
}
