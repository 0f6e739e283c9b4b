/*
 * Drives the adding of tasks through its C interface and checks the return codes, the task files,
 * the volatile setting and the lock file left behind. Most tests build a store_device, lay out
 * files, mounts and recorded command answers on it, and then add a task made by http_task() or
 * torrent_task(). Tables of cases cover bad places, duplicates, FAT mounts and torrent sizes,
 * chiefly at their limits. The lock tests at the end fork real processes that compete for the one
 * lock file, so they run on the machine's clock and not on the fixture's.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "libfetchq/fetchq.h"
#include "libfetchq/fetchq_testing.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

using fetchq::testing::store_device;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using fetchq::testing::kBase;

// A task that passes the checks as it stands, so a test spoils just the field it is about. The
// rest is zero, which makes proto 0, an HTTP add.
down_task http_task(const std::string& address) {
    down_task t{};
    std::snprintf(t.task_name, sizeof t.task_name, "%s", address.c_str());
    std::snprintf(t.share_name, sizeof t.share_name, "%s", "U");
    std::snprintf(t.subdirectory, sizeof t.subdirectory, "%s", "/Downloads");
    std::snprintf(t.owner, sizeof t.owner, "%s", "admin");
    t.priority = 1;
    return t;
}

// Reads the volatile settings file, where nvram_bcm_set() puts the path of a file found in the
// way; a missing key reads as empty.
std::string volatile_key(const char* key) {
    return store::taken(nvram_get_func(key, "/tmp/nvram.bcm")).value_or("");
}

// ---- the request's checks ---------------------------------------------------------------------------

struct CheckCase {
    const char* what;
    const char* share;
    const char* subdirectory;
    int code;
};

// Refused places stand beside near neighbours that must pass, such as "/a/.." and "/a/..b", so
// that a check made too strict fails here as well as one made too loose.
const CheckCase kChecks[] = {
    {"folder without leading slash", "U", "Downloads", -4},
    {"parent inside", "U", "/a/../b", -4},
    {"parent at the end", "U", "/a/..", -4},
    {"dots in a name", "U", "/a/..b", 0},
    {"root folder", "U", "/", 0},
    {"no folder", "U", "", 0},
    {"share climbing out", "../../etc", "", -4},
    {"share with slash", "U/x", "", -4},
    {"share dot", ".", "", -4},
    {"share dot dot", "..", "/x", -4},
    {"share with dots in a name", "..U", "", 0},
    {"line end in folder", "U", "/a\nowner=x", -4},
};

class CheckDownTaskTable : public ::testing::TestWithParam<CheckCase> {};

// The address is good, so the code can come only from the share or the folder. No device is
// needed, as the check looks at nothing but the struct.
TEST_P(CheckDownTaskTable, RefusesBadPlaces) {
    down_task t = http_task("http://h/f");
    std::snprintf(t.share_name, sizeof t.share_name, "%s", GetParam().share);
    std::snprintf(t.subdirectory, sizeof t.subdirectory, "%s", GetParam().subdirectory);
    EXPECT_EQ(CheckDownTask(&t), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckDownTaskTable, ::testing::ValuesIn(kChecks), sys::testing::case_name());

// Name and folder are both bad here, so -1 instead of -4 proves which is tested first.
TEST(CheckDownTask, AnEmptyNameFirst) {
    down_task t = http_task("");
    std::snprintf(t.subdirectory, sizeof t.subdirectory, "%s", "bad");
    EXPECT_EQ(CheckDownTask(&t), -1);
}

// The texts are arrays, not pointers to literals, because the function writes into them.
TEST(StripPathSpace, CutsTrailingSlashesButTheFirstCharacter) {
    char address[] = "http://h/f///";
    StripPathSpace(address);
    EXPECT_STREQ(address, "http://h/f");
    char root[] = "///";
    StripPathSpace(root);
    EXPECT_STREQ(root, "/");
    StripPathSpace(nullptr);
}

// ---- HTTP adds ---------------------------------------------------------------------------------------

TEST(AddDownTask, WritesTheTaskFileInItsOrder) {
    store_device dev;
    // The trailing slashes must be gone from the caller's struct and from the name that the task
    // file's path is made of. The numbers 1 to 5 all differ, so two swapped fields would show.
    down_task t = http_task("http://h/dir/f.iso///");
    t.start_port = 1;
    t.end_port = 2;
    t.upload_speed = 3;
    t.down_speed = 4;
    t.seed_hour = 5;
    ASSERT_EQ(AddDownTask(&t), 0);
    EXPECT_STREQ(t.task_name, "http://h/dir/f.iso");
    // Comparing the whole text pins the order of the lines and the two times left empty, not just
    // the values. The create time is the fixture's clock.
    EXPECT_EQ(
        dev.file(store_device::task_path("http://h/dir/f.iso")),
        "owner=admin\nproto=0\npriority=1\nshare_name=U\nsubdirectory=/Downloads\nauth_enable=\naccount=\n"
        "password=\nstart_time=\nfinish_time=\nstart_port=1\nend_port=2\nupload_speed=3\ndown_speed=4\n"
        "seed_hour=5\ntask_start=1\ncreate_time=1700000000\n");
    // The lock must be gone after an add, or the next one would have to wait for it.
    EXPECT_FALSE(dev.exists("/tmp/download.lck"));
}

struct DuplicateCase {
    const char* what;
    bool task_exists;
    bool file_exists;
    int code;
};

// All four combinations of task and file; the last fixes the order of the two checks.
const DuplicateCase kDuplicates[] = {
    {"new", false, false, 0},
    {"task exists", true, false, -2},
    {"file exists", false, true, -8},
    {"file wins over task", true, true, -8},
};

class HttpDuplicates : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(HttpDuplicates, FileBeforeTask) {
    store_device dev;
    // A left-over value shows that an add which finds no file clears the setting and does not
    // merely leave it alone.
    nvram_bcm_set("kx_exist_file", "stale");
    if (GetParam().task_exists) dev.put(store_device::task_path("http://h/f.iso"), "owner=x\n");
    if (GetParam().file_exists) dev.put("/tmp/mnt/shares/U/Downloads/f.iso", "data");
    down_task t = http_task("http://h/f.iso");
    EXPECT_EQ(AddDownTask(&t), GetParam().code);
    // The path is expected under /tmp/mnt, the form the library builds, and not under the /mnt
    // link.
    EXPECT_EQ(volatile_key("kx_exist_file"),
              GetParam().file_exists ? "/tmp/mnt/shares/U/Downloads/f.iso" : "");
    EXPECT_FALSE(dev.exists("/tmp/download.lck"));
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpDuplicates, ::testing::ValuesIn(kDuplicates), sys::testing::case_name());

TEST(AddDownTask, BadInputWritesNothing) {
    store_device dev;
    down_task t = http_task("http://h/f");
    std::snprintf(t.share_name, sizeof t.share_name, "%s", "../../etc");
    EXPECT_EQ(AddDownTask(&t), -4);
    t = http_task("http://h/f");
    // Written as it is, this account would put a password line of its own into the task file.
    std::snprintf(t.account, sizeof t.account, "%s", "me\npassword=x");
    EXPECT_EQ(AddDownTask(&t), -4);
    EXPECT_FALSE(dev.exists(store_device::task_path("http://h/f")));
    EXPECT_FALSE(dev.exists("/tmp/download.lck"));
}

TEST(AddDownTask, APasswordIsKeptInTheDevicesProtectedForm) {
    store_device dev;
    down_task t = http_task("http://h/f");
    // Blanks, quotes and shell signs must come back unchanged; as hex digits they cannot disturb
    // the file's lines.
    const std::string password = "p w;'\"$(x)";
    std::snprintf(t.auth_enable, sizeof t.auth_enable, "%s", "yes");
    std::snprintf(t.password, sizeof t.password, "%s", password.c_str());
    ASSERT_EQ(AddDownTask(&t), 0);
    std::string file = dev.file(store_device::task_path("http://h/f"));
    EXPECT_THAT(file, Not(HasSubstr(password)));
    EXPECT_THAT(file, HasSubstr("password=*kx1*"));
    // The first password written makes the key: 16 bytes as 32 hex digits.
    EXPECT_EQ(dev.cfg("kx_pass_key").size(), 32u);
    down_task back{};
    // The reading side turns the value back, so callers see the password and not its stored form.
    ASSERT_EQ(GetDownTaskInfo(&back, "http://h/f"), 0);
    EXPECT_EQ(back.password, password);
    // Another device's key cannot read it; a plain line still reads as it stands.
    dev.set_cfg("kx_pass_key", std::string(32, '0'));
    // Another key of the right length deciphers to other bytes and reports no error: the call
    // still gives 0, and only the text differs.
    ASSERT_EQ(GetDownTaskInfo(&back, "http://h/f"), 0);
    EXPECT_NE(back.password, password);
    // Without the mark the value is taken as it stands, whatever key is set.
    dev.put(store_device::task_path("plain"), "password=clear text\n");
    ASSERT_EQ(GetDownTaskInfo(&back, "plain"), 0);
    EXPECT_STREQ(back.password, "clear text");
}

TEST(AddDownTask, TwoWritesOfOnePasswordDiffer) {
    store_device dev;
    down_task a = http_task("http://h/a");
    down_task b = http_task("http://h/b");
    std::snprintf(a.password, sizeof a.password, "%s", "same");
    std::snprintf(b.password, sizeof b.password, "%s", "same");
    ASSERT_EQ(AddDownTask(&a), 0);
    ASSERT_EQ(AddDownTask(&b), 0);
    // Cuts out the password line alone, from its label to the start_time line behind it. The key
    // is the same for both tasks, so a difference comes from the nonce.
    auto password_line = [&](const char* name) {
        std::string file = dev.file(store_device::task_path(name));
        return file.substr(file.find("password="), file.find("\nstart_time") - file.find("password="));
    };
    EXPECT_NE(password_line("http://h/a"), password_line("http://h/b"));
}

// ---- space ---------------------------------------------------------------------------------------

const char kDf[] =
    "Filesystem     1K-blocks    Used Available Use% Mounted on\n"
    "/dev/sda10       1000000       0    900000   0% /tmp/mnt/shares/V\n"
    "/dev/sda1        1000000       0       512  99% /tmp/mnt/shares/U\n";

TEST(Space, TheDevicesOwnLineOfDf) {
    store_device dev;
    dev.put("/proc/mounts", "/dev/sda1 /tmp/mnt/shares/U ext4 rw 0 0\n");
    dev.runner.answer("/bin/df", kDf);
    // The line of sda10 stands before that of sda1, so a match on the beginning of the name would
    // give 900000 here. "/dev/sda" begins both lines and must match neither.
    EXPECT_EQ(get_free_blocks("/dev/sda1"), 512u);
    EXPECT_EQ(get_free_blocks("/dev/sda10"), 900000u);
    EXPECT_EQ(get_free_blocks("/dev/sda"), 0u);
    // df counts in KiB and this function in bytes: 512 * 1024 = 524288. A share that is not
    // mounted gives 0, which the adds take as unknown.
    EXPECT_EQ(GetHDDFreeSize("U"), 512u * 1024u);
    EXPECT_EQ(GetHDDFreeSize("W"), 0u);
}

TEST(Space, AlmostFullShareWritesNothing) {
    store_device dev;
    dev.put("/proc/mounts", "/dev/sda1 /tmp/mnt/shares/U ext4 rw 0 0\n");
    dev.runner.answer("/bin/df", kDf);
    down_task t = http_task("http://h/f");
    // 524288 bytes are under the 1 MiB reserve, so the add ends before the task's kind matters.
    EXPECT_EQ(AddDownTask(&t), -7);
    EXPECT_FALSE(dev.exists(store_device::task_path("http://h/f")));
}

struct FatCase {
    const char* what;
    const char* path;
    int fat;
};

// The path may name the mount point, with slashes doubled or trailing, or the device itself; a
// folder inside the mount does not count.
const FatCase kFat[] = {
    {"mount point", "/tmp/mnt/shares/U", 1},
    {"doubled and trailing slashes", "/tmp/mnt/shares//U/", 1},
    {"device", "/dev/sda1", 1},
    {"folder below", "/tmp/mnt/shares/U/folder", 0},
    {"ext4 volume", "/tmp/mnt/shares/V", 0},
};

class FatTable : public ::testing::TestWithParam<FatCase> {};

TEST_P(FatTable, OnlyAMountedVfatDeviceOrPoint) {
    // This kernel has no vfat: the mount table is a fixture.
    store_device dev;
    // The type stands in capitals, so the comparison has to ignore case. The ext4 line shows that
    // being mounted is not enough.
    dev.put("/proc/mounts",
            "/dev/sda1 /tmp/mnt/shares/U VFAT rw 0 0\n/dev/sdb1 /tmp/mnt/shares/V ext4 rw 0 0\n");
    EXPECT_EQ(IsFATFilesystem(GetParam().path), GetParam().fat);
}

INSTANTIATE_TEST_SUITE_P(Cases, FatTable, ::testing::ValuesIn(kFat), sys::testing::case_name());

// ---- torrents ----------------------------------------------------------------------------------------

using fetchq::testing::kTorrents;
// The blank in "up load" proves the quoting: unquoted, the client would get two arguments. The
// client's folders go by /tmp/mnt while the torrent goes by /mnt, and the link makes them one
// share.
const char kParse[] =
    "/usr/sbin/trcli -w '/tmp/mnt/shares/U' -g '/tmp/mnt/shares/U/quorvel_downloader/conf' -i -M "
    "'/mnt/shares/U/quorvel_downloader/torrent/up load' >/dev/console 2>&1";

down_task torrent_task() {
    down_task t = http_task("up load");
    t.proto = 1;
    return t;
}

// The client's parse run stands recorded: what it writes is put there beforehand.
void put_parsed(const store_device& dev, const std::string& info) {
    // The upload and its information file are a pair: the add looks for the second under the first
    // one's name with ".info" behind it.
    dev.put(kTorrents + "up load", "d8:announce...");
    dev.put(kTorrents + "up load.info", info);
}

struct TorrentCase {
    const char* what;
    const char* info;
    const char* mounts;
    // The value of df's available column, in KiB, while the sizes in the information texts are
    // bytes.
    unsigned long long free_kib;
    int code;
    int task_start;  // 0: no task file
};

// 2147483648 bytes are 2097152 KiB, so 512 KiB more leaves half of the 1 MiB reserve: -7, yet the
// task is written with task_start 2. A size of 1048576 needs 2048 KiB and gets exactly that. The 5
// GiB cases have 8 GiB free, so their outcome depends on the file system and not on space.
const TorrentCase kTorrentAdds[] = {
    {"fits", "name:\tmovie\nsize: 1024\n", "ext4", 4096, 0, 1},
    {"too little space written anyway", "name:\tmovie\nsize: 2147483648\n", "ext4", 2097152 + 512, -7, 2},
    {"exactly 1 MiB free passes", "name:\tmovie\nsize: 0\n", "ext4", 1024, 0, 1},
    {"exactly the size and 1 MiB free fits", "name:\tmovie\nsize: 1048576\n", "ext4", 2048, 0, 1},
    {"unknown space passes", "name:\tmovie\nsize: 2147483648\n", "none", 0, 0, 1},
    {"over 4 GiB on vfat", "name:\tmovie\nsize: 5368709120\nfile(s)\n a (5368709120)\n", "vfat", 8388608, -6,
     0},
    {"exactly 4 GiB on vfat", "name:\tmovie\nsize: 4294967296\nfile(s)\n a (4294967296)\n", "vfat", 8388608,
     0, 1},
    {"over 4 GiB on ext4", "name:\tmovie\nsize: 5368709120\nfile(s)\n a (5368709120)\n", "ext4", 8388608, 0,
     1},
};

class TorrentAdds : public ::testing::TestWithParam<TorrentCase> {};

TEST_P(TorrentAdds, ParseNameAndSpace) {
    const TorrentCase& c = GetParam();
    store_device dev;
    // With no mount and no answer from df the free space reads as 0, which must not stop a 2 GiB
    // torrent.
    if (std::string(c.mounts) != "none") {
        dev.put("/proc/mounts", std::string("/dev/sda1 /tmp/mnt/shares/U ") + c.mounts + " rw 0 0\n");
        dev.runner.answer("/bin/df",
                          "/dev/sda1 9 9 " + std::to_string(c.free_kib) + " 1% /tmp/mnt/shares/U\n");
    }
    put_parsed(dev, c.info);
    down_task t = torrent_task();
    EXPECT_EQ(AddDownTask(&t), c.code);
    EXPECT_THAT(dev.runner.commands, ::testing::Contains(kParse));
    // The name is replaced before the space is checked, so it holds even for the add refused with
    // -6.
    EXPECT_STREQ(t.task_name, "movie.torrent");
    // The upload's first name is gone in each case: the pair is renamed, and after -6 removed
    // under its new name.
    EXPECT_FALSE(dev.exists(kTorrents + "up load"));
    EXPECT_EQ(dev.exists(kTorrents + "movie.torrent"), c.task_start != 0);
    EXPECT_EQ(dev.exists(kTorrents + "movie.torrent.info"), c.task_start != 0);
    down_task stored{};
    EXPECT_EQ(GetDownTaskInfo(&stored, "movie.torrent"), c.task_start != 0 ? 0 : -1);
    // The struct starts zeroed, so a task that was not found leaves 0, which is how the table
    // writes "no task file".
    EXPECT_EQ(stored.task_start, c.task_start);
}

INSTANTIATE_TEST_SUITE_P(Cases, TorrentAdds, ::testing::ValuesIn(kTorrentAdds), sys::testing::case_name());

TEST(TorrentAdd, NoNameRemovesTheFilesAndTellsTheCheckFailed) {
    store_device dev;
    put_parsed(dev, "size: 10\n");
    // An empty file will do, since its presence is the whole message.
    dev.put("/tmp/bt_parse_fail", "");
    down_task t = torrent_task();
    EXPECT_EQ(AddDownTask(&t), -9);
    // The first failure uses the mark up, so the second add, equal but for that, gives -5.
    EXPECT_FALSE(dev.exists("/tmp/bt_parse_fail"));
    EXPECT_FALSE(dev.exists(kTorrents + "up load"));
    EXPECT_FALSE(dev.exists(kTorrents + "up load.info"));
    // The first add removed both files, so they are laid out again.
    put_parsed(dev, "size: 10\n");
    t = torrent_task();
    EXPECT_EQ(AddDownTask(&t), -5);
}

// A name from the torrent that is no file name of the torrent folder is no name: nothing is moved.
class TorrentNamesElsewhere : public ::testing::TestWithParam<const char*> {};

TEST_P(TorrentNamesElsewhere, AreRefusedAndRemoved) {
    store_device dev;
    put_parsed(dev, GetParam());
    down_task t = torrent_task();
    EXPECT_EQ(AddDownTask(&t), -5);
    EXPECT_STREQ(t.task_name, "");
    EXPECT_FALSE(dev.exists(kTorrents + "up load"));
    EXPECT_FALSE(dev.exists(kTorrents + "up load.info"));
    // Where "../../movie" would land: two folders up from the torrent folder is the share itself.
    // The line below does the same for "dir/movie".
    EXPECT_FALSE(dev.exists("/mnt/shares/U/movie.torrent"));
    EXPECT_FALSE(dev.exists(kTorrents + "dir/movie.torrent"));
}

// A way up, a folder below, the parent itself and a bare slash: each would name something other
// than one entry of the torrent folder.
INSTANTIATE_TEST_SUITE_P(Cases, TorrentNamesElsewhere,
                         ::testing::Values("name:\t../../movie\nsize: 10\n", "name:\tdir/movie\nsize: 10\n",
                                           "name:\t..\nsize: 10\n", "name:\t/\nsize: 10\n"));

// ---- the lock, with real processes ------------------------------------------------------------------

// Children sleep on the machine's clock, scaled as the lab scales it by `factor`.
pid_t start_on_machine_clock(const char* factor, const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // After the fork this touches the child's copy alone; the parent keeps the fixture's clock
        // for its later checks.
        sys::set_clock(nullptr);
        ::setenv("SVCMUX_TIME_FACTOR", factor, 1);
        ::_exit(body());
    }
    return pid;
}

// A lock held for good is given up after 60 tries: 1.2 s at 20 ms pauses.
constexpr const char* kQuickGiveUp = "100";
// A waiting adder gives up only after about 24 s (0.4 s pauses), long after every other add is done
// even on an emulated board: at 20 ms pauses a slow run lost an add.
constexpr const char* kPatientAdder = "5";

// -1 stands for a child that could not be started, was not reaped or was killed by a signal, so it
// cannot be mistaken for an exit code, which is 0 to 255.
int exit_status(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(StoreLock, ConcurrentAddersAllLandWhole) {
    store_device dev;
    constexpr int kAdders = 6;
    constexpr int kEach = 5;
    std::vector<pid_t> children;
    for (int i = 0; i < kAdders; ++i) {
        children.push_back(start_on_machine_clock(kPatientAdder, [i] {
            int failures = 0;
            for (int n = 0; n < kEach; ++n) {
                down_task t = http_task("http://h/" + std::to_string(i) + "/" + std::to_string(n));
                failures += AddDownTask(&t) != 0 ? 1 : 0;
            }
            // The number of failed adds becomes the exit status; at most 5, it fits.
            return failures;
        }));
    }
    // Every child is waited for before the tasks are counted, otherwise adds still under way would
    // be missed.
    for (pid_t pid : children) EXPECT_EQ(exit_status(pid), 0);
    EXPECT_EQ(NumOfDownTasks(), kAdders * kEach);
    down_task* head = nullptr;
    int count = 0;
    ASSERT_EQ(GetDownTaskList(&head, &count), 0);
    EXPECT_EQ(count, kAdders * kEach);
    for (down_task* t = head; t != nullptr; t = t->next) {
        // owner is the first line of a task file and task_start the last but one, so a file cut
        // short or mixed with another would show in one of them.
        EXPECT_STREQ(t->owner, "admin") << t->task_name;
        EXPECT_EQ(t->task_start, 1) << t->task_name;
    }
    // The list is the caller's to free, and head stands for all of it.
    FreeDownTask(head);
    EXPECT_FALSE(dev.exists("/tmp/download.lck"));
}

TEST(StoreLock, AnAddAgainstAHeldLockGivesUpThenAPriorityChangeClearsIt) {
    store_device dev;
    // Nobody will ever release this lock, so waiting for it can only end by giving up.
    dev.put("/tmp/download.lck", "");
    EXPECT_EQ(exit_status(start_on_machine_clock(kQuickGiveUp,
                                                 [] {
                                                     down_task t = http_task("http://h/f");
                                                     // An exit status cannot be negative, so the expected
                                                     // -1 is turned into 1.
                                                     return -AddDownTask(&t);
                                                 })),
              1);
    // The add that gave up must leave the lock in place, as it never held it.
    EXPECT_TRUE(dev.exists("/tmp/download.lck"));
    EXPECT_FALSE(dev.exists(store_device::task_path("http://h/f")));
    // The priority change goes on where the add stops: after its tries it succeeds all the same
    // and leaves no lock behind.
    EXPECT_EQ(exit_status(start_on_machine_clock(kQuickGiveUp, [] { return DOWN_ModTaskPriority("t", 5); })),
              0);
    EXPECT_FALSE(dev.exists("/tmp/download.lck"));
    // No task "t" was there before, so the file holds the priority line and nothing else.
    EXPECT_EQ(dev.file(store_device::task_path("t")), "priority=5\n");
}

}  // namespace
