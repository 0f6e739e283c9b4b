/*
 * These tests start and stop tasks on a test device whose runner records programs and signals and
 * whose clock counts pauses, so exact command words and waiting times can be checked without real
 * downloads. Files under /var/run/down play the run registry: the name ends in the process number
 * and the first line is the task name. Tests that ask whether a process is gone switch to the
 * kernel's real /proc and use this process or a reaped child. Cases that differ only in their
 * values are rows of a table.
 */
#include "libfetchq/task_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "libfetchq/fetchq.h"
#include "libfetchq/fetchq_testing.h"

using fetchq::testing::store_device;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using fetchq::testing::kBase;
// The client gets this path with /tmp in front, since client_dir puts it before the store's base
// folder.
const std::string kConf = "/tmp/mnt/shares/U/quorvel_downloader/conf";

// ---- the client's speed options ----------------------------------------------------------------------

struct SpeedCase {
    const char* what;
    // The values are download speed, upload speed and whether the limit is lifted, in that order.
    fetchq::speeds speeds;
    std::vector<std::string> options;
};

// Under the limit, zero and values above it both end at 500 or 100: {800, 0} gives 500 and 100.
// With the limit lifted, only zero changes the flag, to -D or -U.
const SpeedCase kSpeeds[] = {
    {"capped above the limits", {800, 0, false}, {"-d", "500", "-u", "100"}},
    {"below the limits as set", {300, 50, false}, {"-d", "300", "-u", "50"}},
    {"at the limits", {500, 100, false}, {"-d", "500", "-u", "100"}},
    {"zero is the limit", {0, 0, false}, {"-d", "500", "-u", "100"}},
    {"no limit and zero is unlimited", {0, 0, true}, {"-D", "-U"}},
    {"no limit keeps large values", {800, 200, true}, {"-d", "800", "-u", "200"}},
};

class SpeedOptions : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedOptions, FollowTheLimitSetting) {
    EXPECT_EQ(fetchq::speed_options(GetParam().speeds), GetParam().options);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpeedOptions, ::testing::ValuesIn(kSpeeds), sys::testing::case_name());

// ---- starting a task ---------------------------------------------------------------------------------

// RunTask leaves SIGCHLD ignored in its caller on purpose; the test process gets its own back.
class sigchld_kept {
  public:
    // A null new action makes sigaction only read the current one.
    sigchld_kept() { ::sigaction(SIGCHLD, nullptr, &previous_); }
    // If SIGCHLD stayed ignored, the kernel would reap children by itself and waitpid in a later
    // test would fail with ECHILD.
    ~sigchld_kept() { ::sigaction(SIGCHLD, &previous_, nullptr); }

  private:
    struct sigaction previous_ {};
};

// The remaining fields stay empty, so the task has no login and no recorded start time until a
// test sets one.
down_task task(const char* name, int proto) {
    down_task t{};
    std::snprintf(t.task_name, sizeof t.task_name, "%s", name);
    std::snprintf(t.share_name, sizeof t.share_name, "%s", "U");
    std::snprintf(t.subdirectory, sizeof t.subdirectory, "%s", "/Downloads");
    t.proto = proto;
    return t;
}

std::string hex(const std::string& name) {
    return fetchq::hex_name(name);
}

// The device of a running store: a limit of two tasks and the client's configuration folder.
class run_device : public store_device {
  public:
    run_device() {
        // An unset limit counts as 0, and RunTask starts nothing when 0 running tasks already
        // reach it.
        set_cfg("kx_down_task_num", "2");
        sys::mkdir_p(kConf);
    }
    // The started program shows up in the run registry, as the download programs do.
    void registers(const std::string& entry, const std::string& name) {
        // The entry and name are captured by value because the hook runs later, inside RunTask,
        // when the arguments of this call are gone. Returning 0 tells the starter that the program
        // was started.
        runner.on_start = [this, entry, name](const sys::program_start&) {
            put("/var/run/down/" + entry, name);
            return 0;
        };
    }
    // As a member it puts the handler back when the device of the test is destroyed.
    sigchld_kept sigchld;
};

struct FetchCase {
    const char* what;
    const char* auth_enable;
    const char* account;
    const char* password;
    const char* subdirectory;
    std::vector<std::string> login;  // the words between the folder and the name
};

// Only the exact text "yes" adds the login. The values are passed as separate argument words with
// no shell between, so "a b;reboot" arrives as one word with its space and semicolon.
const FetchCase kFetches[] = {
    {"login", "yes", "anna", "secret", "/Downloads", {"-u", "anna", "-p", "secret"}},
    {"capital yes is no login", "Yes", "anna", "secret", "/Downloads", {}},
    {"no login", "no", "anna", "secret", "/Downloads", {}},
    {"hostile values stay single words",
     "yes",
     "a b;reboot",
     "p'q\"$(id)",
     "/my dir;x",
     {"-u", "a b;reboot", "-p", "p'q\"$(id)"}},
};

class RunHttpTask : public ::testing::TestWithParam<FetchCase> {};

TEST_P(RunHttpTask, StartsTheFetchToolDetachedWithOneWordPerValue) {
    run_device dev;
    const FetchCase& c = GetParam();
    down_task t = task("http://isp/f.bin", 0);
    std::snprintf(t.auth_enable, sizeof t.auth_enable, "%s", c.auth_enable);
    std::snprintf(t.account, sizeof t.account, "%s", c.account);
    std::snprintf(t.password, sizeof t.password, "%s", c.password);
    std::snprintf(t.subdirectory, sizeof t.subdirectory, "%s", c.subdirectory);
    dev.registers("task.4242", t.task_name);
    EXPECT_EQ(RunTask(&t, 0), 1);
    std::vector<std::string> words{"/usr/sbin/wget_kx", "-P",
                                   std::string("/tmp/mnt/shares/U") + c.subdirectory};
    words.insert(words.end(), c.login.begin(), c.login.end());
    // The fetch tool gets the task name in hex as its last word, not the address itself.
    words.push_back(hex("http://isp/f.bin"));
    ASSERT_EQ(dev.runner.started.size(), 1u);
    const sys::program_start& started = dev.runner.started[0];
    EXPECT_EQ(started.argv, words);
    EXPECT_TRUE(started.detached);
    EXPECT_TRUE(started.quiet);
    EXPECT_EQ(started.dir, "/");
    // The words are tool, -P, folder, -u, account, -p, password, which puts the password at index
    // 6. Without a login the index stays 0.
    EXPECT_EQ(started.secret, c.login.empty() ? 0u : 6u) << "the password is not hidden from the command log";
    EXPECT_TRUE(dev.exists(std::string("/tmp/mnt/shares/U") + c.subdirectory)) << "download folder not made";
    // The registry is looked at before the first pause, so an entry made during the start costs no
    // waiting.
    EXPECT_EQ(dev.clock.slept_us, 0u) << "waited although the task was registered at once";
}

INSTANTIATE_TEST_SUITE_P(Cases, RunHttpTask, ::testing::ValuesIn(kFetches), sys::testing::case_name());

TEST(RunTask, AnHttpTaskGetsANewStartTimeEveryStart) {
    run_device dev;
    down_task t = task("http://isp/f.bin", 0);
    dev.put(store_device::task_path(t.task_name), "start_time=2020/01/01 00:00:00\n");
    // The old time is both in the stored file and in the struct, to show that a fetch task records
    // a new one even when a start time is present.
    std::snprintf(t.start_time, sizeof t.start_time, "%s", "2020/01/01 00:00:00");
    dev.registers("task.7", t.task_name);
    RunTask(&t, 0);
    down_task stored{};
    ASSERT_EQ(GetDownTaskInfo(&stored, t.task_name), 0);
    EXPECT_STRNE(stored.start_time, "2020/01/01 00:00:00");
    EXPECT_STRNE(stored.start_time, "");
}

TEST(RunTask, ABitTorrentTaskStartsTheClientInItsFolderKeepingItsFirstStart) {
    run_device dev;
    dev.set_cfg("kx_down_speed", "300");
    dev.set_cfg("kx_up_speed", "50");
    down_task t = task("movie.torrent", 1);
    dev.put(store_device::task_path(t.task_name), "proto=1\nstart_time=2020/01/01 00:00:00\n");
    // A start time already in the struct keeps RunTask from recording another one for a torrent
    // task.
    std::snprintf(t.start_time, sizeof t.start_time, "%s", "2020/01/01 00:00:00");
    dev.registers("bt.99", t.task_name);
    EXPECT_EQ(RunTask(&t, 51413), 1);
    ASSERT_EQ(dev.runner.started.size(), 1u);
    const sys::program_start& started = dev.runner.started[0];
    // Both speeds are below the limits of 500 and 100, so they appear as set. The torrent is named
    // by its full path, last on the line.
    EXPECT_THAT(started.argv, ElementsAre("/usr/sbin/trcli", "-w", "/tmp/mnt/shares/U/Downloads", "-g", kConf,
                                          "-p", "51413", "-d", "300", "-u", "50", "-m",
                                          "/tmp/mnt/shares/U/quorvel_downloader/torrent/movie.torrent"));
    EXPECT_TRUE(started.detached);
    EXPECT_FALSE(started.quiet);
    EXPECT_EQ(started.dir, kConf);
    down_task stored{};
    ASSERT_EQ(GetDownTaskInfo(&stored, t.task_name), 0);
    EXPECT_STREQ(stored.start_time, "2020/01/01 00:00:00");
}

TEST(RunTask, WithoutTheClientFolderNothingStartsAndTheWaitEndsAfterAMinute) {
    run_device dev;
    // This is a plain system call, so the path must first be turned into the device's real one by
    // sys::path.
    ASSERT_EQ(::rmdir(sys::path(kConf).c_str()), 0);
    down_task t = task("movie.torrent", 1);
    EXPECT_EQ(RunTask(&t, 51413), 0);
    EXPECT_THAT(dev.runner.started, IsEmpty());
    // RunTask waits even when nothing was started: 31 rounds of 2 s make 62 s, and the last look
    // at the registry comes before it gives up.
    EXPECT_EQ(dev.clock.slept_us, 62000000u);
}

TEST(RunTask, AnEndedTaskCountsAsStarted) {
    run_device dev;
    down_task t = task("http://isp/f.bin", 0);
    dev.runner.on_start = [&](const sys::program_start&) {
        // The program ends without ever appearing in the registry, so only the status file can
        // show that it ran.
        dev.put(fetchq::status_file(kBase, hex(t.task_name)), "task_status=3\n");
        return 0;
    };
    EXPECT_EQ(RunTask(&t, 0), 1);
    // The first look finds no entry; after one pause of 2 s the status 3 is read and ends the
    // wait.
    EXPECT_EQ(dev.clock.slept_us, 2000000u);
}

TEST(RunTask, LeavesSigchldIgnored) {
    run_device dev;
    down_task t = task("http://isp/f.bin", 0);
    dev.registers("task.7", t.task_name);
    RunTask(&t, 0);
    struct sigaction now {};
    ::sigaction(SIGCHLD, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
}

struct RefusedCase {
    const char* what;
    const char* limit;
    // These are registry entries put there before the start; their prefix tells a fetch task from
    // a torrent client.
    std::vector<const char*> running;
    const char* share;
};

// The limit counts both kinds together: one "task" and one "bt" entry reach 2. The last two rows
// leave room under the limit, so the share name alone causes the refusal.
const RefusedCase kRefused[] = {
    {"no limit set", "", {}, "U"},
    {"limit zero", "0", {}, "U"},
    {"limit reached by both kinds", "2", {"task.11", "bt.12"}, "U"},
    {"stored share climbing out", "2", {}, "../../etc"},
    {"stored share with a slash", "2", {}, "U/../.."},
};

class RunTaskRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RunTaskRefused, StartsNothing) {
    run_device dev;
    dev.set_cfg("kx_down_task_num", GetParam().limit);
    for (const char* entry : GetParam().running) dev.put(std::string("/var/run/down/") + entry, "other");
    dev.put("/etc/passwd", "root\n");
    // CheckPath sets each folder it walks to 0777, so a mode still at 0755 afterwards shows that
    // no walk reached /etc.
    sys::chmod("/etc", 0755);
    down_task t = task("http://isp/f.bin", 0);
    std::snprintf(t.share_name, sizeof t.share_name, "%s", GetParam().share);
    EXPECT_EQ(RunTask(&t, 0), 0);
    // RunTask also gives 0 when a started program never shows up, so the empty list is what proves
    // the refusal.
    EXPECT_THAT(dev.runner.started, IsEmpty());
    struct stat st {};
    ASSERT_EQ(sys::stat("/etc", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "a folder outside the shares was opened up";
}

INSTANTIATE_TEST_SUITE_P(Cases, RunTaskRefused, ::testing::ValuesIn(kRefused), sys::testing::case_name());

// ---- stopping ----------------------------------------------------------------------------------------

// A process number that no longer runs: a child that ended and was reaped.
pid_t ended_pid() {
    pid_t pid = ::fork();
    // _exit leaves the child at once, without running the exit handlers it inherited from the test
    // program.
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

std::string status_of(const store_device& dev, const std::string& name) {
    return dev.file(fetchq::status_file(kBase, hex(name)));
}

TEST(StopTask, AGoneProcessLosesItsEntryAndTheTaskIsStopped) {
    store_device dev;
    // The runner only records signals, so a test can aim SIGTERM or SIGINT at its own process and
    // go on.
    sys::set_kernel_root("");  // real process numbers: this test process and a reaped child
    std::string entry = "/var/run/down/task." + std::to_string(ended_pid());
    // An entry of another task must stay and get no signal; the single recorded signal below
    // covers that.
    dev.put("/var/run/down/task.1", "other");
    dev.put(entry, "http://isp/f.bin");
    EXPECT_EQ(StopTask("http://isp/f.bin"), 0);
    ASSERT_EQ(dev.runner.signals.size(), 1u);
    EXPECT_EQ(dev.runner.signals[0].second, SIGTERM);
    // The 5 s pause follows the signal in any case, because the process is looked up only after
    // it.
    EXPECT_EQ(dev.clock.slept_us, 5000000u);
    EXPECT_FALSE(dev.exists(entry));
    EXPECT_TRUE(dev.exists("/var/run/down/task.1"));
    EXPECT_EQ(status_of(dev, "http://isp/f.bin"), "task_status=1\n");
}

TEST(StopTask, AProcessThatStaysKeepsItsEntryAndStatus) {
    store_device dev;
    sys::set_kernel_root("");  // real process numbers: this test process and a reaped child
    std::string entry = "/var/run/down/task." + std::to_string(::getpid());
    dev.put(entry, "http://isp/f.bin");
    dev.put(fetchq::status_file(kBase, hex("http://isp/f.bin")), "task_status=4\n");
    // The result is 0 although the process is still there; only the kept entry and status show
    // that the stop did not finish.
    EXPECT_EQ(StopTask("http://isp/f.bin"), 0);
    EXPECT_THAT(dev.runner.signals, ElementsAre(std::pair<pid_t, int>(::getpid(), SIGTERM)));
    EXPECT_TRUE(dev.exists(entry));
    EXPECT_EQ(status_of(dev, "http://isp/f.bin"), "task_status=4\n");
}

TEST(StopTask, ATaskWithoutEntryIsMarkedStopped) {
    store_device dev;
    // The first line must equal the name in full; this one only begins with it, so it is not taken
    // for the task's entry.
    dev.put("/var/run/down/task.5", "http://isp/f.bin.other");
    sys::mkdir_p("/var/tmp");
    EXPECT_EQ(StopTask("http://isp/f.bin"), 0);
    EXPECT_THAT(dev.runner.signals, IsEmpty());
    EXPECT_EQ(status_of(dev, "http://isp/f.bin"), "task_status=1\n");
    EXPECT_EQ(dev.file(fetchq::status_file("/var/tmp", hex("http://isp/f.bin"))), "task_status=1\n");
}

TEST(StopAllTasks, InterruptsEveryEntryDropsTheGoneAndWaitsForTheRest) {
    store_device dev;
    sys::set_kernel_root("");  // real process numbers: this test process and a reaped child
    pid_t gone = ended_pid();
    dev.put("/var/run/down/bt." + std::to_string(gone), "a.torrent");
    dev.put("/var/run/down/task." + std::to_string(::getpid()), "http://isp/f.bin");
    // A name without a dot carries no process number, so the entry gets neither a signal nor a
    // pause.
    dev.put("/var/run/down/nodot", "x");
    EXPECT_EQ(StopAllTasks(), 0);
    std::vector<std::pair<pid_t, int>> signals = dev.runner.signals;
    // Entries come in directory order, which is not fixed, so both lists are sorted before they
    // are compared.
    std::sort(signals.begin(), signals.end());
    std::vector<std::pair<pid_t, int>> expected{{gone, SIGINT}, {::getpid(), SIGINT}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(signals, expected);
    EXPECT_FALSE(dev.exists("/var/run/down/bt." + std::to_string(gone)));
    EXPECT_TRUE(dev.exists("/var/run/down/task." + std::to_string(::getpid())));
    // 3 s per entry signalled, none for the bt kind, 45 rounds of 2 s for the HTTP task left.
    EXPECT_EQ(dev.clock.slept_us, (3 + 3 + 90) * 1000000ULL);
}

// ---- the lock-file handshake -------------------------------------------------------------------------

struct HandshakeCase {
    const char* what;
    const char* fs;
    // Whether the client's lock file is there before the check; lock_after says whether it is
    // there at the end.
    bool lock;
    int code;
    bool lock_after;
};

// In the last row the lock is removed, nobody makes it again, and the check writes it back before
// returning -1, so the file is there at the end.
const HandshakeCase kHandshakes[] = {
    {"ext4 is not asked", "ext4", true, 0, true},
    {"vfat without lock file", "vfat", false, 0, false},
    // This kernel has no vfat: the mount table is a fixture, and nobody answers.
    {"vfat without answer", "vfat", true, -1, true},
};

class CheckStopTaskTable : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(CheckStopTaskTable, AsksOnlyTheClientOfAFatShare) {
    store_device dev;
    dev.put("/proc/mounts", std::string("/dev/sda1 /tmp/mnt/shares/U ") + GetParam().fs + " rw 0 0\n");
    dev.put(store_device::task_path("a.torrent"), "proto=1\nshare_name=U\n");
    // Both entries carry the same task name; only the "bt" one belongs to the torrent client, so
    // no lock may appear for task.8.
    dev.put("/var/run/down/task.8", "a.torrent");
    dev.put("/var/run/down/bt.9", "a.torrent");
    if (GetParam().lock) dev.put("/var/run/lock/bt.9.lck", "");
    EXPECT_EQ(CheckStopTask("a.torrent"), GetParam().code);
    EXPECT_EQ(dev.exists("/var/run/lock/bt.9.lck"), GetParam().lock_after);
    EXPECT_FALSE(dev.exists("/var/run/lock/task.8.lck"));
    // There are 50 looks but 49 pauses of 500 microseconds, 24500 in all, because the last look
    // ends the loop before another pause.
    EXPECT_EQ(dev.clock.slept_us, GetParam().code == -1 ? 49u * 500u : 0u);
}

// A clock whose pauses let the client answer: the lock file is back at the third look.
class answering_clock final : public sys::clock_source {
  public:
    // The clock puts itself in place and keeps the one it displaced. It must be declared after the
    // device, so that it is destroyed first and hands the device's clock back.
    answering_clock() : previous_(sys::set_clock(this)) {}
    ~answering_clock() override { sys::set_clock(previous_); }
    time_t now() override { return 1700000000; }
    long uptime() override { return 100; }
    void sleep_us(unsigned long long) override {
        // The first two looks find nothing; the second pause makes the file, so the third look
        // succeeds.
        if (++pauses == 2) sys::write_file("/var/run/lock/bt.9.lck", "");
    }
    int pauses = 0;

  private:
    sys::clock_source* previous_;
};

TEST(CheckStopTask, AClientThatMakesItsLockAgainHasAnswered) {
    store_device dev;
    dev.put("/proc/mounts", "/dev/sda1 /tmp/mnt/shares/U vfat rw 0 0\n");
    dev.put(store_device::task_path("a.torrent"), "proto=1\nshare_name=U\n");
    dev.put("/var/run/down/bt.9", "a.torrent");
    dev.put("/var/run/lock/bt.9.lck", "");
    answering_clock clock;
    EXPECT_EQ(CheckStopTask("a.torrent"), 0);
    EXPECT_EQ(clock.pauses, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckStopTaskTable, ::testing::ValuesIn(kHandshakes),
                         sys::testing::case_name());

// ---- folders -----------------------------------------------------------------------------------------

mode_t mode_of(const std::string& path) {
    struct stat st {};
    // The mask drops the file type bits. A missing folder gives 0, which no expected mode equals.
    return sys::stat(path, &st) == 0 ? st.st_mode & 07777 : 0;
}
uid_t owner_of(const std::string& path) {
    struct stat st {};
    sys::stat(path, &st);
    return st.st_uid;
}

TEST(CheckPath, MakesTheMissingFoldersOpenAndGivesTheLastToTheShareUsers) {
    store_device dev;
    sys::chmod("/tmp/mnt/shares/U", 0755);
    sys::chmod("/tmp/mnt/shares", 0700);
    // The doubled slash is skipped and makes no folder. The walk starts behind the base, so U is
    // opened up from 0755 although it exists, while the base keeps 0700.
    EXPECT_EQ(CheckPath("/tmp/mnt/shares", "/tmp/mnt/shares/U//new/sub"), 0);
    for (const char* dir : {"/tmp/mnt/shares/U", "/tmp/mnt/shares/U/new", "/tmp/mnt/shares/U/new/sub"})
        EXPECT_EQ(mode_of(dir), 0777u) << dir;
    EXPECT_EQ(mode_of("/tmp/mnt/shares"), 0700u) << "the base was changed";
    struct stat st {};
    ASSERT_EQ(sys::stat("/tmp/mnt/shares/U/new/sub", &st), 0);
    EXPECT_EQ(st.st_uid, 502u);
    EXPECT_EQ(st.st_gid, 501u);
    // The owner is set on the full path only, so a folder on the way keeps the owner it was made
    // with.
    EXPECT_NE(owner_of("/tmp/mnt/shares/U/new"), 502u);
}

TEST(CheckPath, NothingBelowTheBaseIsNothingToDoAndABlockedFolderFails) {
    store_device dev;
    // A path no longer than the base returns 0 on its length alone, without its text being
    // compared.
    EXPECT_EQ(CheckPath("/tmp/mnt/shares", "/tmp/mnt/share"), 0);
    dev.put("/tmp/mnt/shares/U/file", "x");
    // "file" is no folder and mkdir can't make one in its place, so the walk ends there with -1.
    EXPECT_EQ(CheckPath("/tmp/mnt/shares", "/tmp/mnt/shares/U/file/sub"), -1);
}

// ---- the download manager ----------------------------------------------------------------------------

struct ManagerCase {
    const char* what;
    const char* pid_file;  // nullptr: none
    int pid;
    int notified;
    bool signalled;
};

// A missing file and a text without a number both give -1. A stored 0 is returned as it is and
// never signalled, since kill with 0 would reach the caller's whole process group.
const ManagerCase kManagers[] = {
    {"no pid file", nullptr, -1, -1, false},
    {"no number", "none\n", -1, -1, false},
    {"zero", "0\n", 0, 0, false},
    {"a manager", "1234\n", 1234, 0, true},
};

class ManagerTable : public ::testing::TestWithParam<ManagerCase> {};

TEST_P(ManagerTable, GetsAHangupOnlyWithAPid) {
    store_device dev;
    if (GetParam().pid_file != nullptr) dev.put("/var/run/down_manager.pid", GetParam().pid_file);
    EXPECT_EQ(GetManagerPid(), GetParam().pid);
    // For 0 the result equals that of a delivered signal, so the recorded signals are what tells
    // the two apart.
    EXPECT_EQ(NotifyManager(), GetParam().notified);
    if (GetParam().signalled)
        EXPECT_THAT(dev.runner.signals, ElementsAre(std::pair<pid_t, int>(GetParam().pid, SIGHUP)));
    else
        EXPECT_THAT(dev.runner.signals, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ManagerTable, ::testing::ValuesIn(kManagers), sys::testing::case_name());

TEST(MaxRunTasks, IsTheSetting) {
    store_device dev;
    // Without the setting the limit is 0, and RunTask then refuses every task.
    EXPECT_EQ(MaxRunTasks(), 0);
    dev.set_cfg("kx_down_task_num", "3");
    EXPECT_EQ(MaxRunTasks(), 3);
}

}  // namespace
