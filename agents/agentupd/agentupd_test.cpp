/*
 * Runs agentupd's cycle, tick loop and start-up against a simulated router, where shell commands
 * are recorded and downloads are answered from a map of URL to body. The Agentupd fixture sets up
 * a router that accepts a published engine, and its tests change one condition, call run_cycle or
 * tick, and judge by the recorded commands, the console text and the files left behind. The
 * command hook stands in for unzip and the engine start, so a whole installation can play out
 * without real programs. The interval and start-up tests build their own device, because the state
 * found before start_up is what they vary.
 */
#include "agents/agentupd/agentupd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>

#include "agents/common/updater_testing.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The last part is r7 because product() lowers the leading "R" of the fixture's product_name R7,
// and the host comes from the agents.conf line the constructor writes.
const std::string kHttps = "https://updates/sw-apps/router-analytics/r7/";
const std::string kFtp = "ftp://ftp.updates/sw-apps/router-analytics/r7/";
// Stands both in the published fileinfo.txt and in the md5sum answer, so the digest check passes
// unless a test gives another answer.
const std::string kSum = "0123456789abcdef0123456789abcdef";

// A router whose WAN is up and whose engine is not installed yet; the servers publish an engine.
class Agentupd : public ::testing::Test {
  protected:
    // These tests call run_cycle and tick without start_up, so the folders start_up would make
    // have to be made here.
    Agentupd() {
        dev.put("/etc/agents.conf", "analytics_https=updates\nanalytics_ftp=ftp.updates\n");
        sys::mkdir_p("/tmp/VQR");
        sys::mkdir_p("/tmp/RWFS/VQR");
        dev.runner.answer("/usr/sbin/md5sum /tmp/VQR/VQR_binary", kSum + "  /tmp/VQR/VQR_binary\n");
        // unzip of a good package leaves the engine and its companion where it is told; the engine
        // then runs.
        dev.runner.on_run = [this](const std::string& command) {
            std::smatch unzip;
            // The target must stand in single quotes, the form the agent's quoting gives it.
            // Without the quotes nothing would be unpacked and the installation tests would fail.
            if (std::regex_match(command, unzip, std::regex("/usr/sbin/unzip -o \\S+ -d '([^']+)'"))) {
                std::string dir = unzip[1];
                dev.put(dir + "/VQR_sys_monitor", "engine");
                dev.put(dir + "/Quorvel_aws_iot_app", "app");
                // Read when the command runs, not when the hook is set, so a test can set
                // unzip_link after the fixture is built.
                if (!unzip_link.empty()) sys::symlink(unzip_link, dir + "/lib");
            }
            // Listing the process is what lets the watchdog step at the end of run_cycle find the
            // engine running. Without it the same cycle would start the engine a second time.
            if (command == "/usr/sbin/rc VQR start_new_binary")
                servers.list_process("/tmp/RWFS/VQR/VQR_sys_monitor");
        };
    }
    // Puts a matching pair at one base URL: the body "sealed" is 6 bytes long, as size=6 says. The
    // base decides which transport can deliver the pair.
    void publish(const std::string& base) {
        servers.bodies[base + "fileinfo.txt"] = "file=engine_V1.2.0.1.zip\nmd5=" + kSum + "\nsize=6\n";
        servers.bodies[base + "engine_V1.2.0.1.zip"] = "sealed";
    }
    // pkgunseal is the first command that opens the package after the transport and digest checks,
    // so its absence shows that the package got no further.
    bool unsealed() const {
        for (const std::string& c : dev.runner.commands)
            if (c.starts_with("/usr/sbin/pkgunseal ")) return true;
        return false;
    }
    // Counts cycles by their HTTPS request for policy.json. No test of this fixture publishes that
    // file, so a cycle goes on to FTP for it, and counting both addresses would count a cycle
    // twice.
    int policy_fetches() const {
        int n = 0;
        for (const sys::program_start& p : dev.runner.started) n += p.argv.back() == kHttps + "policy.json";
        return n;
    }

    // Lists the flash area as well as the engine folder, so a staging folder left beside VQR would
    // show up as an extra name. Sorted, because directory iteration has no fixed order.
    std::vector<std::string> engine_folder() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(sys::path("/tmp/RWFS")))
            names.push_back(e.path().filename());
        for (const auto& e : std::filesystem::directory_iterator(sys::path("/tmp/RWFS/VQR")))
            names.push_back("VQR/" + e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared before servers, which is built with a reference to it.
    platform::testing::device dev{{"product_name", "R7"}, {"VQR_updaterInternal", "240"}};
    updater::testing::fake_servers servers{dev};
    // Set by hand to match the stored interval of 240 minutes, since start_up, which would read
    // it, is not called.
    agentupd::state s{0, 240};
    std::string unzip_link;  // a link "lib" the package holds, to this target; "": none
};

TEST_F(Agentupd, InstallsANewerEngineFromVerifiedHttps) {
    publish(kHttps);
    agentupd::run_cycle(s);
    // Exactly four also proves that the watchdog step added no second start.
    ASSERT_EQ(dev.runner.commands.size(), 4u);
    EXPECT_EQ(dev.runner.commands[1],
              "/usr/sbin/pkgunseal -f /tmp/VQR/VQR_binary -o /tmp/VQR/VQR_binary_output.zip");
    EXPECT_THAT(dev.runner.commands[2],
                ::testing::MatchesRegex("/usr/sbin/unzip -o /tmp/VQR/VQR_binary_output.zip -d "
                                        "'/tmp/RWFS/VQR.staging-[A-Za-z0-9]+/unpacked'"));
    EXPECT_EQ(dev.runner.commands[3], "/usr/sbin/rc VQR start_new_binary");
    EXPECT_THAT(engine_folder(), ElementsAre("VQR", "VQR/Quorvel_aws_iot_app", "VQR/VQR_sys_monitor"));
    // run_cycle removes its downloads at the end, after a successful installation too.
    EXPECT_FALSE(dev.exists("/tmp/VQR/VQR_binary"));
    EXPECT_FALSE(dev.exists("/tmp/VQR/VQR_fileinfo.txt"));
}

// An engine package whose link leaves its folder goes nowhere: no engine, nothing started.
TEST_F(Agentupd, AnEngineWithALinkOutOfItsFolderIsNotInstalled) {
    publish(kHttps);
    unzip_link = "/etc";
    ::testing::internal::CaptureStdout();
    agentupd::run_cycle(s);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("VQR: the engine's package refused: link lib leaves the folder"));
    EXPECT_THAT(engine_folder(), ElementsAre("VQR"));
    // Neither update_engine nor the watchdog step starts anything, since both first ask whether
    // the engine and its companion exist in the live folder.
    EXPECT_THAT(dev.runner.commands, Not(Contains("/usr/sbin/rc VQR start_new_binary")));
}

// The engine unzips over its folder, as unzip -o does: a file of the old engine's that the package
// does not carry stays, and the engine files are replaced.
TEST_F(Agentupd, ANewerEngineGoesLiveOverTheOldFolder) {
    dev.put("/tmp/RWFS/VQR/VQR_sys_monitor", "old engine");
    dev.put("/tmp/RWFS/VQR/Quorvel_aws_iot_app", "old app");
    dev.put("/tmp/RWFS/VQR/engine.conf", "the owner's");
    dev.runner.answer("/tmp/RWFS/VQR/VQR_sys_monitor -V", "V1.2.0.0\n");
    publish(kHttps);
    agentupd::run_cycle(s);
    EXPECT_THAT(engine_folder(),
                ElementsAre("VQR", "VQR/Quorvel_aws_iot_app", "VQR/VQR_sys_monitor", "VQR/engine.conf"));
    EXPECT_EQ(dev.file("/tmp/RWFS/VQR/VQR_sys_monitor"), "engine");
    EXPECT_EQ(dev.file("/tmp/RWFS/VQR/engine.conf"), "the owner's");
}

// What came over FTP is never run, a digest from verified HTTPS notwithstanding.
TEST_F(Agentupd, AnEngineOverFtpIsNotInstalled) {
    // With fileinfo.txt on HTTPS the cycle passes its first transport check. The package is found
    // only by the FTP fallback, so the second check, made after the binary's download, is the one
    // under test.
    servers.bodies[kHttps + "fileinfo.txt"] = "file=engine_V1.2.0.1.zip\nmd5=" + kSum + "\n";
    servers.bodies[kFtp + "engine_V1.2.0.1.zip"] = "sealed";
    ::testing::internal::CaptureStdout();
    agentupd::run_cycle(s);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(unsealed());
    EXPECT_THAT(out, ::testing::HasSubstr("the engine did not come over verified HTTPS: not installed"));
}

// The two flags are alternatives; with both false the files are published on FTP alone.
struct UntrustedCase {
    const char* what;
    bool debug_marker;
    bool redirected;  // the HTTPS server sends fileinfo.txt on to plain HTTP
};

class UntrustedFileinfo : public Agentupd, public ::testing::WithParamInterface<UntrustedCase> {};

TEST_P(UntrustedFileinfo, InstallsNothing) {
    if (GetParam().debug_marker) {
        dev.put("/tmp/debug_VQR", "");
        // The marker moves the agent's requests to plain HTTP, so the files are published there
        // and can really arrive.
        publish("http://updates/sw-apps/router-analytics/r7/");
    } else if (GetParam().redirected) {
        publish(kHttps);
        // Only fileinfo.txt is sent on; the package stays available over HTTPS. The refusal
        // therefore rests on the route of the file that carries the digest.
        servers.redirects[kHttps + "fileinfo.txt"] = "http://evil.example/fileinfo.txt";
    } else {
        publish(kFtp);
    }
    agentupd::run_cycle(s);
    EXPECT_FALSE(unsealed());
    EXPECT_THAT(dev.runner.commands, Not(Contains(HasSubstr("unzip"))));
}

INSTANTIATE_TEST_SUITE_P(Cases, UntrustedFileinfo,
                         ::testing::Values(UntrustedCase{"ftp", false, false},
                                           UntrustedCase{"plain_http_by_marker", true, false},
                                           UntrustedCase{"https_redirected_to_plain_http", false, true}),
                         sys::testing::case_name());

TEST_F(Agentupd, AWrongDigestIsNeverDecrypted) {
    publish(kHttps);
    // Takes the place of the constructor's answer for the same command. Both files still come over
    // HTTPS, so the digest alone stops the installation.
    dev.runner.answer("/usr/sbin/md5sum /tmp/VQR/VQR_binary", "ffffffffffffffffffffffffffffffff  x\n");
    agentupd::run_cycle(s);
    EXPECT_FALSE(unsealed());
}

// The interval of 240 minutes is 14400 seconds and a tick adds 60. The loop's "<=" includes the
// tick that begins at 14400, which gives the second cycle; with "<" there would be only one.
TEST_F(Agentupd, CyclesAtMultiplesOfTheIntervalAndAfterSigusr1) {
    while (s.run_time <= 14400) agentupd::tick(s);
    EXPECT_EQ(policy_fetches(), 2);  // at 0 and at 14400 s
    // 3600 is not a multiple of 14400, so a cycle here can only come from the signal. The tick
    // sets run_time to 0, runs the cycle and adds 60, hence the 60 below.
    s.run_time = 3600;
    agentupd::reset_run_time(SIGUSR1);
    agentupd::tick(s);
    EXPECT_EQ(policy_fetches(), 3);
    EXPECT_EQ(s.run_time, 60);
}

struct IntervalCase {
    const char* what;
    std::string configured;
    std::string factory;  // the /etc/default line, "" for none
    int minutes;
};

class Interval : public ::testing::TestWithParam<IntervalCase> {};

// Follows the interval from the stored setting through the /etc/default line to the built-in
// fallback. Text such as "abc" reads as 0 and, like zero and negative numbers, moves on to the
// next source.
TEST_P(Interval, FallsBackToTheFactoryDefault) {
    const IntervalCase& c = GetParam();
    platform::testing::device dev{{"VQR_updaterInternal", c.configured}};
    updater::testing::fake_servers servers{dev};
    // start_up refuses to run without the flash area, so it must exist before the interval is
    // read.
    sys::mkdir_p("/tmp/VQR");
    sys::mkdir_p("/tmp/RWFS/VQR");
    dev.put("/etc/default", c.factory);
    agentupd::state s;
    ASSERT_TRUE(agentupd::start_up(s));
    EXPECT_EQ(s.interval_minutes, c.minutes);
}

INSTANTIATE_TEST_SUITE_P(Cases, Interval,
                         ::testing::Values(IntervalCase{"configured", "30", "VQR_updaterInternal=60\n", 30},
                                           IntervalCase{"missing", "", "VQR_updaterInternal=60\n", 60},
                                           IntervalCase{"zero", "0", "VQR_updaterInternal=60\n", 60},
                                           IntervalCase{"negative", "-5", "VQR_updaterInternal=60\n", 60},
                                           IntervalCase{"no_factory_value", "abc", "",
                                                        agentupd::kFallbackIntervalMinutes}),
                         sys::testing::case_name());

// The device has no /tmp/RWFS. The message shows that start_up got past the download folder and
// stopped at the flash area, before making the engine folder.
TEST(AgentupdStart, EndsWithoutTheReadWriteFlashArea) {
    platform::testing::device dev;
    agentupd::state s;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(agentupd::start_up(s));
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("VQR: RWFS not ready!"));
    EXPECT_THAT(dev.runner.commands, ::testing::IsEmpty());
    EXPECT_FALSE(dev.exists("/tmp/RWFS/VQR"));
}

// The folders root fetches into, runs curl from and installs the engine into are root's, whatever
// another user made at their names first; a flash area that is not root's is no flash area.
TEST(AgentupdStart, MakesItsFoldersRootsWhateverStoodThere) {
    platform::testing::device dev;
    sys::mkdir_p("/tmp/RWFS", 0755);
    sys::mkdir_p("/tmp/users/VQR", 0777);
    dev.put("/tmp/users/VQR/curl_for_VQR", "#!/bin/sh\nid >/tmp/users/ran\n");
    // Both names are links into a folder others can write, and one already holds a file under the
    // curl link's name. start_up has to put real folders in place of the links, not follow them.
    sys::symlink("/tmp/users/VQR", "/tmp/VQR");
    sys::symlink("/tmp/users", "/tmp/RWFS/VQR");
    agentupd::state s;
    EXPECT_TRUE(agentupd::start_up(s));
    for (const char* folder : {"/tmp/VQR", "/tmp/RWFS/VQR"}) {
        struct stat st {};
        // lstat looks at the name itself, so a link left in place would fail the directory check
        // even if it pointed to a folder.
        ASSERT_EQ(sys::lstat(folder, &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
        // 0022 covers the write bits of group and others.
        EXPECT_EQ(st.st_mode & 0022, 0u) << folder;
    }
    EXPECT_EQ(sys::read_link("/tmp/VQR/curl_for_VQR"), "/usr/sbin/curl");
    // The other user's script is unchanged, which shows that the curl link was made in a new
    // folder and not written through the old link.
    EXPECT_EQ(dev.file("/tmp/users/VQR/curl_for_VQR"), "#!/bin/sh\nid >/tmp/users/ran\n");
}

TEST(AgentupdStart, AFlashAreaOthersCanWriteIsNotUsed) {
    platform::testing::device dev;
    sys::mkdir_p("/tmp/RWFS", 0777);
    // mkdir's mode is reduced by the umask, which at 022 would leave 0755; the explicit chmod
    // makes the folder writable by others whatever the umask.
    sys::chmod("/tmp/RWFS", 0777);
    agentupd::state s;
    EXPECT_FALSE(agentupd::start_up(s));
    EXPECT_FALSE(dev.exists("/tmp/RWFS/VQR"));
}

}  // namespace
