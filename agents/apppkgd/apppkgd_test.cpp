#include "agents/apppkgd/apppkgd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/common/updater_testing.h"
#include "common/sys/testing.h"
#include "platform/factory/factory_testing.h"
#include "platform/testing/device.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kHttps = "https://apps/sw-apps/kwilt/k7320/";
const std::string kFtp = "ftp://ftp.apps/sw-apps/kwilt/k7320/";
constexpr const char* kInstalled = "/tmp/RWFS/kwilt/kwilt-v1.0-x-v1.0.1.0-5.tar.gz";
constexpr const char* kNewer = "kwilt-v1.1-x-v1.0.1.0-6.tar.gz";
constexpr const char* kTestUnpack =
    "/usr/sbin/tar -xzvf /tmp/kwilt/kwilt-v1.1-x-v1.0.1.0-6.tar.gz -C /tmp/kwilt/;/usr/sbin/echo $? "
    ">/tmp/kwilt/tar_result.txt";

// A ready router on firmware V1.0.1.10 with a kept package; the server's list and packages are
// the test's.
class Apppkgd : public ::testing::Test {
  protected:
    Apppkgd() {
        dev.put("/etc/agents.conf", "kwilt_https=apps\nkwilt_ftp=ftp.apps\n");
        dev.put("/etc/version", "V1.0.1.10_1.0.1\n");
        dev.put("/tmp/wan_uptime", "10");
        dev.put("/proc/partitions", "   8        1    1000 sda1\n");
        dev.put("/proc/mounts", "/dev/sda1 /tmp/mnt/shares/U vfat rw 0 0\n");
        dev.set_cfg("config_state", "s");
        factory::testing::set_item("autoupg_productname", "k7320");
        sys::mkdir_p("/tmp/kwilt");
        sys::mkdir_p("/tmp/RWFS/kwilt");
        dev.runner.on_run = [this](const std::string& command) { act_as_the_shell(command); };
    }

    void act_as_the_shell(const std::string& command) {
        if (command.starts_with("/usr/sbin/ls /tmp/RWFS/kwilt/*.tar.gz")) {
            std::string kept = sys::exists(kInstalled) ? std::string(kInstalled) + "\n" : "";
            for (const char* name : {kNewer})
                if (sys::exists(std::string("/tmp/RWFS/kwilt/") + name))
                    kept = std::string("/tmp/RWFS/kwilt/") + name + "\n";
            dev.put("/tmp/kwilt/version.txt", kept);
        }
        if (command == kTestUnpack) dev.put("/tmp/kwilt/tar_result.txt", tar_status);
        if (command == "/usr/sbin/rm -rf /tmp/RWFS/kwilt/*.gz") sys::unlink(kInstalled);
        if (command.starts_with("/usr/sbin/mv /tmp/kwilt/kwilt-v1.1"))
            dev.put(std::string("/tmp/RWFS/kwilt/") + kNewer, "package");
    }

    bool ran(const std::string& command) const {
        for (const std::string& c : dev.runner.commands)
            if (c == command) return true;
        return false;
    }

    platform::testing::device dev;
    updater::testing::fake_servers servers{dev};
    std::string tar_status = "0\n";
};

TEST_F(Apppkgd, NothingNewerListedRunsTheKeptPackageWithoutADownload) {
    dev.put(kInstalled, "package");
    servers.bodies[kHttps + "fileinfo.txt"] = "file=kwilt-v0.9-x-v1.0.1.0-9.tar.gz\n";
    start_check_kwilt();
    EXPECT_EQ(dev.cfg("kwilt_ready_run"), "1");
    EXPECT_FALSE(ran(kTestUnpack));
    EXPECT_TRUE(
        ran("/usr/sbin/tar -xzvf /tmp/RWFS/kwilt/kwilt*.tar.gz -C /tmp/kwilt/;/usr/sbin/ls "
            "/tmp/RWFS/kwilt/*.tar.gz >/tmp/kwilt/version.txt"));
}

TEST_F(Apppkgd, ANewerPackageOverVerifiedHttpsIsKeptAndMarkedReady) {
    dev.put(kInstalled, "package");
    servers.bodies[kHttps + "fileinfo.txt"] = std::string("file=") + kNewer + "\r\n";
    servers.bodies[kHttps + kNewer] = "package";
    start_check_kwilt();
    EXPECT_EQ(dev.cfg("kwilt_pkg_name"), kNewer);
    EXPECT_TRUE(ran(kTestUnpack));
    EXPECT_TRUE(dev.exists(std::string("/tmp/RWFS/kwilt/") + kNewer));
    EXPECT_FALSE(dev.exists(kInstalled));
    EXPECT_EQ(dev.cfg("kwilt_ready_run"), "1");
}

// Mend: FTP and plain HTTP carry no proof of the server, so what they bring is never unpacked.
struct TransportCase {
    const char* what;
    bool debug_marker;  // /tmp/debug_kwilt: plain HTTP
};

class UnverifiedPackages : public Apppkgd, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(UnverifiedPackages, AreRemovedUnpacked) {
    const TransportCase& c = GetParam();
    dev.put(kInstalled, "package");
    std::string https = c.debug_marker ? "http://apps/sw-apps/kwilt/k7320/" : kHttps;
    if (c.debug_marker) dev.put("/tmp/debug_kwilt", "");
    servers.bodies[https + "fileinfo.txt"] = std::string("file=") + kNewer + "\n";
    if (c.debug_marker) servers.bodies[https + kNewer] = "package";
    servers.bodies[kFtp + kNewer] = "package";
    dev.set_cfg("kwilt_pkg_name", kNewer);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(download_kwilt_app(), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ran(kTestUnpack));
    EXPECT_FALSE(dev.exists(std::string("/tmp/kwilt/") + kNewer));
    EXPECT_TRUE(dev.exists(kInstalled));
    EXPECT_THAT(out, HasSubstr("came over FTP or plain HTTP: not unpacked"));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnverifiedPackages,
                         ::testing::Values(TransportCase{"ftp", false}, TransportCase{"plain_http", true}),
                         sys::testing::case_name());

// The stored name goes into the unpack's command line: a name not of the list's form is refused
// before anything is fetched or run.
class StoredNames : public Apppkgd, public ::testing::WithParamInterface<const char*> {};

TEST_P(StoredNames, OfAnotherFormAreRefused) {
    servers.bodies[kHttps + "fileinfo.txt"] = std::string("file=") + kNewer + "\n";
    dev.set_cfg("kwilt_pkg_name", GetParam());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(download_kwilt_app(), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(dev.runner.commands, ::testing::IsEmpty());
    EXPECT_THAT(out, HasSubstr("refused"));
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredNames,
                         ::testing::Values("kwilt-1.tar.gz;reboot", "kwilt/../../etc/passwd",
                                           "x-kwilt-1.tar.gz", "kwilt 1.tar.gz"));

// Kept: only a status beginning with "1" drops the package; a missing status keeps it.
struct TarCase {
    const char* what;
    const char* status;
    bool kept;
};

class TestUnpack : public Apppkgd, public ::testing::WithParamInterface<TarCase> {};

TEST_P(TestUnpack, DecidesWhetherThePackageIsKept) {
    const TarCase& c = GetParam();
    tar_status = c.status;
    dev.put(kInstalled, "package");
    servers.bodies[kHttps + kNewer] = "package";
    dev.set_cfg("kwilt_pkg_name", kNewer);
    dev.set_cfg("kwilt_ready_run", "0");
    EXPECT_EQ(download_kwilt_app(), c.kept ? 1 : 0);
    EXPECT_EQ(dev.exists(std::string("/tmp/RWFS/kwilt/") + kNewer), c.kept);
    EXPECT_EQ(dev.exists(kInstalled), !c.kept);
    EXPECT_EQ(dev.cfg("kwilt_ready_run"), c.kept ? "1" : "0");
}

INSTANTIATE_TEST_SUITE_P(Cases, TestUnpack,
                         ::testing::Values(TarCase{"success", "0\n", true},
                                           TarCase{"busybox_error", "1\n", false},
                                           TarCase{"missing_status", "", true}),
                         sys::testing::case_name());

struct ListCase {
    const char* what;
    std::string list;
    const char* chosen;  // "" = none
};

class ListChoice : public Apppkgd, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListChoice, KeepsTheBestSuitableLine) {
    const ListCase& c = GetParam();
    servers.bodies[kHttps + "fileinfo.txt"] = c.list;
    query_kwilt_list();
    EXPECT_EQ(dev.cfg("kwilt_pkg_name"), c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListChoice,
    ::testing::Values(ListCase{"equal_builds_last_wins",
                               "kwilt-v1.0-x-v1.0.1.0-1.tar.gz\nkwilt-v1.0-x-v1.0.1.0-2.tar.gz\n",
                               "kwilt-v1.0-x-v1.0.1.0-2.tar.gz"},
                      ListCase{"needs_newer_firmware_never_chosen",
                               "kwilt-v1.0-x-v1.0.1.0-1.tar.gz\nkwilt-v9.0-x-v1.0.2.0-1.tar.gz\n",
                               "kwilt-v1.0-x-v1.0.1.0-1.tar.gz"},
                      ListCase{"name_cut_at_a_space", "file=kwilt-v1.0-x-v1.0.1.0-1.tar.gz size=3\n",
                               "kwilt-v1.0-x-v1.0.1.0-1.tar.gz"},
                      ListCase{"name_cut_at_a_shell_word", "kwilt-v1.0-x-v1.0.1.0-1.tar.gz;reboot\n",
                               "kwilt-v1.0-x-v1.0.1.0-1.tar.gz"},
                      ListCase{"no_kwilt_line", "other-v1.0-x-v1.0.1.0-1.tar.gz\n", ""}),
    sys::testing::case_name());

TEST_F(Apppkgd, AListThatIsNoListFallsBackToTheFtpListingWithinTwelveSeconds) {
    servers.bodies[kHttps + "fileinfo.txt"] = "<html>not found</html>";
    servers.bodies[kFtp] = "kwilt-v1.0-x-v1.0.1.0-1.tar.gz\n";
    query_kwilt_list();
    EXPECT_EQ(dev.cfg("kwilt_pkg_name"), "kwilt-v1.0-x-v1.0.1.0-1.tar.gz");
    ASSERT_EQ(dev.runner.started.size(), 2u);
    EXPECT_EQ(dev.runner.started[1].argv[1], "--list-only");
    EXPECT_LE(dev.clock.slept_us / 1000000, 12u);
}

struct ReadinessCase {
    const char* what;
    bool wan;
    const char* partitions;
    const char* mounts;
    const char* config_state;
    bool forced;
    int ready;
};

class Readiness : public ::testing::TestWithParam<ReadinessCase> {};

TEST_P(Readiness, NeedsWanDiskAndSetUpOrTheForceFile) {
    const ReadinessCase& c = GetParam();
    platform::testing::device dev{{"config_state", c.config_state}};
    if (c.wan) dev.put("/tmp/wan_uptime", "1");
    dev.put("/proc/partitions", c.partitions);
    dev.put("/proc/mounts", c.mounts);
    if (c.forced) dev.put("/tmp/kwilt_force_check", "");
    EXPECT_EQ(kwilt_ready_for_check(), c.ready);
}

constexpr const char* kDisk = " 8 1 1000 sda1\n";
constexpr const char* kMounted = "/dev/sda1 /tmp/mnt/shares/U vfat rw 0 0\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Readiness,
    ::testing::Values(ReadinessCase{"all_there", true, kDisk, kMounted, "s", false, 1},
                      ReadinessCase{"wan_down", false, kDisk, kMounted, "s", false, 0},
                      ReadinessCase{"no_disk", true, "", "", "s", false, 0},
                      ReadinessCase{"inserted_unmounted", true, kDisk, "", "s", false, 0},
                      ReadinessCase{"blank_set_up", true, kDisk, kMounted, "b", false, 0},
                      ReadinessCase{"blank_but_forced", true, kDisk, kMounted, "b", true, 1},
                      ReadinessCase{"nothing_but_forced", false, "", "", "b", true, 1}),
    sys::testing::case_name());

struct DelayCase {
    const char* what;
    int attempt;
    unsigned r;
    int delay;
};

class Backoff : public ::testing::TestWithParam<DelayCase> {};

TEST_P(Backoff, GrowsWithTheTry) {
    const DelayCase& c = GetParam();
    EXPECT_EQ(apppkgd::backoff_delay(c.attempt, c.r), c.delay);
}

INSTANTIATE_TEST_SUITE_P(Cases, Backoff,
                         ::testing::Values(DelayCase{"first_low", 1, 0, 0},
                                           DelayCase{"first_high", 1, 59, 29}, DelayCase{"second", 2, 31, 31},
                                           DelayCase{"third", 3, 119, 359}, DelayCase{"fourth", 4, 299, 899},
                                           DelayCase{"fifth", 5, 0, 1800},
                                           DelayCase{"later_high", 40, 3599, 5399}),
                         sys::testing::case_name());

// With nothing suitable installed the tries go on for ever; a package whose firmware field is older
// than the running firmware (integrity 1) is run after the second failed try.
TEST_F(Apppkgd, FailingDownloadsWithAnOlderFirmwareFieldGiveUpAfterTheSecondTry) {
    dev.put(kInstalled, "package");
    servers.bodies[kHttps + "fileinfo.txt"] = std::string("file=") + kNewer + "\n";
    ::testing::internal::CaptureStdout();
    start_check_kwilt();
    std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(dev.cfg("kwilt_ready_run"), "1");
    EXPECT_THAT(console, HasSubstr("integrity_flag= 1\n"));
    EXPECT_THAT(console, HasSubstr("dleay="));
    EXPECT_THAT(console.substr(console.find("dleay=") + 1), Not(HasSubstr("dleay=")));
}

struct WatchCase {
    const char* what;
    std::vector<std::string> processes;
    const char* ready_run;
    bool router_ready;
    std::vector<std::string> commands;
};

class Watchdog : public ::testing::TestWithParam<WatchCase> {};

TEST_P(Watchdog, StartsOrStopsTheApp) {
    const WatchCase& c = GetParam();
    platform::testing::device dev{{"kwilt_ready_run", c.ready_run}, {"config_state", "s"}};
    updater::testing::fake_servers servers{dev};
    for (const std::string& p : c.processes) servers.list_process(p);
    if (c.router_ready) dev.put("/tmp/kwilt_force_check", "");
    apppkgd::watchdog_round();
    EXPECT_EQ(dev.runner.commands, c.commands);
}

const std::vector<std::string> kStart = {"/usr/sbin/rc kwilt stop", "/usr/sbin/rc kwilt start&"};
const std::vector<std::string> kStop = {"/usr/sbin/rc kwilt stop&"};

INSTANTIATE_TEST_SUITE_P(
    Cases, Watchdog,
    ::testing::Values(WatchCase{"media_server_alone_starts_it", {"/usr/sbin/minidlna"}, "1", true, kStart},
                      WatchCase{"not_marked_ready", {"/usr/sbin/minidlna"}, "0", true, {}},
                      WatchCase{
                          "running_beside_it", {"/usr/sbin/minidlna", "/tmp/kwilt/lighttpd"}, "1", true, {}},
                      WatchCase{"media_server_gone_stops_it", {"/tmp/kwilt/lighttpd"}, "1", true, kStop},
                      WatchCase{"readiness_lost_stops_the_index",
                                {"/usr/sbin/minidlna", "/tmp/kwilt/kwilt-index"},
                                "1",
                                false,
                                kStop},
                      WatchCase{"nothing_runs", {}, "1", false, {}}),
    sys::testing::case_name());

}  // namespace
