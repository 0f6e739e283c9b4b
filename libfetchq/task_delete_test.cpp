/*
 * Each test lays out task, status and download files on a store_device, calls the C functions that
 * delete or re-add, and checks which files are left. The helpers build task and status paths with
 * the library's own naming, so long names land where the code looks for them. Re-add tests also
 * set the volatile values that the request is read from. The tests of refused names and links call
 * remove_download_all_cache directly, since deleting a task never touches a finished download.
 */
#include <gtest/gtest.h>

#include <string>

#include "libfetchq/fetchq.h"
#include "libfetchq/fetchq_testing.h"
#include "platform/store/nvram.h"

using fetchq::testing::store_device;

namespace {

using fetchq::testing::kBase;
// This is share U and subdirectory /Downloads from put_task put together; changing one without the
// other would make the checks look in the wrong folder.
const std::string kDownloads = "/tmp/mnt/shares/U/Downloads";

// The owner is set so that the re-add test can see it vanish.
void put_task(const store_device& dev, const std::string& name, int proto) {
    dev.put(store_device::task_path(name),
            "owner=o\nproto=" + std::to_string(proto) + "\nshare_name=U\nsubdirectory=/Downloads\n");
}

std::string status_copy(const std::string& dir, const std::string& name) {
    return fetchq::status_file(dir, fetchq::hex_name(name));
}

TEST(DelDownTask, RemovesTheTorrentTaskAndAllItLeft) {
    store_device dev;
    put_task(dev, "movie.torrent", 1);
    // Status 4 is unfinished, so the ".part" file goes. The resume key is the file name up to its
    // first dot, "movie", which "abc-movie-1.resume" holds and "other.resume" does not.
    dev.put(status_copy(kBase, "movie.torrent"), "task_status=4\nfile_name=movie.mkv\n");
    dev.put(status_copy("/var/tmp", "movie.torrent"), "task_status=4\n");
    dev.put(kBase + "/torrent/movie.torrent", "t");
    dev.put(kBase + "/torrent/movie.torrent.info", "name:\tmovie.mkv\n");
    dev.put(kDownloads + "/movie.mkv.part", "p");
    dev.put(kBase + "/conf/resume/abc-movie-1.resume", "r");
    dev.put(kBase + "/conf/resume/other.resume", "r");
    ASSERT_EQ(DelDownTask("movie.torrent"), 0);
    EXPECT_FALSE(dev.exists(store_device::task_path("movie.torrent")));
    EXPECT_FALSE(dev.exists(status_copy(kBase, "movie.torrent")));
    EXPECT_FALSE(dev.exists(status_copy("/var/tmp", "movie.torrent")));
    EXPECT_FALSE(dev.exists(kBase + "/torrent/movie.torrent"));
    EXPECT_FALSE(dev.exists(kBase + "/torrent/movie.torrent.info"));
    EXPECT_FALSE(dev.exists(kDownloads + "/movie.mkv.part"));
    EXPECT_FALSE(dev.exists(kBase + "/conf/resume/abc-movie-1.resume"));
    EXPECT_TRUE(dev.exists(kBase + "/conf/resume/other.resume"));
    EXPECT_FALSE(dev.exists("/tmp/download.lck"));
    // The task file is gone by now, so a second delete fails at its first read.
    EXPECT_EQ(DelDownTask("movie.torrent"), -1);
}

// The resume folder is read in directory order and the first entry that holds the key goes: another
// task's entry that also holds it stays.
TEST(DelDownTask, RemovesOneResumeEntryOfTheKey) {
    store_device dev;
    put_task(dev, "movie.torrent", 1);
    dev.put(status_copy(kBase, "movie.torrent"), "task_status=4\nfile_name=movie.mkv\n");
    const std::string first = kBase + "/conf/resume/abc-movie-1.resume";
    const std::string second = kBase + "/conf/resume/def-movie-2.resume";
    dev.put(first, "r");
    dev.put(second, "r");
    ASSERT_EQ(DelDownTask("movie.torrent"), 0);
    // Comparing the two flags for inequality passes whichever entry the directory lists first, but
    // fails when both or neither are left.
    EXPECT_NE(dev.exists(first), dev.exists(second)) << "exactly one of the two entries is removed";
}

// With status 2 remove_partial returns at once, so the task goes and "f.iso" stays.
TEST(DelDownTask, KeepsAFinishedDownload) {
    store_device dev;
    put_task(dev, "http://h/f.iso", 0);
    dev.put(status_copy(kBase, "http://h/f.iso"), "task_status=2\n");
    dev.put(kDownloads + "/f.iso", "done");
    ASSERT_EQ(DelDownTask("http://h/f.iso"), 0);
    EXPECT_TRUE(dev.exists(kDownloads + "/f.iso"));
}

TEST(DelDownTask, RemovesTheSplitDirectoriesWhenEmpty) {
    store_device dev;
    // 128 bytes become 256 hex digits, one more than the 255 bytes a file name may have on common
    // Linux file systems, so the status path is split after 243 digits.
    std::string name(128, 'n');
    put_task(dev, name, 0);
    dev.put(status_copy("/var/tmp", name), "task_status=1\n");
    std::string hex = fetchq::hex_name(name);
    ASSERT_EQ(DelDownTask(name.c_str()), 0);
    EXPECT_FALSE(dev.exists(kBase + "/" + hex.substr(0, 243)));
    EXPECT_FALSE(dev.exists("/var/tmp/" + hex.substr(0, 243)));
}

struct HostileCase {
    const char* what;
    int proto;
    const char* task_name;
    const char* file_name;
    // Each row uses 2, so that the name reaches remove_entry bare, without ".part" or ".http"
    // behind it.
    int status;
};

// Names that would name the download folder, its parent or a place elsewhere remove nothing.
const HostileCase kHostile[] = {
    {"torrent named dot dot finished", 1, "x.torrent", "..", 2},
    {"torrent named dot finished", 1, "x.torrent", ".", 2},
    {"torrent without a name", 1, "x.torrent", "", 2},
    {"torrent named into the parent", 1, "x.torrent", "../Keep", 2},
    {"address ending in dot dot", 0, "http://h/a/..", "", 2},
    {"address ending in dot", 0, "http://h/a/.", "", 2},
};

class HostileNames : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileNames, RemoveNothingOfTheShare) {
    store_device dev;
    const HostileCase& c = GetParam();
    // One file lies inside the download folder and one beside it: removing "." would take the
    // first, ".." both, and "../Keep" the second.
    dev.put(kDownloads + "/other.iso", "mine");
    dev.put("/tmp/mnt/shares/U/Keep", "mine");
    down_task t{};
    t.proto = c.proto;
    std::snprintf(t.task_name, sizeof t.task_name, "%s", c.task_name);
    std::snprintf(t.share_name, sizeof t.share_name, "%s", "U");
    std::snprintf(t.subdirectory, sizeof t.subdirectory, "%s", "/Downloads");
    down_task_status st{};
    std::snprintf(st.file_name, sizeof st.file_name, "%s", c.file_name);
    st.task_status = c.status;
    remove_download_all_cache(&st, &t);
    EXPECT_TRUE(dev.exists(kDownloads + "/other.iso"));
    EXPECT_TRUE(dev.exists("/tmp/mnt/shares/U/Keep"));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileNames, ::testing::ValuesIn(kHostile), sys::testing::case_name());

TEST(RemoveDownloads, ALinkGoesAndItsTargetStays) {
    store_device dev;
    dev.put("/tmp/elsewhere/keep/file", "mine");
    sys::mkdir_p(kDownloads);
    // The kernel reads the link's text as it stands, so the target must be the real path that
    // sys::path gives.
    sys::symlink(sys::path("/tmp/elsewhere/keep"), kDownloads + "/movie");
    down_task t{};
    t.proto = 1;
    std::snprintf(t.share_name, sizeof t.share_name, "%s", "U");
    std::snprintf(t.subdirectory, sizeof t.subdirectory, "%s", "/Downloads");
    down_task_status st{};
    std::snprintf(st.file_name, sizeof st.file_name, "%s", "movie");
    st.task_status = 2;
    remove_download_all_cache(&st, &t);
    struct stat link {};
    // lstat looks at the link itself and not at its target, so a failure here means that the link
    // is gone.
    EXPECT_NE(sys::lstat(kDownloads + "/movie", &link), 0);
    EXPECT_TRUE(dev.exists("/tmp/elsewhere/keep/file"));
}

TEST(ReAddDownTask, WritesTheTaskAnewKeepingItsTorrent) {
    store_device dev;
    dev.set_cfg("kx_up_speed", "30");
    dev.set_cfg("kx_down_speed", "40");
    put_task(dev, "movie.torrent", 1);
    dev.put(kBase + "/torrent/movie.torrent", "t");
    nvram_bcm_set("kx_readd_sh_name", "U");
    nvram_bcm_set("kx_readd_sub_dir", "/Films");
    nvram_bcm_set("kx_readd_protocol", "1");
    // The request leaves out account, password and login setting, which then count as empty. The
    // speeds come from the settings, 30 and 40, and not from the request.
    ASSERT_EQ(reAddDownTask("movie.torrent"), 0);
    EXPECT_TRUE(dev.exists(kBase + "/torrent/movie.torrent"));
    down_task t{};
    ASSERT_EQ(GetDownTaskInfo(&t, "movie.torrent"), 0);
    EXPECT_EQ(t.proto, 1);
    EXPECT_EQ(t.priority, 1);
    EXPECT_EQ(t.task_start, 1);
    EXPECT_STREQ(t.subdirectory, "/Films");
    EXPECT_EQ(t.upload_speed, 30);
    EXPECT_EQ(t.down_speed, 40);
    EXPECT_STREQ(t.owner, "");
}

TEST(ReAddDownTask, RefusesAShareClimbingOutBeforeDeleting) {
    store_device dev;
    put_task(dev, "http://h/f", 0);
    nvram_bcm_set("kx_readd_sh_name", "../../etc");
    EXPECT_EQ(reAddDownTask("http://h/f"), -1);
    down_task t{};
    ASSERT_EQ(GetDownTaskInfo(&t, "http://h/f"), 0);
    // The old share is still stored, which shows that the check came before the delete.
    EXPECT_STREQ(t.share_name, "U");
}

TEST(DelAllFinishedTask, DeletesOnlyFinishedTasks) {
    store_device dev;
    // With no task stored there is no list, and that is reported as -1 and not as nothing to do.
    EXPECT_EQ(DelAllFinishedTask(), -1);
    put_task(dev, "http://h/a", 0);
    put_task(dev, "http://h/b", 0);
    dev.put(status_copy(kBase, "http://h/a"), "task_status=2\n");
    ASSERT_EQ(DelAllFinishedTask(), 0);
    EXPECT_EQ(IsDownTaskExist("http://h/a"), 0);
    // Task b has no status file, so it does not count as finished.
    EXPECT_EQ(IsDownTaskExist("http://h/b"), 1);
}

}  // namespace
