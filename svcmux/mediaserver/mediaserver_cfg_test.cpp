/*
 * Drives the media server applet through its action words on a test device with simulated
 * partitions, settings, process list and clock. The tests look at three results: the configuration
 * file compared with a golden copy, the recorded commands, and the console text. The base fixture
 * is a device set up so that a start succeeds once a partition is plugged in; each test then
 * changes the one thing it is about.
 */
#include "svcmux/mediaserver/mediaserver_cfg.h"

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
using Lines = std::vector<std::string>;
using usb::testing::joined;
using usb::testing::partition;
using usb::testing::plug;
using usb::testing::setting_case;

namespace {

const Lines kStart = {"/usr/sbin/minidlna -R -f /etc/minidlna.conf&"};
const Lines kKill = {"killall -9 minidlna"};

// The fixture is itself the device, so test bodies call set_cfg, plug and runner directly. The
// parameterised fixtures below derive from it and add a table row.
class Mediaserver : public ::testing::Test, public platform::testing::device {
  protected:
    Mediaserver()
        : device{{"media_server_enable", "1"}, {"lan_if", "group1"}, {"device_name", "Living Room"}} {
        // A process list without minidlna, so a stop ends after its first poll unless a test gives
        // another answer.
        runner.answer("/bin/ps", "  PID USER COMMAND\n    1 root init\n");
    }

    // Goes through the applet rather than start_mediaserver, so the action table and the event
    // argument are covered as well.
    static int rc_mediaserver(const std::vector<const char*>& words) {
        return platform::testing::run_applet(mediaserver_main, "rc_mediaserver", words);
    }

    // Fills in the golden file's placeholders. The interface and the name repeat the constructor's
    // settings and must be changed together with them.
    Lines golden(const std::string& letter, const std::string& tivo = "yes") const {
        return sys::testing::golden_lines(
            "svcmux/mediaserver/testdata/minidlna.conf",
            {{"interface", "group1"}, {"letter", letter}, {"name", "Living Room"}, {"tivo", tivo}});
    }
};

struct DatabaseCase {
    const char* what;
    std::vector<partition> partitions;
    const char* letter;
};

class MediaserverDatabase : public Mediaserver, public ::testing::WithParamInterface<DatabaseCase> {};

TEST_P(MediaserverDatabase, LivesOnTheFirstSharedPartition) {
    plug(*this, GetParam().partitions);

    EXPECT_EQ(rc_mediaserver({"start"}), 0);

    // Compares every line in order, so a moved, added or lost setting fails, not just a wrong
    // database letter.
    EXPECT_THAT(file_lines("/etc/minidlna.conf"), ElementsAreArray(golden(GetParam().letter)));
    EXPECT_THAT(runner.commands, ElementsAreArray(kStart));
}

// A trailing false marks a partition the kernel no longer has. U is then passed over for T in the
// second row, and in the third X does not count, so the database goes to S.
INSTANTIATE_TEST_SUITE_P(
    Partitions, MediaserverDatabase,
    ::testing::Values(
        DatabaseCase{"first_of_two", {{'U', "sda1", "EXT4"}, {'T', "sda2", "FAT32"}}, "U"},
        DatabaseCase{"u_gone_from_the_kernel", {{'U', "sda1", "EXT4", false}, {'T', "sdb1", "FAT32"}}, "T"},
        DatabaseCase{"unlettered_first", {{'X', "sda1", "EXT4"}, {'S', "sdb1", "NTFS"}}, "S"}),
    sys::testing::case_name());

TEST_F(Mediaserver, TivoSettingTurnsTivoSupportOff) {
    set_cfg("tivo_disable", "1");
    plug(*this, {{'U', "sda1", "EXT4"}});

    EXPECT_EQ(rc_mediaserver({"start"}), 0);

    EXPECT_THAT(file_lines("/etc/minidlna.conf"), ElementsAreArray(golden("U", "no")));
}

class MediaserverRefuses : public Mediaserver, public ::testing::WithParamInterface<setting_case> {};

TEST_P(MediaserverRefuses, AValueThatWouldAddALineAndStartsNothing) {
    // Replaces one of the fixture's good values, so the refusal can come from this key alone.
    set_cfg(GetParam().key, GetParam().value);
    plug(*this, {{'U', "sda1", "EXT4"}});

    // A refusal still returns 0; the missing file, the empty command list and the console line are
    // what show it.
    EXPECT_EQ(rc_mediaserver({"start"}), 0);

    EXPECT_FALSE(exists("/etc/minidlna.conf"));
    EXPECT_THAT(runner.commands, IsEmpty());
    // Looks for the key and the opening quote, which names the refused setting without fixing how
    // its control bytes are printed.
    EXPECT_THAT(console.take(), HasSubstr(std::string(GetParam().key) + " \""));
}

// Written unchecked, "TV\nmedia_dir=/etc" would give the file a second media_dir line. The empty
// interface is refused as well, since it names none.
INSTANTIATE_TEST_SUITE_P(
    Values, MediaserverRefuses,
    ::testing::Values(setting_case{"name_with_newline", "device_name", "TV\nmedia_dir=/etc"},
                      setting_case{"name_with_carriage_return", "device_name", "TV\rx"},
                      setting_case{"interface_with_newline", "lan_if", "group1\nmedia_dir=/etc"},
                      setting_case{"interface_missing", "lan_if", ""}),
    sys::testing::case_name());

// A folder at the name: the configuration cannot be put there, as on a full file system.
TEST_F(Mediaserver, StartsNothingWhenItsConfigurationCannotBeWritten) {
    plug(*this, {{'U', "sda1", "EXT4"}});
    ASSERT_EQ(sys::mkdir_p("/etc/minidlna.conf"), 0);

    EXPECT_EQ(rc_mediaserver({"start"}), 0);

    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_THAT(console.take(), HasSubstr("cannot write /etc/minidlna.conf\n"));
}

struct StartsNothingCase {
    const char* what;
    const char* enable;
    std::vector<partition> partitions;
};

class MediaserverStartsNothing : public Mediaserver,
                                 public ::testing::WithParamInterface<StartsNothingCase> {};

TEST_P(MediaserverStartsNothing, WithoutTheSettingOrASharedPartition) {
    // Set for every row, overriding the fixture's "1", so the rows with "1" fail to start for want
    // of a partition and not because of the setting.
    set_cfg("media_server_enable", GetParam().enable);
    plug(*this, GetParam().partitions);

    EXPECT_EQ(rc_mediaserver({"start"}), 0);

    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_FALSE(exists("/etc/minidlna.conf"));
}

// The last row lists two partitions that have both left the kernel: a list with entries must not
// be enough to start.
INSTANTIATE_TEST_SUITE_P(Cases, MediaserverStartsNothing,
                         ::testing::Values(StartsNothingCase{"server_off", "0", {{'U', "sda1", "EXT4"}}},
                                           StartsNothingCase{"no_disk", "1", {}},
                                           StartsNothingCase{
                                               "only_partition_left_the_kernel",
                                               "1",
                                               {{'U', "sda1", "EXT4", false}, {'T', "sdb1", "EXT4", false}}}),
                         sys::testing::case_name());

struct StopCase {
    const char* what;
    const char* ps;
    unsigned long long slept_s;
};

class MediaserverStop : public Mediaserver, public ::testing::WithParamInterface<StopCase> {};

TEST_P(MediaserverStop, WaitsUntilTheProcessListNoLongerShowsIt) {
    // Replaces the fixture's process list, and the same answer is given to each poll, so a listed
    // daemon stays listed until the wait runs out.
    runner.answer("/bin/ps", GetParam().ps);

    EXPECT_EQ(rc_mediaserver({"stop"}), 0);

    // Checks the first command alone, because the number of /bin/ps calls after it differs from
    // row to row.
    EXPECT_EQ(runner.commands.front(), kKill.front());
    // The test clock counts microseconds: 16 sleeps of one second add up to 16000000, which the
    // division turns into 16.
    EXPECT_EQ(clock.slept_us / 1000000, GetParam().slept_s);
}

// One second is the least, as the sleep comes before the first look. An empty list is no proof
// that the daemon is gone, so it costs the full 16 polls like a list that still shows it.
INSTANTIATE_TEST_SUITE_P(
    Lists, MediaserverStop,
    ::testing::Values(StopCase{"gone_at_once", "  PID USER COMMAND\n    1 root init\n", 1},
                      StopCase{"still_listed", "  PID USER COMMAND\n  900 root /usr/sbin/minidlna -R\n", 16},
                      StopCase{"empty_list_tells_nothing", "", 16}),
    sys::testing::case_name());

struct EventCase {
    const char* what;
    std::vector<const char*> words;
    int result;
    Lines commands;
};

// Adds the single poll a stop makes when the process list no longer shows the daemon. The list is
// taken by value, so the shared kKill stays as it is.
Lines with_poll(Lines a) {
    a.push_back("/bin/ps");
    return a;
}

class MediaserverEvent : public Mediaserver, public ::testing::WithParamInterface<EventCase> {};

TEST_P(MediaserverEvent, RestartsOnMountsStopsOnUnmountAndIgnoresReconfig) {
    // With a shared partition present, a start would go through, so the rows without a start
    // command show that the event itself asked for none.
    plug(*this, {{'U', "sda1", "EXT4"}});

    EXPECT_EQ(rc_mediaserver(GetParam().words), GetParam().result);

    EXPECT_THAT(runner.commands, ElementsAreArray(GetParam().commands));
}

// A finished unmount restarts the server like a mount does, while "umount" just stops it. Without
// an event name argc is 2, which gives -1 before any command.
INSTANTIATE_TEST_SUITE_P(
    Events, MediaserverEvent,
    ::testing::Values(EventCase{"mount", {"event", "mount"}, 0, joined(with_poll(kKill), kStart)},
                      EventCase{"umount_done", {"event", "umount_done"}, 0, joined(with_poll(kKill), kStart)},
                      EventCase{"umount", {"event", "umount"}, 0, with_poll(kKill)},
                      EventCase{"reconfig_ignored", {"event", "reconfig"}, 0, {}},
                      EventCase{"unknown_ignored", {"event", "ap_down"}, 0, {}},
                      EventCase{"without_name", {"event"}, -1, {}}),
    sys::testing::case_name());

}  // namespace
