#include "common/sys/sys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/sys/lab_clock.h"
#include "common/sys/testing.h"

using sys::testing::scoped_root;
using sys::testing::test_clock;

TEST(SysPath, RootPrefixesDevicePaths) {
    scoped_root root;
    EXPECT_EQ(sys::path("/tmp/rule"), root.dir() + "/tmp/rule");
    EXPECT_EQ(sys::kernel_path("/proc/1/comm"), "/proc/1/comm");
}

TEST(SysFiles, ReplaceIsWholeAndKeepsTheMode) {
    scoped_root root;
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

// A tree goes with everything in it but what its links point at; rmdir takes an empty folder only.
TEST(SysFiles, RemoveTreeKeepsWhatLinksPointAt) {
    scoped_root root;
    root.put("/keep/file", "kept");
    root.put("/tree/a/b/file", "x");
    root.put("/tree/top", "y");
    ASSERT_EQ(sys::symlink(root.dir() + "/keep", "/tree/a/link"), 0);
    EXPECT_NE(sys::rmdir("/tree"), 0);
    EXPECT_TRUE(sys::remove_tree("/tree"));
    EXPECT_FALSE(sys::exists("/tree"));
    EXPECT_EQ(root.get("/keep/file"), "kept");
    EXPECT_TRUE(sys::remove_tree("/tree"));  // nothing there is nothing left
    sys::mkdir_p("/empty");
    EXPECT_EQ(sys::rmdir("/empty"), 0);
    EXPECT_FALSE(sys::exists("/empty"));
}

TEST(SysFiles, CopyKeepsTheModeAndTheModificationTime) {
    scoped_root root;
    ASSERT_TRUE(sys::write_file("/from", "seed", 0640));
    ASSERT_EQ(sys::chmod("/from", 0640), 0);
    const struct timespec old_times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, sys::path("/from").c_str(), old_times, 0), 0);
    root.put("/to", "an older and longer copy");
    ASSERT_TRUE(sys::copy_file_keeping("/from", "/to"));
    EXPECT_EQ(root.get("/to"), "seed");
    struct stat st {};
    ASSERT_EQ(sys::stat("/to", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000);
    EXPECT_FALSE(sys::copy_file_keeping("/missing", "/to2"));
    EXPECT_FALSE(sys::exists("/to2"));
}

// Another user of /tmp may plant a link where a writer running as root would put its temporary file.
TEST(SysFiles, ReplaceNeverWritesThroughALinkAtATemporaryName) {
    scoped_root root;
    root.put("/tmp/victim", "precious");
    const std::string old_temporary_name = "/tmp/store.tmp." + std::to_string(::getpid());
    ASSERT_EQ(sys::symlink(sys::path("/tmp/victim"), old_temporary_name), 0);
    EXPECT_TRUE(sys::replace_file("/tmp/store", "new", 0600));
    EXPECT_EQ(root.get("/tmp/victim"), "precious");
    struct stat st {};
    ASSERT_EQ(sys::lstat("/tmp/store", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(root.get("/tmp/store"), "new");
}

TEST(SysFiles, ReplaceLeavesNoTemporaryFileBehind) {
    scoped_root root;
    sys::mkdir_p("/tmp/d");
    EXPECT_TRUE(sys::replace_file("/tmp/d/store", "one"));
    ASSERT_EQ(sys::mkdir("/tmp/d/dir"), 0);
    EXPECT_FALSE(sys::replace_file("/tmp/d/dir", "a directory cannot be replaced"));
    std::vector<std::string> names;
    DIR* dir = sys::opendir("/tmp/d");
    ASSERT_NE(dir, nullptr);
    while (const struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dir", "store"}));
}

TEST(SysFiles, TemporaryNamesOfATarget) {
    struct Case {
        const char* name;
        const char* target;
        bool temporary;
    } cases[] = {
        {"nvram.tmp.Ab3xYz", "nvram", true},
        {"nvram.tmp.Ab3xY", "nvram", false},
        {"nvram.tmp.Ab3xYz1", "nvram", false},
        {"nvram.bcm.tmp.Ab3xYz", "nvram", false},  // the volatile store's, written under its own lock
        {"nvram.tmp.Ab3xYz", "nvram.bcm", false},
        {"nvram.lock", "nvram", false},
        {"nvram", "nvram", false},
        {"nvramXtmpXAb3xYz", "nvram", false},
        {"wan.tmp.Ab3xYz", "wan", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sys::is_replace_temporary(c.name, c.target), c.temporary) << c.name << " of " << c.target;
}

TEST(SysClock, SleepMovesTheTestClock) {
    test_clock clock(1000, 50);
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

// The lab's start time: the clock reads it first and then runs the factor faster, so that a wait for
// an hour of the day passes in a scenario. A factor of 10000 makes the hour 0.36 s: the first reading
// may come that late (a loaded machine, an emulator) and still lie within the first hour.
TEST(SysClock, MachineClockStartsAtTheLabStartTime) {
    auto run = sys::testing::run_in_child([] {
        ::alarm(30);
        ::setenv("SVCMUX_TIME_START", "1000000000", 1);
        ::setenv("SVCMUX_TIME_FACTOR", "10000", 1);
        sys::set_clock(nullptr);
        time_t first = sys::now();
        sys::sleep(3600);
        time_t later = sys::now();
        std::printf("%lld %lld", static_cast<long long>(first), static_cast<long long>(later));
        return 0;
    });
    long long first = 0, later = 0;
    ASSERT_EQ(std::sscanf(run.out.c_str(), "%lld %lld", &first, &later), 2) << run;
    EXPECT_GE(first, 1000000000);
    EXPECT_LT(first, 1000000000 + 3600);
    EXPECT_GE(later, 1000000000 + 3600);
}

struct StartCase {
    const char* name;
    const char* setting;
    std::optional<time_t> start;
};

class SysTimeStart : public ::testing::TestWithParam<StartCase> {
  protected:
    void SetUp() override {
        if (GetParam().setting == nullptr)
            ::unsetenv("SVCMUX_TIME_START");
        else
            ::setenv("SVCMUX_TIME_START", GetParam().setting, 1);
    }
    void TearDown() override { ::unsetenv("SVCMUX_TIME_START"); }
};

TEST_P(SysTimeStart, IsSecondsSinceTheEpochOrNone) {
    EXPECT_EQ(sys::time_start(), GetParam().start);
}

INSTANTIATE_TEST_SUITE_P(Settings, SysTimeStart,
                         ::testing::Values(StartCase{"not_set", nullptr, std::nullopt},
                                           StartCase{"empty", "", std::nullopt},
                                           StartCase{"seconds", "1700000000", 1700000000},
                                           StartCase{"negative", "-5", std::nullopt},
                                           StartCase{"word", "01:00", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// Local time follows /etc/TZ as the board's C library does; the zone of the process is left alone.
struct LocalTimeCase {
    const char* what;
    const char* tz_file;  // nullptr: no /etc/TZ
    int hour;
    int isdst;
};

class LocalTime : public ::testing::TestWithParam<LocalTimeCase> {};

TEST_P(LocalTime, AppliesTheZoneOfEtcTZ) {
    const LocalTimeCase& c = GetParam();
    sys::testing::scoped_root root;
    if (c.tz_file != nullptr) root.put("/etc/TZ", c.tz_file);
    ::setenv("TZ", "JST-9", 1);
    // 2026-07-01 12:00:00 UTC, inside every northern summer time.
    const struct tm t = sys::local_time(1782907200);
    EXPECT_EQ(t.tm_hour, c.hour);
    EXPECT_EQ(t.tm_isdst, c.isdst);
    EXPECT_STREQ(std::getenv("TZ"), "JST-9");
    ::unsetenv("TZ");
}

INSTANTIATE_TEST_SUITE_P(
    Zones, LocalTime,
    ::testing::Values(LocalTimeCase{"no_file_is_utc", nullptr, 12, 0},
                      LocalTimeCase{"empty_file_is_utc", "", 12, 0},
                      LocalTimeCase{"plain_zone", "UTC+3\n", 9, 0},
                      LocalTimeCase{"summer_time", "CET-1CEST-2,M3.5.0/02:00:00,M10.5.0/02:00:00\n", 14, 1},
                      LocalTimeCase{"first_line_only", "EST5EDT,M3.2.0/02:00:00,M11.1.0/02:00:00\nJST-9\n", 8,
                                    1}),
    sys::testing::case_name());

// ---- programs started without a shell ----------------------------------------------------------------

namespace {

// A shell script at a device path of the scratch root.
void put_script(const scoped_root& root, const std::string& device_path, const std::string& body) {
    root.put(device_path, "#!/bin/sh\n" + body);
    sys::chmod(device_path, 0755);
}

// Waits (bounded) for a file the detached program writes as its last step.
std::string wait_for(const scoped_root& root, const std::string& device_path) {
    for (int i = 0; i < 500 && root.get(device_path).empty(); ++i) ::usleep(10000);
    return root.get(device_path);
}

}  // namespace

TEST(SysStart, EveryWordReachesTheProgramAsOneArgument) {
    scoped_root root;
    sys::testing::real_shell shell;
    put_script(root, "/bin/args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >\"$0.out\"\n");
    std::string out = root.dir() + "/bin/args.out";
    int rc = sys::runner().start({{"/bin/args", "a b", "x;rm -rf /", "'q\"", "", "$(id)", "-p"}});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(root.get("/bin/args.out"), "[a b]\n[x;rm -rf /]\n['q\"]\n[]\n[$(id)]\n[-p]\n") << out;
}

// The caller may ignore SIGCHLD (the download library's callers do): the status is still read, and
// the caller's disposition is put back afterwards.
TEST(SysStart, WaitsForTheExitStatusEvenWithSigchldIgnored) {
    scoped_root root;
    put_script(root, "/bin/three", "exit 3\n");
    auto run = sys::testing::run_in_child([] {
        sys::set_runner(nullptr);
        ::signal(SIGCHLD, SIG_IGN);
        int status = sys::runner().start({{"/bin/three"}});
        struct sigaction now {};
        ::sigaction(SIGCHLD, nullptr, &now);
        std::printf("%d %s", status, now.sa_handler == SIG_IGN ? "ignored" : "changed");
        return 0;
    });
    EXPECT_EQ(run.out, "3 ignored");
}

// A password a tool reads on its standard input reaches it there, and the input then ends.
TEST(SysStart, InputReachesTheProgramsStandardInput) {
    scoped_root root;
    sys::testing::real_shell shell;
    put_script(root, "/bin/reader", "cat >\"$0.out\"\n");
    sys::program_start reader{{"/bin/reader"}};
    reader.input = "secret\nsecret\n";
    EXPECT_EQ(sys::runner().start(reader), 0);
    EXPECT_EQ(root.get("/bin/reader.out"), "secret\nsecret\n");
}

// The standard output may go to a file of the caller's (a transfer's report); a link planted at that
// path is not followed, and the program does not run.
TEST(SysStart, OutputGoesToTheCallersFileNeverThroughALink) {
    scoped_root root;
    sys::testing::real_shell shell;
    put_script(root, "/bin/talk", "echo out; echo ran >\"$0.ran\"\n");
    root.put("/tmp/report", "old text, longer than the new\n");
    sys::program_start talk{{"/bin/talk"}};
    talk.output = "/tmp/report";
    EXPECT_EQ(sys::runner().start(talk), 0);
    EXPECT_EQ(root.get("/tmp/report"), "out\n");
    root.put("/tmp/elsewhere", "kept\n");
    sys::unlink("/tmp/report");
    sys::unlink("/bin/talk.ran");
    sys::symlink(sys::path("/tmp/elsewhere"), "/tmp/report");
    EXPECT_NE(sys::runner().start(talk), 0);
    EXPECT_EQ(root.get("/tmp/elsewhere"), "kept\n");
    EXPECT_FALSE(sys::exists("/bin/talk.ran"));
}

TEST(SysStart, AProgramThatCannotRunIsAFailure) {
    scoped_root root;
    sys::testing::real_shell shell;
    EXPECT_EQ(sys::runner().start({{"/bin/missing"}}), 127);
    EXPECT_EQ(sys::runner().start({}), -1);
}

TEST(SysStart, QuietSendsOutputToNull) {
    scoped_root root;
    put_script(root, "/bin/talk", "echo out; echo err >&2\n");
    auto run = sys::testing::run_in_child([] {
        sys::set_runner(nullptr);
        sys::runner().start({{"/bin/talk"}, true});
        return 0;
    });
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

// Detached: the call returns while the program still runs; the program is not the caller's child,
// and works in its folder with the file-creation mask 0.
TEST(SysStart, DetachedRunsApartFromTheCaller) {
    scoped_root root;
    sys::testing::real_shell shell;
    root.put("/gate", "");
    put_script(root, "/bin/daemon",
               "while [ -e \"$1/gate\" ]; do sleep 0.01; done\n"
               "echo \"$(pwd) $(umask) $PPID\" >\"$1/seen.tmp\"\n"
               "mv \"$1/seen.tmp\" \"$1/seen\"\n");
    sys::mkdir("/work");
    int rc = sys::runner().start({{"/bin/daemon", root.dir()}, false, true, "/work"});
    EXPECT_EQ(rc, 0) << "the call waited for the program";
    sys::unlink("/gate");
    std::string seen = wait_for(root, "/seen");
    ASSERT_FALSE(seen.empty()) << "the program did not run";
    EXPECT_EQ(seen.substr(0, seen.find(' ')), root.dir() + "/work");
    EXPECT_NE(seen.find(" 0000 "), std::string::npos) << seen;
    EXPECT_EQ(seen.find(" " + std::to_string(::getpid()) + " "), std::string::npos)
        << "a child of the caller";
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child left to reap";
}
