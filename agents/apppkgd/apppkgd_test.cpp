/*
 * Runs the updater and its watchdog against a simulated router and checks what they leave behind:
 * files, settings, console text and issued commands. The main fixture prepares a ready router, and
 * its command hook gives the shell commands the updater depends on their visible effects, so a
 * later step finds the file it reads. Tests publish bodies by URL, call an entry point and compare
 * the result. The simulated unpack writes one file naming its archive, which shows whose package
 * went live. Readiness, delays and the watchdog do without that fixture, as they need a barer
 * router or none.
 */
#include "agents/apppkgd/apppkgd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "agents/common/updater_testing.h"
#include "common/sys/testing.h"
#include "platform/factory/factory_testing.h"
#include "platform/testing/device.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The host comes from kwilt_https and the product folder from autoupg_productname, both set in the
// fixture's constructor. Bodies are published under whole URLs, so this constant and the FTP one
// must change together with those settings.
const std::string kHttps = "https://apps/sw-apps/kwilt/k7320/";
const std::string kFtp = "ftp://ftp.apps/sw-apps/kwilt/k7320/";
constexpr const char* kInstalled = "/tmp/RWFS/kwilt/kwilt-v1.0-x-v1.0.1.0-5.tar.gz";
constexpr const char* kNewer = "kwilt-v1.1-x-v1.0.1.0-6.tar.gz";
// The test unpack: "/usr/sbin/tar -xzvf '<archive>' -C '<staging>/unpacked'/;/usr/sbin/echo $? >'<status>'".
const std::regex kTestUnpack(R"(/usr/sbin/tar -xzvf '([^']+)' -C '([^']+)'/;/usr/sbin/echo \$\? >'([^']+)')");

// A ready router on firmware V1.0.1.10 with a kept package; the server's list and packages are
// the test's.
class Apppkgd : public ::testing::Test {
  protected:
    // Meets each readiness condition by itself (WAN uptime, a partition, its mount, a set-up that
    // is not blank) instead of using the force file, so start_check_kwilt can get past its wait in
    // the tests that call it.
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

    // Imitates only the effects that later steps or the assertions look at; a command matching
    // none of the branches changes nothing here.
    void act_as_the_shell(const std::string& command) {
        // The newer package replaces the older name instead of being added to it, so version.txt
        // holds one line at most. With nothing kept the file is still written, but empty, as a
        // shell redirection would leave it.
        if (command.starts_with("/usr/sbin/ls /tmp/RWFS/kwilt/*.tar.gz")) {
            std::string kept = sys::exists(kInstalled) ? std::string(kInstalled) + "\n" : "";
            for (const char* name : {kNewer})
                if (sys::exists(std::string("/tmp/RWFS/kwilt/") + name))
                    kept = std::string("/tmp/RWFS/kwilt/") + name + "\n";
            dev.put("/tmp/kwilt/version.txt", kept);
        }
        // Without a firmware package version.txt is left untouched, so it still holds whatever the
        // listing of kept packages wrote.
        if (command.starts_with("/usr/sbin/ls /usr/sbin/kwilt*.tar.gz") && sys::exists(kFirmwarePackage))
            dev.put("/tmp/kwilt/version.txt", std::string(kFirmwarePackage) + "\n");
        std::smatch unpack;
        // The whole command must match, so a change in the updater's quoting or paths means no
        // unpack is simulated. The groups are the archive, the target folder and the status file.
        // The daemon file is written even when the status reports failure, which gives the tests a
        // partial unpack that must not reach the live folder.
        if (std::regex_match(command, unpack, kTestUnpack)) {
            std::string archive = unpack[1];
            unpacked.push_back(archive.substr(archive.rfind('/') + 1));
            dev.put(std::string(unpack[2]) + "/daemon", "from " + unpacked.back());
            if (tar_status) dev.put(unpack[3], tar_status);
        }
        if (command == "/usr/sbin/rm -rf /tmp/RWFS/kwilt/*.gz") sys::unlink(kInstalled);
        // The kept copy holds just the word "package", so tests can check that it is there but not
        // compare its bytes with the download.
        if (command.starts_with("/usr/sbin/mv /tmp/kwilt.staging-") &&
            command.find(kNewer) != std::string::npos)
            dev.put(std::string("/tmp/RWFS/kwilt/") + kNewer, "package");
    }

    // The newer package as the server publishes it.
    void publish_newer(const std::vector<updater::testing::entry>& members = {
                           {"daemon", '0', "", "#!/bin/sh\n"}}) {
        // A tar archive ends with two zero blocks of 512 bytes, hence the 1024 zero bytes. They
        // are added here and not in publish_newer_tar, whose callers may need to place zero blocks
        // themselves.
        publish_newer_tar(updater::testing::tar_bytes(members) + std::string(1024, '\0'));
    }
    void publish_newer_tar(const std::string& tar) {
        // The archive goes through a scratch file because write_gzip writes to a path; it is
        // deleted again once its bytes are published. Only the HTTPS location gets the package, so
        // a test that sees it arrive knows the route it took.
        updater::testing::write_gzip("/tmp/packed.tar.gz", tar);
        servers.bodies[kHttps + kNewer] = dev.file("/tmp/packed.tar.gz");
        sys::unlink("/tmp/packed.tar.gz");
    }

    // Looks for leftovers by prefix, since the rest of a staging folder's name is not fixed. An
    // empty result after a call shows that the updater cleaned up, on success and on refusal
    // alike.
    std::vector<std::string> tmp_staging_folders() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(sys::path("/tmp")))
            if (e.path().filename().string().starts_with("kwilt.staging-"))
                names.push_back(e.path().filename());
        return names;
    }

    platform::testing::device dev;
    // Must stay declared after dev: members are initialised in declaration order, and this one is
    // built from dev.
    updater::testing::fake_servers servers{dev};
    // Read when the unpack command runs, so a test has to set it before calling the updater.
    const char* tar_status = "0\n";     // nullptr: tar leaves no status
    std::vector<std::string> unpacked;  // the archives tar unpacked
    static constexpr const char* kFirmwarePackage = "/usr/sbin/kwilt-v0.9-x-v1.0.0.0-1.tar.gz";
};

// The kept package, else the firmware's, is unpacked through a staging folder, checked like a
// download.
struct StoredCase {
    const char* what;
    bool kept_package;
    const char* unpacked;  // the archive that reached /tmp/kwilt
};

// Takes only the parameter interface because Apppkgd already derives from ::testing::Test;
// TestWithParam would bring in a second Test base.
class StoredPackage : public Apppkgd, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredPackage, IsUnpackedThroughStaging) {
    // Real archives are needed here, since the member list is read before the unpack command is
    // issued. The firmware's package is present in both cases, so the "kept" case also shows that
    // the kept one is preferred.
    if (GetParam().kept_package) updater::testing::write_archive(kInstalled, {{"daemon"}});
    updater::testing::write_archive(kFirmwarePackage, {{"daemon"}});
    unpack_stored_app();
    EXPECT_EQ(dev.file("/tmp/kwilt/daemon"), std::string("from ") + GetParam().unpacked);
    EXPECT_THAT(tmp_staging_folders(), ::testing::IsEmpty());
}

// GoogleTest allows only letters, digits and underscores in these case names, and they must be
// unique within the suite.
INSTANTIATE_TEST_SUITE_P(Cases, StoredPackage,
                         ::testing::Values(StoredCase{"kept", true, "kwilt-v1.0-x-v1.0.1.0-5.tar.gz"},
                                           StoredCase{"firmware_s", false, "kwilt-v0.9-x-v1.0.0.0-1.tar.gz"}),
                         sys::testing::case_name());

TEST_F(Apppkgd, NothingNewerListedRunsTheKeptPackageWithoutADownload) {
    updater::testing::write_archive(kInstalled, {{"daemon"}});
    // The listed v0.9 counts as older than the kept v1.0, although its last number, 9, is above
    // the kept package's 5.
    servers.bodies[kHttps + "fileinfo.txt"] = "file=kwilt-v0.9-x-v1.0.1.0-9.tar.gz\n";
    start_check_kwilt();
    EXPECT_EQ(dev.cfg("kwilt_ready_run"), "1");
    EXPECT_THAT(unpacked, ElementsAre("kwilt-v1.0-x-v1.0.1.0-5.tar.gz"));
}

TEST_F(Apppkgd, ANewerPackageOverVerifiedHttpsIsKeptAndMarkedReady) {
    updater::testing::write_archive(kInstalled, {{"daemon"}});
    // The carriage return is deliberate: the stored name must equal kNewer exactly, so the line
    // ending has to be cut off.
    servers.bodies[kHttps + "fileinfo.txt"] = std::string("file=") + kNewer + "\r\n";
    publish_newer();
    start_check_kwilt();
    EXPECT_EQ(dev.cfg("kwilt_pkg_name"), kNewer);
    // The order shows the sequence: the kept package is unpacked first, then the download replaces
    // it. Each archive appears once, so going live issues no second unpack command of this form.
    EXPECT_THAT(unpacked, ElementsAre("kwilt-v1.0-x-v1.0.1.0-5.tar.gz", kNewer));
    EXPECT_EQ(dev.file("/tmp/kwilt/daemon"), std::string("from ") + kNewer);
    EXPECT_TRUE(dev.exists(std::string("/tmp/RWFS/kwilt/") + kNewer));
    EXPECT_FALSE(dev.exists(kInstalled));
    EXPECT_EQ(dev.cfg("kwilt_ready_run"), "1");
    EXPECT_THAT(tmp_staging_folders(), ::testing::IsEmpty());
}

// Mend: FTP and plain HTTP carry no proof of the server, so what they bring is never unpacked.
struct TransportCase {
    const char* what;
    bool debug_marker;  // /tmp/debug_kwilt: plain HTTP
};

class UnverifiedPackages : public Apppkgd, public ::testing::WithParamInterface<TransportCase> {};

// The transfer itself succeeds in both cases. For "ftp" the HTTPS location has the list but not
// the package, so the fetch falls back; for "plain_http" the marker changes the scheme. The body
// is no gzip file, yet the console names the transport, so that is judged before the archive.
TEST_P(UnverifiedPackages, AreRemovedUnpacked) {
    const TransportCase& c = GetParam();
    dev.put(kInstalled, "package");
    std::string https = c.debug_marker ? "http://apps/sw-apps/kwilt/k7320/" : kHttps;
    if (c.debug_marker) dev.put("/tmp/debug_kwilt", "");
    servers.bodies[https + "fileinfo.txt"] = std::string("file=") + kNewer + "\n";
    if (c.debug_marker) servers.bodies[https + kNewer] = "package";
    servers.bodies[kFtp + kNewer] = "package";
    // Set directly because download_kwilt_app takes its package name from this setting, which
    // query_kwilt_list would otherwise have stored.
    dev.set_cfg("kwilt_pkg_name", kNewer);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(download_kwilt_app(), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(unpacked, ::testing::IsEmpty());
    EXPECT_FALSE(dev.exists(std::string("/tmp/kwilt/") + kNewer));
    EXPECT_THAT(tmp_staging_folders(), ::testing::IsEmpty());
    EXPECT_TRUE(dev.exists(kInstalled));
    EXPECT_THAT(out, HasSubstr("did not come over verified HTTPS: not unpacked"));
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

// Each name breaks the form in its own way: a shell separator after a good ending, path parts,
// text before "kwilt", and a space. The third contains a well-formed name, so the match has to be
// anchored at the start. The parameters are bare strings without a label, so GoogleTest numbers
// the cases.
INSTANTIATE_TEST_SUITE_P(Cases, StoredNames,
                         ::testing::Values("kwilt-1.tar.gz;reboot", "kwilt/../../etc/passwd",
                                           "x-kwilt-1.tar.gz", "kwilt 1.tar.gz"));

// A package is kept only when its member list passes and the test unpack reports success; a
// refused one leaves the app's live folder and the kept package as they were, and no staging.
struct TarCase {
    const char* what;
    // An entry gives the name, the tar type flag, the link target, the content and the mode, with
    // trailing ones optional. The flags used are '0' for a file, '2' for a symbolic link, '6' for
    // a FIFO and 'L' for a GNU long name.
    std::vector<updater::testing::entry> members;
    const char* status;  // nullptr: tar leaves none
    bool kept;
    const char* console;
};

class TestUnpack : public Apppkgd, public ::testing::WithParamInterface<TarCase> {};

// A package has two gates to pass, the member check and then tar's status. The old kept package,
// the "live" daemon and the ready flag "0" are set beforehand so that a refusal can be seen to
// change none of them.
TEST_P(TestUnpack, DecidesWhetherThePackageIsKept) {
    const TarCase& c = GetParam();
    tar_status = c.status;
    dev.put(kInstalled, "package");
    dev.put("/tmp/kwilt/daemon", "live");
    publish_newer(c.members);
    dev.set_cfg("kwilt_pkg_name", kNewer);
    dev.set_cfg("kwilt_ready_run", "0");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(download_kwilt_app(), c.kept ? 1 : 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(dev.exists(std::string("/tmp/RWFS/kwilt/") + kNewer), c.kept);
    EXPECT_EQ(dev.exists(kInstalled), !c.kept);
    EXPECT_EQ(dev.file("/tmp/kwilt/daemon"), c.kept ? std::string("from ") + kNewer : "live");
    EXPECT_EQ(dev.cfg("kwilt_ready_run"), c.kept ? "1" : "0");
    EXPECT_THAT(out, HasSubstr(c.console));
    EXPECT_THAT(tmp_staging_folders(), ::testing::IsEmpty());
}

// One plain file that passes the member check, leaving the outcome to tar's status alone.
const std::vector<updater::testing::entry> kDaemon = {{"daemon", '0', "", "#!/bin/sh\n"}};

// The member cases report status 0, so their refusal can come only from the member check. In
// "dot_as_a_link" the entry "." would turn the unpack folder itself into a link to /etc, and
// daemon would land there. Mode 04755 is 0755 plus the set-user-ID bit. The long name of 300000
// bytes exceeds the 8192 limit. Among the status cases, 1, 2 and a missing file all count as
// failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestUnpack,
    ::testing::Values(
        TarCase{"success", kDaemon, "0\n", true, "tar result=0"},
        TarCase{"busybox_error", kDaemon, "1\n", false, "refused: the test unpack failed"},
        TarCase{"other_error", kDaemon, "2\n", false, "refused: the test unpack failed"},
        TarCase{"missing_status", kDaemon, nullptr, false, "refused: the test unpack failed"},
        TarCase{
            "dot_dot_member", {{"../daemon", '0', "", "x"}}, "0\n", false, "member ../daemon is not inside"},
        TarCase{"absolute_member", {{"/etc/rc.d/daemon"}}, "0\n", false, "is not inside"},
        TarCase{
            "link_out", {{"daemon", '2', "/tmp/RWFS/evil"}}, "0\n", false, "link daemon leaves the folder"},
        TarCase{"setuid_member",
                {{"daemon", '0', "", "#!/bin/sh\n", 04755}},
                "0\n",
                false,
                "member daemon has a set-user-ID"},
        TarCase{"dot_as_a_link",
                {{".", '2', "/etc"}, {"daemon"}},
                "0\n",
                false,
                "member . names the folder itself"},
        TarCase{"huge_long_name",
                {{"././@LongLink", 'L', "", std::string(300000, 'n')}, {"daemon"}},
                "0\n",
                false,
                "larger than 8192 bytes"}),
    sys::testing::case_name());

// What a lone zero block hid from the check before: tar unpacks what follows it.
TEST_F(Apppkgd, MembersAfterALoneZeroBlockAreRefused) {
    dev.put(kInstalled, "package");
    dev.put("/tmp/kwilt/daemon", "live");
    // A good daemon, one zero block, then a FIFO and a link to /etc/passwd, and only then the two
    // closing blocks. A reader that stopped at the first zero block would see just the daemon and
    // pass the package. The message names the FIFO because it comes before the link.
    publish_newer_tar(updater::testing::tar_bytes(kDaemon) + updater::testing::kZeroBlock +
                      updater::testing::tar_bytes({{"fifo", '6'}, {"passwd", '2', "/etc/passwd"}}) +
                      std::string(1024, '\0'));
    dev.set_cfg("kwilt_pkg_name", kNewer);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(download_kwilt_app(), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("refused: member fifo is a device, a pipe or another special file"));
    EXPECT_THAT(unpacked, ::testing::IsEmpty());
    EXPECT_EQ(dev.file("/tmp/kwilt/daemon"), "live");
}

// Going live unpacks over the app's folder: what the package does not carry stays.
TEST_F(Apppkgd, AFileThePackageDoesNotCarryStays) {
    dev.put(kInstalled, "package");
    dev.put("/tmp/kwilt/daemon", "live");
    // Neither the published archive nor the simulated unpack has this file, so it survives only if
    // the new tree is laid over the old one; swapping the whole folder would lose it.
    dev.put("/tmp/kwilt/www/extra.html", "the old tree's");
    publish_newer();
    dev.set_cfg("kwilt_pkg_name", kNewer);
    EXPECT_EQ(download_kwilt_app(), 1);
    EXPECT_EQ(dev.file("/tmp/kwilt/daemon"), std::string("from ") + kNewer);
    EXPECT_EQ(dev.file("/tmp/kwilt/www/extra.html"), "the old tree's");
}

// Another user's /tmp/kwilt, made before the updater came to it: root neither writes through it nor
// unpacks into it.
TEST_F(Apppkgd, AnotherUsersAppFolderIsMadeAfresh) {
    // The fixture already made this folder, and a link cannot be created where a directory stands.
    sys::remove_tree("/tmp/kwilt");
    sys::mkdir_p("/etc/users", 0755);
    sys::symlink("/etc/users", "/tmp/kwilt");
    updater::testing::write_archive(kInstalled, {{"daemon"}});
    unpack_stored_app();
    // An empty result means the path is no longer a link. Together with the empty /etc/users
    // below, this shows that the link was replaced and not followed.
    EXPECT_FALSE(sys::read_link("/tmp/kwilt"));
    EXPECT_EQ(dev.file("/tmp/kwilt/daemon"), "from kwilt-v1.0-x-v1.0.1.0-5.tar.gz");
    EXPECT_THAT(std::filesystem::is_empty(sys::path("/etc/users")), true);
}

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
    // The HTTPS fetch succeeds with a non-empty body, so the fallback must depend on the content
    // and not only on the transfer's result.
    servers.bodies[kHttps + "fileinfo.txt"] = "<html>not found</html>";
    servers.bodies[kFtp] = "kwilt-v1.0-x-v1.0.1.0-1.tar.gz\n";
    query_kwilt_list();
    EXPECT_EQ(dev.cfg("kwilt_pkg_name"), "kwilt-v1.0-x-v1.0.1.0-1.tar.gz");
    // Asserted, not just expected, because the next line indexes the second process, which is the
    // FTP listing after the HTTPS attempt.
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

// Stays off the Apppkgd fixture, whose constructor would already meet the conditions that these
// cases take away.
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

// The first case has everything; the next four each spoil one condition and must give 0. The last
// two show that the force file overrides a blank set-up, and even the lack of WAN and disk.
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

// The draws sit at or near the range ends: 59 mod 30 is 29; 30 + 31 mod 30 is 31; 300 + 119 mod 60
// is 359; 600 + 299 is 899. Try 5 starts at 1800, and try 40 still lies in the same range, 1800 +
// 3599 = 5399.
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
    // Starting one character after the first match hides that match, so finding the text again
    // would mean a second delay. Exactly one is expected: between the first and the second try.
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
    // WAN and disk are left out, so the force file alone decides whether this router counts as
    // ready.
    platform::testing::device dev{{"kwilt_ready_run", c.ready_run}, {"config_state", "s"}};
    updater::testing::fake_servers servers{dev};
    for (const std::string& p : c.processes) servers.list_process(p);
    if (c.router_ready) dev.put("/tmp/kwilt_force_check", "");
    apppkgd::watchdog_round();
    // Compares the whole list, so order matters, and an empty expectation means that no command
    // may be issued.
    EXPECT_EQ(dev.runner.commands, c.commands);
}

// The stop has no "&" and finishes before the start is launched in the background, so the two
// cannot overlap.
const std::vector<std::string> kStart = {"/usr/sbin/rc kwilt stop", "/usr/sbin/rc kwilt start&"};
const std::vector<std::string> kStop = {"/usr/sbin/rc kwilt stop&"};

// Either lighttpd or kwilt-index under /tmp/kwilt counts as the app running. A start needs
// minidlna, the ready mark and no running app; a stop is issued only when something of the app
// runs, so the last case stays silent although the router is not ready.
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
