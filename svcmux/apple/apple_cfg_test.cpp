/*
 * Drives the rc_apple applet on a test device with chosen disks plugged in, then checks the
 * commands recorded, the files written and the console text. The fixture holds settings under
 * which a plugged HFS+ disk leads to a full start, and the case tables change one circumstance at
 * a time from there. The command lists at the top are shared, so a change to the start or stop
 * sequence is made in one place for all the tests.
 */
#include "svcmux/apple/apple_cfg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"
#include "svcmux/usb_service/share_testing.h"

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Lines = std::vector<std::string>;
using usb::testing::joined;
using usb::testing::partition;
using usb::testing::plug;

namespace {

const Lines kStart = {"/usr/sbin/ifconfig group1 multicast", "/usr/sbin/afpd -F /etc/netatalk/afpd.conf",
                      "/usr/sbin/avahi-daemon -f /etc/avahi/avahi-daemon.conf -D", "/usr/sbin/wol_daemon"};
// Kept apart from kStop because with IPv6 on the kills are the whole stop sequence.
const Lines kKill = {"/usr/bin/killall wol_daemon", "/usr/bin/killall avahi-daemon", "/usr/bin/killall afpd",
                     "/usr/bin/killall cnid_metad"};

// The multicast line comes first, then the four kills. This is the stop sequence for ip6_mode
// "disable", which the fixture sets.
const Lines kStop = joined({"/usr/sbin/ifconfig group1 -multicast"}, kKill);

class Apple : public ::testing::Test, public platform::testing::device {
  protected:
    Apple()
        : device{{"apple_server_enable", "1"},
                 {"ip6_mode", "disable"},
                 {"apple_timemachine_on", "1"},
                 {"apple_ip_addr", "192.168.1.1"}} {
        // Given in capitals on purpose: the first test expects the address in lower case in
        // adisk.service.
        interfaces.set("eth2", {std::nullopt, std::nullopt, "00:1A:2B:3C:4D:5E", true});
    }

    static int rc_apple(const std::vector<const char*>& words) {
        return platform::testing::run_applet(apple_main, "rc_apple", words);
    }

    void expect_keys_reset() const {
        EXPECT_EQ(cfg("apple_timemachine_on"), "0");
        EXPECT_EQ(cfg("apple_ip_addr"), "0.0.0.0");
    }
};

TEST_F(Apple, TwoHfsDisksGiveTwoVolumesAndOneSysRecordBeforeTheirDiskRecords) {
    // The FAT32 partition sits between the two HFS+ ones, so the disk records must be numbered by
    // position among the HFS+ letters: U is dk0 and T is dk1.
    plug(*this, {{'U', "sda1", "HFSPLUS"}, {'S', "sdb1", "FAT32"}, {'T', "sdb2", "HFSPLUS"}});

    EXPECT_EQ(rc_apple({"start"}), 0);

    EXPECT_THAT(file_lines("/etc/avahi/services/adisk.service"),
                ElementsAreArray(sys::testing::golden_lines("svcmux/apple/testdata/adisk.service",
                                                            {{"mac", "00:1a:2b:3c:4d:5e"}})));
    EXPECT_THAT(file_lines("/etc/netatalk/AppleVolumes.default"),
                ElementsAreArray(sys::testing::golden_lines("svcmux/apple/testdata/AppleVolumes.default")));
    EXPECT_THAT(runner.commands, ElementsAreArray(kStart));
    expect_keys_reset();
}

struct StartCase {
    const char* what;
    const char* enable;
    std::vector<partition> partitions;
};

// Each case fails one of the conditions for Time Machine. The keys must be reset all the same,
// because that happens before the conditions are looked at.
class AppleStartsNothing : public Apple, public ::testing::WithParamInterface<StartCase> {};

TEST_P(AppleStartsNothing, YetResetsTheTimeMachineKeys) {
    // Replaces the "1" from the fixture; an empty value must count as off, like "0".
    set_cfg("apple_server_enable", GetParam().enable);
    plug(*this, GetParam().partitions);

    // The applet's result is 0 even when nothing starts, so only the commands and files can show
    // the difference.
    EXPECT_EQ(rc_apple({"start"}), 0);

    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_FALSE(exists("/etc/avahi/services/adisk.service"));
    EXPECT_FALSE(exists("/etc/netatalk/AppleVolumes.default"));
    expect_keys_reset();
}

// In hfs_partition_not_lettered the HFS+ partition exists under X, which stands for no letter,
// beside an EXT4 one at U: a disk is there, yet no volume can be offered.
INSTANTIATE_TEST_SUITE_P(Cases, AppleStartsNothing,
                         ::testing::Values(StartCase{"fat_disk_alone", "1", {{'U', "sda1", "FAT32"}}},
                                           StartCase{"afp_off", "0", {{'U', "sda1", "HFSPLUS"}}},
                                           StartCase{"afp_setting_missing", "", {{'U', "sda1", "HFSPLUS"}}},
                                           StartCase{"hfs_partition_not_lettered",
                                                     "1",
                                                     {{'U', "sda1", "EXT4"}, {'X', "sdb1", "HFSPLUS"}}},
                                           StartCase{"no_disk", "1", {}}),
                         sys::testing::case_name());

class AppleUnwritten : public Apple, public ::testing::WithParamInterface<const char*> {};

// A folder at the name: the file cannot be put there, as on a full file system.
TEST_P(AppleUnwritten, FileStartsNoDaemon) {
    plug(*this, {{'U', "sda1", "HFSPLUS"}});
    // Made after the disk is plugged and before the start, so the conditions hold and the write is
    // the step that fails.
    ASSERT_EQ(sys::mkdir_p(GetParam()), 0);

    EXPECT_EQ(rc_apple({"start"}), 0);

    // Holds for both files: with AppleVolumes.default blocked, adisk.service has already been
    // written, and still no daemon may run.
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_THAT(console.take(), HasSubstr(std::string("cannot write ") + GetParam() + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Files, AppleUnwritten,
                         ::testing::Values("/etc/avahi/services/adisk.service",
                                           "/etc/netatalk/AppleVolumes.default"));

struct StopCase {
    const char* what;
    const char* ip6_mode;
    Lines commands;
    // True when the console must explain why multicast was left on.
    bool ipv6_line;
};

class AppleStop : public Apple, public ::testing::WithParamInterface<StopCase> {};

TEST_P(AppleStop, LeavesMulticastOnWhileIpv6NeedsIt) {
    set_cfg("ip6_mode", GetParam().ip6_mode);

    EXPECT_EQ(rc_apple({"stop"}), 0);

    EXPECT_THAT(runner.commands, ElementsAreArray(GetParam().commands));
    const auto line = HasSubstr("not delete multicast since ipv6 enabled\n");
    if (GetParam().ipv6_line)
        EXPECT_THAT(console.take(), line);
    else
        EXPECT_THAT(console.take(), Not(line));
}

// A missing mode is treated like "auto": multicast stays on and only the kills run.
INSTANTIATE_TEST_SUITE_P(Modes, AppleStop,
                         ::testing::Values(StopCase{"ipv6_disabled", "disable", kStop, false},
                                           StopCase{"ipv6_auto", "auto", kKill, true},
                                           StopCase{"mode_missing", "", kKill, true}),
                         sys::testing::case_name());

struct EventCase {
    const char* what;
    std::vector<const char*> words;
    bool disk_left;  // another disk is still inserted and mounted
    // The result of the applet's handler: -1 for an event that was not acted on.
    int result;
    Lines commands;
    bool invalid_line;
};

class AppleEvent : public Apple, public ::testing::WithParamInterface<EventCase> {};

TEST_P(AppleEvent, FollowsTheDisks) {
    const EventCase& c = GetParam();
    // With no disk left, umount takes the stop branch; with the HFS+ disk at U, a start has a
    // volume to offer.
    plug(*this, c.disk_left ? std::vector<partition>{{'U', "sda1", "HFSPLUS"}} : std::vector<partition>{});

    EXPECT_EQ(rc_apple(c.words), c.result);

    EXPECT_THAT(runner.commands, ElementsAreArray(c.commands));
    const auto line = HasSubstr("invalid events for apple\n");
    if (c.invalid_line)
        EXPECT_THAT(console.take(), line);
    else
        EXPECT_THAT(console.take(), Not(line));
}

// An umount with a disk left is not acted on and ends in the same message and -1 as an unknown
// event. An event without a name also gives -1, but returns before the message. Reconfig expects
// the full stop sequence followed by the full start sequence.
INSTANTIATE_TEST_SUITE_P(
    Events, AppleEvent,
    ::testing::Values(EventCase{"mount_starts", {"event", "mount"}, true, 0, kStart, false},
                      EventCase{"umount_done_starts", {"event", "umount_done"}, true, 0, kStart, false},
                      EventCase{
                          "reconfig_restarts", {"event", "reconfig"}, true, 0, joined(kStop, kStart), false},
                      EventCase{"last_umount_stops", {"event", "umount"}, false, 0, kStop, false},
                      EventCase{"umount_with_a_disk_left", {"event", "umount"}, true, -1, {}, true},
                      EventCase{"unknown_event", {"event", "ap_up"}, true, -1, {}, true},
                      EventCase{"event_without_name", {"event"}, true, -1, {}, false}),
    sys::testing::case_name());

// The create action drops the result of create_apple_cfg and returns 0, so the files themselves
// are checked. The disk would be enough for a start, which makes the empty command list
// meaningful.
TEST_F(Apple, CreateWritesTheFilesAndStartsNothing) {
    plug(*this, {{'U', "sda1", "HFSPLUS"}});

    EXPECT_EQ(rc_apple({"create"}), 0);

    EXPECT_THAT(
        file_lines("/etc/netatalk/AppleVolumes.default"),
        ElementsAreArray(
            {"/mnt/shares/U Timemachine_U allow:admin,nobody,root cnidscheme:cdb options:usedots,tm"}));
    EXPECT_TRUE(exists("/etc/avahi/services/adisk.service"));
    EXPECT_THAT(runner.commands, IsEmpty());
}

}  // namespace
