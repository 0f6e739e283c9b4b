/*
 * Drives DownTorrentFile against a scripted fetch tool and checks its answer, the name it hands
 * back and which files remain. fetch_tool_saves hooks the runner, so that starting the tool puts
 * the torrent and the name file on the device; the hook has to be set before the call. One test
 * replaces the hook with a shell script run from a child process, to cover waiting for a real
 * program.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libfetchq/fetchq.h"
#include "libfetchq/fetchq_testing.h"

using fetchq::testing::store_device;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

namespace {

using fetchq::testing::kTorrents;

down_task torrent_task(const std::string& address) {
    down_task t{};
    std::snprintf(t.task_name, sizeof t.task_name, "%s", address.c_str());
    t.proto = 1;
    return t;
}

// The fetch tool as the board's: it saves the torrent under the name it chose and leaves that name
// in the name file.
void fetch_tool_saves(store_device& dev, const std::string& address, const std::string& chosen) {
    // The strings are captured by value because the hook runs after this function has returned.
    // The device is captured by reference and has to outlive the hook.
    dev.runner.on_start = [&dev, address, chosen](const sys::program_start&) {
        if (!chosen.empty() && chosen.find('/') == std::string::npos)
            dev.put(kTorrents + chosen, "d8:announce");
        dev.put(fetchq::name_file(fetchq::hex_name(address)), chosen);
        return 0;
    };
}

struct NameCase {
    const char* what;
    std::string chosen;
    int code;
    std::string name;  // "" for a six-character replacement
    bool kept;         // the saved file is still there under the chosen name
};

// The ".torrent" suffix has 8 characters, so 119 letters make 127, the longest name kept, and 120
// make 128, which is replaced. Refused names are still expected in the name buffer, because the
// library copies the answer out before it checks it.
const NameCase kNames[] = {
    {"torrent", "x.torrent", 0, "x.torrent", true},
    {"upper case suffix", "x.TORRENT", 0, "x.TORRENT", true},
    {"not a torrent is removed", "x.zip", -1, "x.zip", false},
    {"no suffix is removed", "torrent", -1, "torrent", false},
    {"127 characters stay", std::string(119, 'a') + ".torrent", 0, std::string(119, 'a') + ".torrent", true},
    {"128 characters are replaced", std::string(120, 'a') + ".torrent", 0, "", false},
};

class DownTorrentFileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DownTorrentFileNames, KeepOnlyTorrentsUnderShortNames) {
    store_device dev;
    const NameCase& c = GetParam();
    fetch_tool_saves(dev, "http://isp/a", c.chosen);
    down_task t = torrent_task("http://isp/a");
    char name[255] = "";
    EXPECT_EQ(DownTorrentFile(&t, name), c.code);
    if (c.name.empty()) {
        EXPECT_THAT(name, MatchesRegex("[A-Za-z0-9]{6}\\.torrent"));
        EXPECT_EQ(dev.file(kTorrents + name), "d8:announce");
    } else {
        EXPECT_EQ(std::string(name), c.name);
    }
    EXPECT_EQ(dev.exists(kTorrents + c.chosen), c.kept);
    EXPECT_FALSE(dev.exists(fetchq::name_file(fetchq::hex_name("http://isp/a")))) << "name file left";
}

INSTANTIATE_TEST_SUITE_P(Cases, DownTorrentFileNames, ::testing::ValuesIn(kNames), sys::testing::case_name());

// The tool's answer comes from what the server sent: a name that is not one file of the folder
// removes nothing.
TEST(DownTorrentFile, ANameOutsideTheFolderRemovesNothing) {
    // Joined to the torrent folder, the last name leads to the settings file put below. It has no
    // torrent suffix, so without the one-entry check it would reach the unlink meant for unwanted
    // downloads.
    for (const char* chosen : {"..", ".", "", "../conf/settings.json"}) {
        store_device dev;
        dev.put(kTorrents + "keep.torrent", "x");
        dev.put("/mnt/shares/U/quorvel_downloader/conf/settings.json", "{}");
        fetch_tool_saves(dev, "http://isp/a", chosen);
        down_task t = torrent_task("http://isp/a");
        char name[255] = "";
        EXPECT_EQ(DownTorrentFile(&t, name), -1) << chosen;
        EXPECT_TRUE(dev.exists(kTorrents + "keep.torrent")) << chosen;
        EXPECT_TRUE(dev.exists("/mnt/shares/U/quorvel_downloader/conf/settings.json")) << chosen;
    }
}

TEST(DownTorrentFile, RunsTheFetchToolWithTheHexAddressAndWaits) {
    store_device dev;
    fetch_tool_saves(dev, "http://isp/a b", "a.torrent");
    down_task t = torrent_task("http://isp/a b");
    char name[255] = "";
    EXPECT_EQ(DownTorrentFile(&t, name), 0);
    ASSERT_EQ(dev.runner.started.size(), 1u);
    EXPECT_THAT(dev.runner.started[0].argv,
                ElementsAre("/usr/sbin/wget_kx", "-t", fetchq::hex_name("http://isp/a b")));
    // The library reads the name file as soon as the start returns, so the tool must have ended by
    // then; a detached one might not have written it yet.
    EXPECT_FALSE(dev.runner.started[0].detached);
    EXPECT_TRUE(dev.runner.started[0].quiet);
}

TEST(DownTorrentFile, ALongAddressHasItsNameFileInASplitFolder) {
    store_device dev;
    // 11 + 150 = 161 bytes give 322 digits, cut after 243 with 79 left for the file. In the check
    // below, 5 is the length of "/tmp/" and 1 is the slash.
    std::string address = "http://isp/" + std::string(150, 'x');
    std::string file = fetchq::name_file(fetchq::hex_name(address));
    ASSERT_EQ(file.substr(0, 5 + 243 + 1), "/tmp/" + fetchq::hex_name(address).substr(0, 243) + "/");
    fetch_tool_saves(dev, address, "a.torrent");
    down_task t = torrent_task(address);
    char name[255] = "";
    EXPECT_EQ(DownTorrentFile(&t, name), 0);
    EXPECT_STREQ(name, "a.torrent");
    EXPECT_FALSE(dev.exists(file.substr(0, file.rfind('/')))) << "split folder left";
}

TEST(DownTorrentFile, AFailedFetchOrNoNameFileIsAFailure) {
    store_device dev;
    down_task t = torrent_task("http://isp/a");
    char name[255] = "";
    dev.runner.on_start = [](const sys::program_start&) { return 1; };
    EXPECT_EQ(DownTorrentFile(&t, name), -1);
    // With the hook gone nothing writes the name file, which is the second way to fail.
    dev.runner.on_start = nullptr;
    EXPECT_EQ(DownTorrentFile(&t, name), -1);
}

TEST(DownTorrentFile, AnHttpTaskIsNothingToDo) {
    store_device dev;
    down_task t = torrent_task("http://isp/a");
    t.proto = 0;
    char name[255] = "";
    EXPECT_EQ(DownTorrentFile(&t, name), 0);
    EXPECT_THAT(dev.runner.started, IsEmpty());
}

// One process that ran RunTask (which leaves SIGCHLD ignored) still learns how its torrent fetch
// ended: a real fetch tool, a real wait.
TEST(DownTorrentFile, AfterRunTaskInTheSameProcess) {
    store_device dev;
    // The script is a separate program that uses plain paths, so the device's real root has to be
    // written into it.
    std::string root = dev.root.dir();
    dev.set_cfg("kx_down_task_num", "1");
    dev.put("/usr/sbin/wget_kx",
            "#!/bin/sh\n"
            "root='" +
                root +
                "'\n"
                "if [ \"$1\" = -t ]; then printf x.torrent >\"$root/tmp/$2\"; : >\"$root" +
                kTorrents +
                "x.torrent\"; exit 0; fi\n"
                "mkdir -p \"$root/var/run/down\"; printf 'http://isp/f' >\"$root/var/run/down/task.$$\"\n");
    sys::chmod("/usr/sbin/wget_kx", 0755);
    sys::mkdir_p(kTorrents);
    // The child keeps the ignored SIGCHLD, the environment and the swapped runner and clock away
    // from the other tests. While SIGCHLD is ignored, Linux reaps children by itself and an
    // ordinary wait gets no exit status, so the 0 expected from the fetch shows that it still
    // learned the result.
    auto run = sys::testing::run_in_child([] {
        sys::set_runner(nullptr);
        down_task http{};
        std::snprintf(http.task_name, sizeof http.task_name, "%s", "http://isp/f");
        std::snprintf(http.share_name, sizeof http.share_name, "%s", "U");
        ::setenv("SVCMUX_TIME_FACTOR", "100", 1);
        sys::set_clock(nullptr);
        int ran = RunTask(&http, 0);
        down_task t = torrent_task("http://isp/t");
        char name[255] = "";
        int fetched = DownTorrentFile(&t, name);
        std::printf("%d %d %s", ran, fetched, name);
        return 0;
    });
    EXPECT_EQ(run.out, "1 0 x.torrent");
}

}  // namespace
