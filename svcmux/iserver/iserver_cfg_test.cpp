/*
 * Drives the rc_iserver applet on a test device with settings, disks, a clock and a command
 * recorder, then compares the files, the recorded commands and the console text. The fixture
 * begins with a server that is on, valid settings and a disk; each test changes what it needs
 * before calling the applet. Whether the daemon seems alive depends on a process entry that
 * daemon_starts arranges, and that decides between the one-start and two-start command lists.
 */
#include "svcmux/iserver/iserver_cfg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"
#include "svcmux/usb_service/share_testing.h"

using ::testing::AllOf;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Lines = std::vector<std::string>;
using usb::testing::joined;
using usb::testing::plug;
using usb::testing::setting_case;

namespace {

// The exact order when the daemon is found running after its first start.
const Lines kStartOnce = {"/bin/mkdir -p /mnt/shares/U/.itunes/", "/usr/sbin/ifconfig group1 multicast",
                          "/usr/sbin/avahi-daemon -f /etc/avahi/avahi-daemon.conf -D",
                          "/usr/sbin/forked-daapd -c /etc/forked-daapd.conf"};
// The same steps, then the removal of the database and a second start, for a daemon that is not
// found running.
const Lines kStartTwice = {"/bin/mkdir -p /mnt/shares/U/.itunes/",
                           "/usr/sbin/ifconfig group1 multicast",
                           "/usr/sbin/avahi-daemon -f /etc/avahi/avahi-daemon.conf -D",
                           "/usr/sbin/forked-daapd -c /etc/forked-daapd.conf",
                           "/usr/sbin/rm -rf /mnt/shares/U/.itunes/forked-daapd.db",
                           "/usr/sbin/forked-daapd -c /etc/forked-daapd.conf"};
const Lines kStop = {"/usr/bin/killall -9 forked-daapd"};

// Inherits the device as well, so tests call its helpers, such as put and set_cfg, directly.
class Iserver : public ::testing::Test, public platform::testing::device {
  protected:
    Iserver()
        : device{{"iserver_enable", "1"},
                 {"iserver_admin_password", "s3cret pass"},
                 {"product_name", "Living Room"},
                 {"remote_passcode", "4321"}} {
        // Processes as this test makes them, never the machine's.
        sys::set_kernel_root(root.dir());
        // S has no type and must be left out of the library, while U and T have one and belong in
        // it.
        plug(*this, {{'U', "sda1", "EXT4"}, {'S', "sdb1", ""}, {'T', "sdb2", "FAT32"}});
    }
    // The kernel root is set outside this object, so it is put back or later tests would look for
    // processes in this one's directory.
    ~Iserver() override { sys::set_kernel_root(""); }

    static int rc_iserver(const std::vector<const char*>& words) {
        return platform::testing::run_applet(iserver_main, "rc_iserver", words);
    }

    // forked-daapd runs once it has been started.
    void daemon_starts() {
        // Starting the daemon leaves a command line under /proc, which is where the process check
        // finds it. Without this hook the start is recorded but no process appears, as if the
        // daemon had died.
        runner.on_run = [this](const std::string& command) {
            if (command.starts_with("/usr/sbin/forked-daapd "))
                put("/proc/42/cmdline", "/usr/sbin/forked-daapd");
        };
    }

    mode_t mode(const std::string& device_path) const {
        struct stat st {};
        EXPECT_EQ(sys::stat(device_path, &st), 0);
        // The mask drops the file type bits, so the result compares directly with a value such as
        // 0600.
        return st.st_mode & 07777;
    }
};

TEST_F(Iserver, WritesTheLibraryOfEveryTypedPartitionWithThePasswordSettingInAPrivateFile) {
    daemon_starts();

    EXPECT_EQ(rc_iserver({"start"}), 0);

    EXPECT_THAT(file_lines("/etc/forked-daapd.conf"),
                ElementsAreArray(sys::testing::golden_lines(
                    "svcmux/iserver/testdata/forked-daapd.conf",
                    {{"password", "s3cret pass"}, {"name", "Living Room"}, {"nickname", "Living Room"}})));
    EXPECT_EQ(mode("/etc/forked-daapd.conf"), 0600);
    EXPECT_EQ(file("/tmp/itunes/apple.remote"), "dummy\n4321\n");
    EXPECT_THAT(runner.commands, ElementsAreArray(kStartOnce));
    EXPECT_THAT(console.take(), HasSubstr("forked-daapd ok\n"));
    // Two waits of 2 seconds, one before the daemon starts and one before the check, give 4.
    EXPECT_EQ(clock.slept_us / 1000000, 4u);
}

TEST_F(Iserver, MissingProductNameNamesTheLibraryK7320AndLeavesTheNicknameEmpty) {
    set_cfg("product_name", "");
    daemon_starts();

    // The create action writes the files without running anything, hence the empty command list
    // below.
    EXPECT_EQ(rc_iserver({"create"}), 0);

    EXPECT_THAT(file_lines("/etc/forked-daapd.conf"),
                ElementsAreArray(sys::testing::golden_lines(
                    "svcmux/iserver/testdata/forked-daapd.conf",
                    {{"password", "s3cret pass"}, {"name", "K7320"}, {"nickname", ""}})));
    EXPECT_THAT(runner.commands, IsEmpty());
}

TEST_F(Iserver, DaemonThatDiesGetsItsDatabaseRemovedAndOneMoreStart) {
    // daemon_starts is not called, so no process is found and the second start follows. The applet
    // still returns 0.
    EXPECT_EQ(rc_iserver({"start"}), 0);

    EXPECT_THAT(runner.commands, ElementsAreArray(kStartTwice));
    EXPECT_THAT(console.take(), HasSubstr("forked-daapd fail, remove db and start again\n"));
}

TEST_F(Iserver, EmptyPasscodeLeavesThePairingFileAsItWas) {
    set_cfg("remote_passcode", "");
    // An older passcode is put in place to show that an empty setting neither rewrites nor removes
    // the file.
    put("/tmp/itunes/apple.remote", "dummy\n1111\n");
    daemon_starts();

    EXPECT_EQ(rc_iserver({"start"}), 0);

    EXPECT_EQ(file("/tmp/itunes/apple.remote"), "dummy\n1111\n");
}

TEST_F(Iserver, PasscodeOfTwoLinesWritesNoPairingFileButTheServerRuns) {
    set_cfg("remote_passcode", "4321\nextra");
    daemon_starts();

    EXPECT_EQ(rc_iserver({"start"}), 0);

    EXPECT_FALSE(exists("/tmp/itunes/apple.remote"));
    EXPECT_THAT(runner.commands, ElementsAreArray(kStartOnce));
    // The console names the setting but must not show its value, so the second line of the
    // passcode may not appear.
    EXPECT_THAT(console.take(), AllOf(HasSubstr("remote_passcode refused"), Not(HasSubstr("extra"))));
}

struct UnwrittenCase {
    const char* what;
    const char* file;
};

// Both files are needed for a start: if either cannot be written, no command may run, not even the
// one that makes the database directory.
class IserverUnwritten : public Iserver, public ::testing::WithParamInterface<UnwrittenCase> {};

// A folder at the name: the file cannot be put there, as on a full file system.
TEST_P(IserverUnwritten, FileStartsNothing) {
    set_cfg("remote_passcode", "4321");
    ASSERT_EQ(sys::mkdir_p(GetParam().file), 0);

    EXPECT_EQ(rc_iserver({"start"}), 0);

    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_THAT(console.take(), HasSubstr(std::string("cannot write ") + GetParam().file + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Files, IserverUnwritten,
                         ::testing::Values(UnwrittenCase{"configuration", "/etc/forked-daapd.conf"},
                                           UnwrittenCase{"pairing", "/tmp/itunes/apple.remote"}),
                         sys::testing::case_name());

// Takes one bad setting at a time; the other settings keep the valid values of the fixture.
class IserverRefuses : public Iserver, public ::testing::WithParamInterface<setting_case> {};

TEST_P(IserverRefuses, AValueThatWouldLeaveItsQuotesAndStartsNothing) {
    set_cfg(GetParam().key, GetParam().value);

    EXPECT_EQ(rc_iserver({"start"}), 0);

    EXPECT_FALSE(exists("/etc/forked-daapd.conf"));
    EXPECT_THAT(runner.commands, IsEmpty());
    const std::string said = console.take();
    EXPECT_THAT(said, AllOf(HasSubstr(std::string(GetParam().key) + " refused"), HasSubstr("not started")));
    // Holds for the product name cases too, since the fixture's password starts with the same
    // text.
    EXPECT_THAT(said, Not(HasSubstr("s3cret")));
}

// The first value would close the name after Den and add a line uid = "nobody" to the file. A
// backslash at the end would escape the closing quote. Both quoted settings are covered, as each
// goes through the same check.
INSTANTIATE_TEST_SUITE_P(
    Values, IserverRefuses,
    ::testing::Values(setting_case{"name_with_newline", "product_name", "Den\"\n\tuid = \"nobody"},
                      setting_case{"name_with_quote", "product_name", "Den\" port = 1"},
                      setting_case{"name_ending_in_backslash", "product_name", "Den\\"},
                      setting_case{"password_with_quote", "iserver_admin_password", "s3cret\"x"},
                      setting_case{"password_with_newline", "iserver_admin_password", "s3cret\nipv6 = yes"}),
    sys::testing::case_name());

struct StartsNothingCase {
    const char* what;
    const char* enable;
    bool disk;
};

// These cases end before any setting is checked, so neither a command nor a configuration file may
// result.
class IserverStartsNothing : public Iserver, public ::testing::WithParamInterface<StartsNothingCase> {};

TEST_P(IserverStartsNothing, WithoutTheSettingOrADisk) {
    set_cfg("iserver_enable", GetParam().enable);
    // Plugging in an empty list replaces the fixture's disks, leaving none in use.
    if (!GetParam().disk) plug(*this, {});

    EXPECT_EQ(rc_iserver({"start"}), 0);

    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_FALSE(exists("/etc/forked-daapd.conf"));
}

INSTANTIATE_TEST_SUITE_P(Cases, IserverStartsNothing,
                         ::testing::Values(StartsNothingCase{"server_off", "0", true},
                                           StartsNothingCase{"setting_missing", "", true},
                                           StartsNothingCase{"no_disk", "1", false}),
                         sys::testing::case_name());

// The words are the applet's arguments, and the expected commands must match in full and in order.
struct EventCase {
    const char* what;
    std::vector<const char*> words;
    int result;
    Lines commands;
};

class IserverEvent : public Iserver, public ::testing::WithParamInterface<EventCase> {};

TEST_P(IserverEvent, RestartsOnMountsStopsOnUnmountAndIgnoresTheRest) {
    // Set up for every case, so a restart finds its daemon running and the list ends after one
    // start.
    daemon_starts();

    EXPECT_EQ(rc_iserver(GetParam().words), GetParam().result);

    EXPECT_THAT(runner.commands, ElementsAreArray(GetParam().commands));
}

// A mount and a finished unmount both kill the daemon and start it again, so that the library is
// built from the shares present then. An unmount only stops it, although the fixture's disks are
// still plugged in. An event without a name gives -1 and runs nothing.
INSTANTIATE_TEST_SUITE_P(
    Events, IserverEvent,
    ::testing::Values(EventCase{"mount", {"event", "mount"}, 0, joined(kStop, kStartOnce)},
                      EventCase{"umount_done", {"event", "umount_done"}, 0, joined(kStop, kStartOnce)},
                      EventCase{"umount_stops_even_with_a_disk_left", {"event", "umount"}, 0, kStop},
                      EventCase{"reconfig_ignored", {"event", "reconfig"}, 0, {}},
                      EventCase{"unknown_ignored", {"event", "ap_up"}, 0, {}},
                      EventCase{"without_name", {"event"}, -1, {}}),
    sys::testing::case_name());

}  // namespace
