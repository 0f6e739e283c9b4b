/*
 * Runs the USB service applet against a simulated router whose /proc files, settings and command
 * runner are test doubles, then checks the stored list, the commands and the console text. The
 * fixture closes the loop: a started mount program adds a row to the fake /proc/mounts and a
 * umount command removes one, so the service reads back the effect of its own commands. A test
 * first lays out the partitions and the blkid answers, then sends a hot-plug or an action through
 * the applet's argument list, and last compares what was saved and run. The closing tests use the
 * bare device, since they need no mount table.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "common/sys/testing.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"
#include "svcmux/usb_service/sd_list.h"
#include "svcmux/usb_service/usb_event.h"
#include "svcmux/usb_service/usb_mount.h"
#include "svcmux/usb_service/usb_testing.h"

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::IsSubsetOf;
using ::testing::Not;
using Lines = std::vector<std::string>;

namespace {

using usb::testing::storage_file;

// The layout of /proc/partitions with its heading and blank line: one row for the whole disk, then
// one for each partition. Both the disk and its partitions are listed, so the service has to tell
// them apart by name.
constexpr const char* kTwoPartitions =
    "major minor  #blocks  name\n\n"
    "   8        0   62914560 sda\n"
    "   8        1     524288 sda1\n"
    "   8        2   10485760 sda2\n";

// A router with the USB service started and a model of the kernel's mount table: mount succeeds for
// the file systems in `mountable`, umount succeeds unless the partition is `busy`.
class Usb : public ::testing::Test, public platform::testing::device {
  protected:
    // Two hooks are needed because the service mounts by starting a program with a word list but
    // unmounts through a shell command string. Both capture this, so they work on the same fake
    // table as the test.
    Usb() {
        put("/proc/mounts", "rootfs / rootfs rw 0 0\n");
        put("/proc/partitions", "major minor  #blocks  name\n\n");
        // kern_mount ignores a disk whose host number has no file here, so with host 0 alone an
        // address such as 0:0:0:0 gets through and 1:0:0:0 does not. The serial in the file comes
        // back in the list with the partition number added: ABC becomes ABC:1 and ABC:2.
        put("/proc/scsi/usb-storage/0", storage_file("ABC"));
        runner.on_start = [this](const sys::program_start& p) { return mount(p.argv); };
        runner.on_run = [this](const std::string& command) { umount(command); };
    }

    // Stands in for /bin/mount. The shortest accepted call has five words (program, -t, type,
    // node, folder), and an -o pair makes it seven, so the type is read from the front and the
    // node and folder from the end. An unlisted type gives 32, the mount program's own code for a
    // failed mount, and leaves the table as it was.
    int mount(const std::vector<std::string>& argv) {
        if (argv.size() < 5 || argv[0] != "/bin/mount") return 1;
        const std::string& fstype = argv[2];
        if (std::find(mountable.begin(), mountable.end(), fstype) == mountable.end()) return 32;
        // The row shows the folder with /tmp in front, so a mount on /mnt/shares/U is listed at
        // /tmp/mnt/shares/U. Rows written by hand in the tests must use the same form.
        put("/proc/mounts", file("/proc/mounts") + argv[argv.size() - 2] + " /tmp" + argv.back() + " " +
                                fstype + " rw,relatime 0 0\n");
        return 0;
    }

    // Stands in for umount. It returns nothing, so in this model a busy partition shows itself
    // only by its row staying in /proc/mounts.
    void umount(const std::string& command) {
        const std::string prefix = "/sbin/umount /dev/";
        if (!command.starts_with(prefix)) return;
        const std::string node = command.substr(prefix.size());
        if (node == busy) return;
        std::string kept;
        // The blank after the node makes the match exact: unmounting sda1 must not drop the row of
        // sda10.
        for (const std::string& line : file_lines("/proc/mounts"))
            if (!line.starts_with("/dev/" + node + " ")) kept += line + "\n";
        put("/proc/mounts", kept);
    }

    // The partition table and the blkid answers must be in place before kmount, because on a
    // started service that one call probes, mounts and saves.
    void plug_two_partitions(const std::string& port = "1") {
        put("/proc/partitions", kTwoPartitions);
        for (const char* node : {"sda1", "sda2"}) {
            runner.answer(std::string("/sbin/blkid /dev/") + node, "TYPE=\"ext4\"\n");
        }
        rc({"kmount", "sda", "Flash", "0:0:0:0", port});
    }

    // The kernel's partition rows go first, as when the device has already been pulled, while
    // /proc/mounts still lists the old mounts for the service to clear.
    void unplug() {
        put("/proc/partitions", "major minor  #blocks  name\n\n");
        rc({"kumount", "sda"});
    }

    // Calls the applet's main function with the words placed after its name, so the first word is
    // the action, and returns its exit value.
    int rc(std::vector<std::string> words) {
        return sys::testing::call_applet(usb_service_main, "rc_usb_service", words);
    }

    // Fetches the list anew on each call, so a test sees what the service saved; changing the
    // returned copy has no effect until it is saved again.
    SD_LIST stored() const { return SDL_get_shares(0); }

    // One character for each entry in list order, so "UT" checks both the letters and the order. X
    // marks an entry that has no drive letter at present.
    std::string letters() const {
        std::string out;
        for (const SD_T& sd : stored()) out += sd.letter;
        return out;
    }

    // A missing key reads as "(absent)", which keeps it apart from a key that is set but empty.
    std::string volatile_key(const char* key) const {
        return store::taken(nvram_get_func(key, "/tmp/nvram.bcm")).value_or("(absent)");
    }

    // The programs started with a word list, each joined by blanks. Mounts show up here, while
    // shell commands such as umount and mkdir are found through matching().
    Lines mounts_run() const {
        Lines out;
        for (const sys::program_start& p : runner.started) {
            std::string line;
            for (const std::string& w : p.argv) line += (line.empty() ? "" : " ") + w;
            out.push_back(line);
        }
        return out;
    }

    // Keeps the order and the repeats, so a test can check a sequence or count the tries.
    Lines matching(const std::string& part) const {
        Lines out;
        for (const std::string& c : runner.commands)
            if (c.find(part) != std::string::npos) out.push_back(c);
        return out;
    }

    // Types outside this list fail to mount, which is what drives the fallback tests; clearing it
    // makes each mount fail.
    std::vector<std::string> mountable{"ext4", "xfs"};
    // A node name without /dev/, such as sda1, whose umount is to fail.
    std::string busy;
};

// Lays the marker by hand instead of running init, so the tests begin with no commands recorded
// from a start-up.
class Started : public Usb {
  protected:
    Started() { put("/tmp/usb_init", ""); }
};

// Letters are handed out from U downwards. The commands of init are cleared before the plug, so
// the LED check sees just those of the plug: port 1 turns 60 on and 61 off, and the replug test
// expects the reverse for port 2.
TEST_F(Usb, InitThenPlugMountsBothPartitionsUnderUAndT) {
    EXPECT_EQ(rc({"init"}), 0);
    EXPECT_TRUE(exists("/tmp/usb_init"));
    runner.commands.clear();
    plug_two_partitions();
    EXPECT_EQ(letters(), "UT");
    const SD_LIST list = stored();
    EXPECT_EQ(list[0].serial_num, "ABC:1");
    EXPECT_EQ(list[1].serial_num, "ABC:2");
    EXPECT_EQ(list[0].device_name, "Flash");
    EXPECT_EQ(list[0].shares[0].share_name, "USB_Storage");
    EXPECT_EQ(list[1].shares[0].share_name, "T_Drive");
    EXPECT_EQ(list[1].volume_name, "T Drive");
    EXPECT_THAT(mounts_run(), ElementsAre("/bin/mount -t ext4 /dev/sda1 /mnt/shares/U",
                                          "/bin/mount -t ext4 /dev/sda2 /mnt/shares/T"));
    EXPECT_THAT((Lines{"/usr/sbin/mknod_sd sda", "/sbin/mkdir -p /mnt/shares/U",
                       "/sbin/ln -sf /mnt/shares/U /tmp/shares/USB_Storage", "chmod 777 /mnt/shares/U",
                       "/sbin/ln -sf /mnt/shares/T /tmp/shares/T_Drive"}),
                IsSubsetOf(runner.commands));
    EXPECT_EQ(rt("usb", "sd_list", 1), "sda1,sda2,");
    EXPECT_EQ(volatile_key("sd_share_dir"), "T");
    EXPECT_EQ(volatile_key("sd_mount_action"), "1");
    EXPECT_EQ(volatile_key("unmount_usb"), "0");
    EXPECT_TRUE(has_cfg("kx_save_path"));
    EXPECT_THAT(runner.syslog_lines,
                Contains(HasSubstr(
                    "25 00[USB device attached] The USB storage device <Flash> (<U Drive>) is attached")));
    EXPECT_THAT(matching("/led_app"), ElementsAre("/usr/sbin/led_app on 60", "/usr/sbin/led_app off 61"));
}

// Samba is told to reconfig where the other services get the mount event. ElementsAre compares
// whole strings in order, so the trailing blank of the last command is part of the expectation.
TEST_F(Started, MountEventReachesSambaAsReconfig) {
    plug_two_partitions();
    EXPECT_THAT(
        matching(" event "),
        ElementsAre("/usr/sbin/svcmux/rc_smb event reconfig", "/usr/sbin/svcmux/rc_ftpd event mount",
                    "/usr/sbin/svcmux/rc_apple event mount",
                    "/usr/sbin/svcmux/rc_smb_http_en_chk event mount",
                    "/usr/sbin/svcmux/rc_mediaserver event mount", "/usr/sbin/svcmux/rc_iserver event mount",
                    "/usr/sbin/svcmux/rc_down_manage event mount "));
    EXPECT_THAT(runner.commands, Contains("/bin/hd-idle -a sda "));
}

// The entries stay in the list after an unplug, with letter X and node xxx, so that a later plug
// can find their shares again by serial number.
TEST_F(Started, UnplugLettersXAndNodesGone) {
    plug_two_partitions();
    runner.commands.clear();
    unplug();
    EXPECT_EQ(letters(), "XX");
    for (const SD_T& sd : stored()) EXPECT_EQ(sd.dev_node, "xxx");
    EXPECT_THAT(matching(" event "), AllOf(Contains("/usr/sbin/svcmux/rc_smb event umount"),
                                           Contains("/usr/sbin/svcmux/rc_smb event umount_done")));
    EXPECT_EQ(matching("rc_ftpd event umount").size(), 2u);  // umount once, umount_done once
    EXPECT_THAT(runner.commands, Contains("/usr/sbin/killall -9 hd-idle"));
    EXPECT_THAT(matching("/led_app"), ElementsAre("/usr/sbin/led_app off 60", "/usr/sbin/led_app off 61"));
    // kern_umount deletes the hot-plug record after the unmount has run, not before.
    EXPECT_FALSE(exists("/tmp/sd/sda"));
    EXPECT_EQ(rt("usb", "sd_list", 1), "");
}

// With U held by OTHER:1, the partition ABC:1 returns as T and the last entry gets S. The default
// share's name follows the letter, from USB_Storage to T_Drive, while the added Films share keeps
// its name.
TEST_F(Started, ReplugOnPort2KeepsSharesAndRenamesTheFirst) {
    plug_two_partitions();
    unplug();
    // Another disk took U meanwhile.
    SD_LIST list = stored();
    SD_T other;
    other.letter = 'U';
    other.serial_num = "OTHER:1";
    other.dev_node = "sdb1";
    list.push_back(other);
    // The other disk was appended at the end, so index 0 is still ABC:1. After the replug the same
    // entry is expected at index 1.
    list[0].shares.push_back(SHARE_T{"films", "Films", 1, 0});
    SDL_save_shares(0, list);
    runner.commands.clear();
    plug_two_partitions("2");
    const SD_LIST after = stored();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1].serial_num, "ABC:1");
    EXPECT_EQ(after[1].letter, 'T');
    EXPECT_EQ(after[1].volume_name, "T Drive");
    ASSERT_EQ(after[1].shares.size(), 2u);
    EXPECT_EQ(after[1].shares[0].share_name, "T_Drive");
    EXPECT_EQ(after[1].shares[1].share_name, "Films");
    EXPECT_EQ(after[2].letter, 'S');
    EXPECT_EQ(rt("usb", "sd_list", 2), "sda1,sda2,");
    EXPECT_THAT(matching("/led_app"), ElementsAre("/usr/sbin/led_app off 60", "/usr/sbin/led_app on 61"));
}

// An unapproved partition still gets an entry, with letter X, but no folder is made and no mount
// is started.
TEST_F(Started, UnapprovedPartitionStaysUnmounted) {
    set_cfg("storage_allow_all", "0");
    plug_two_partitions();
    EXPECT_EQ(letters(), "XX");
    EXPECT_THAT(matching("mkdir -p /mnt/shares"), IsEmpty());
    EXPECT_THAT(runner.started, IsEmpty());
}

// The approval is found by serial number, so the saved ABC:2 matches the second partition of the
// disk with serial ABC. It gets U, the first free letter, because the unapproved partition uses
// none up.
TEST_F(Started, ApprovedPartitionMountsWhenOthersMayNot) {
    set_cfg("storage_allow_all", "0");
    SD_T known;
    known.serial_num = "ABC:2";
    known.approved = true;
    SD_LIST list{known};
    SDL_save_shares(0, list);
    plug_two_partitions();
    EXPECT_EQ(letters(), "XU");
}

// No blkid answer is set, so the type is unknown and the fallback order is tried. The model
// refuses vfat, ufsd and hfsplus and accepts ext4, after which no further mount may follow.
TEST_F(Started, TypelessPartitionFallsBackAndRecordsTheType) {
    put("/proc/partitions", "   8 0 100 sda\n   8 1 99 sda1\n");
    rc({"kmount", "sda", "Flash", "0:0:0:0", "1"});
    EXPECT_THAT(
        mounts_run(),
        ElementsAre(
            "/bin/mount -t vfat -o rw,uid=0,gid=0,umask=000,iocharset=utf8 /dev/sda1 /mnt/shares/U",
            "/bin/mount -t ufsd -o rw,force,uid=0,gid=0,umask=000,iocharset=utf8 /dev/sda1 /mnt/shares/U",
            "/bin/mount -t hfsplus -o rw,force,uid=0,gid=0,umask=000,nls=utf8 /dev/sda1 /mnt/shares/U",
            "/bin/mount -t ext4 /dev/sda1 /mnt/shares/U"));
    EXPECT_EQ(stored()[0].type, "EXT4");
    // The console shows the command lines as the board prints them, the FAT one with its double blank.
    EXPECT_THAT(
        console.take(),
        AllOf(HasSubstr("/bin/mount -t vfat -o rw,uid=0,gid=0,umask=000,iocharset=utf8 /dev/sda1  "
                        "/mnt/shares/U\n"),
              HasSubstr("/bin/mount -t ufsd -o rw,force,uid=0,gid=0,umask=000,iocharset=utf8 /dev/sda1 "
                        "/mnt/shares/U\n"),
              HasSubstr("/bin/mount -t ext4 /dev/sda1 /mnt/shares/U\n")));
}

// After a failed mount the clean-up may use rmdir on the folder, which fails if anything is in it,
// and a plain rm on the link. A recursive delete could destroy files, hence the check that none
// ran.
TEST_F(Started, FailedMountRemovesOnlyAnEmptyFolderAndTheLink) {
    mountable.clear();
    put("/proc/partitions", "   8 0 100 sda\n   8 1 99 sda1\n");
    runner.answer("/sbin/blkid /dev/sda1", "TYPE=\"ext4\"\n");
    rc({"kmount", "sda", "Flash", "0:0:0:0", "1"});
    EXPECT_EQ(letters(), "X");
    EXPECT_THAT(runner.commands,
                AllOf(Contains("/bin/rm -f /tmp/shares/USB_Storage"), Contains("/bin/rmdir /mnt/shares/U")));
    EXPECT_THAT(matching("rm -rf"), IsEmpty());
    EXPECT_THAT(console.take(), HasSubstr("failed to mount sda1 -> /mnt/shares/U"));
}

TEST_F(Started, UmountWithSda10FirstNeverErasesTheFolder) {
    // sda10 listed before sda1 makes sda1 read as unmounted while it is: its folder must survive.
    put("/proc/partitions", "   8 0 100 sda\n   8 1 99 sda1\n   8 10 99 sda10\n");
    // No kmount runs in this test, so the record it would leave is written by hand: product, SCSI
    // address and port, one to a line.
    put("/tmp/sd/sda", "Flash\n0:0:0:0\n1\n");
    SD_T sd;
    sd.letter = 'U';
    sd.dev_node = "sda1";
    SD_LIST list{sd};
    SDL_save_shares(0, list);
    put("/proc/mounts",
        "/dev/sda10 /tmp/mnt/shares/T ext4 rw 0 0\n/dev/sda1 /tmp/mnt/shares/U ext4 rw 0 0\n");
    rc({"umount", "sda1"});
    EXPECT_THAT(matching("rm -rf /mnt"), IsEmpty());
    // rmdir cannot remove a folder that is a live mount point, whereas a recursive delete would go
    // into the mounted partition and erase the user's files.
    EXPECT_THAT(matching("/mnt/shares/U"), ElementsAre("/bin/rmdir /mnt/shares/U"));
}

// The partition is made busy after the plug, so only the unmount fails. After five tries the
// action returns -1, the letter stays with the entry, and no command may touch the folder, which
// is still in use.
TEST_F(Started, BusyPartitionKeepsItsLetterAfterFiveTries) {
    plug_two_partitions();
    busy = "sda1";
    runner.commands.clear();
    EXPECT_EQ(rc({"umount", "sda1"}), -1);
    EXPECT_EQ(matching("/sbin/umount /dev/sda1").size(), 5u);
    EXPECT_EQ(letters(), "UT");
    EXPECT_THAT(matching("/mnt/shares/U"), IsEmpty());
}

// A partition the kernel shows mounted before the plug runs: mounted on a letter's folder by a plug
// that was killed before it saved the list, or mounted elsewhere by someone else.
struct MountedCase {
    const char* what;
    // Added to the table as it stands, so it must end its own line.
    const char* mount_line;
    const char* letters;
    // Tells whether the mounted sda1 got an entry (ABC:1) or was passed over (ABC:2).
    const char* serial_of_first;
    // The mounts the plug itself starts; a partition that was already mounted must not appear.
    Lines mounts_run;
    const char* port_list;  // the mounted partitions the USB LED of port 1 reads
    Lines folders_opened;
};

class PlugOverAMount : public Started, public ::testing::WithParamInterface<MountedCase> {};

// An sda1 found on the folder of U is recorded under U without a second mount, and sda2 gets T. An
// sda1 mounted elsewhere gets no entry, so sda2 takes U and is alone in the port's list.
TEST_P(PlugOverAMount, RecordsWhatIsMountedOnALetterAndMountsTheRest) {
    put("/proc/mounts", file("/proc/mounts") + GetParam().mount_line);
    plug_two_partitions();
    EXPECT_EQ(letters(), GetParam().letters);
    EXPECT_EQ(stored()[0].serial_num, GetParam().serial_of_first);
    EXPECT_EQ(mounts_run(), GetParam().mounts_run);
    EXPECT_EQ(rt("usb", "sd_list", 1), GetParam().port_list);
    EXPECT_EQ(matching("chmod 777"), GetParam().folders_opened);
    EXPECT_THAT(console.take(), HasSubstr("<sda1> was mounted"));
}

// In the first case the folder of U is opened with chmod although this plug did not mount it,
// since the earlier run may have been killed before that step.
INSTANTIATE_TEST_SUITE_P(Cases, PlugOverAMount,
                         ::testing::Values(MountedCase{"killed_after_mounting_on_u",
                                                       "/dev/sda1 /tmp/mnt/shares/U ext4 rw,relatime 0 0\n",
                                                       "UT",
                                                       "ABC:1",
                                                       {"/bin/mount -t ext4 /dev/sda2 /mnt/shares/T"},
                                                       "sda1,sda2,",
                                                       {"chmod 777 /mnt/shares/U",
                                                        "chmod 777 /mnt/shares/T"}},
                                           MountedCase{"mounted_outside_the_share_folders",
                                                       "/dev/sda1 /tmp/mnt/other ext4 rw,relatime 0 0\n",
                                                       "U",
                                                       "ABC:2",
                                                       {"/bin/mount -t ext4 /dev/sda2 /mnt/shares/U"},
                                                       "sda2,",
                                                       {"chmod 777 /mnt/shares/U"}}),
                         sys::testing::case_name());

// Before init, kmount writes the record and returns 0 without mounting. The later init picks the
// disk up from there; with no blkid answer set, it reaches ext4 through the fallback order.
TEST_F(Usb, PlugBeforeInitOnlyRecordsTheDisk) {
    put("/proc/partitions", kTwoPartitions);
    EXPECT_EQ(rc({"kmount", "sda", "Flash", "0:0:0:0", "1"}), 0);
    EXPECT_EQ(file("/tmp/sd/sda"), "Flash\n0:0:0:0\n1\n");
    EXPECT_THAT(runner.started, IsEmpty());
    EXPECT_EQ(rc({"init"}), 0);
    EXPECT_EQ(letters(), "UT");
}

// A disk on another kind of SCSI host is not an error: the result is 0, and kern_mount returns
// before it makes the device nodes or writes a record.
TEST_F(Started, NotUsbStorageIsIgnored) {
    put("/proc/partitions", kTwoPartitions);
    EXPECT_EQ(rc({"kmount", "sda", "Flash", "1:0:0:0", "1"}), 0);
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_THAT(console.take(), HasSubstr("ignore mount this partition, no /proc/scsi/usb-storage/1"));
}

// The host is the whole number before the first colon. Cut to its first digit, 12 would become 1,
// which has no file here, and the disk would be ignored.
TEST_F(Started, HostTenAndAbove) {
    put("/proc/scsi/usb-storage/12", storage_file("TWELVE"));
    put("/proc/partitions", "   8 0 100 sda\n   8 1 99 sda1\n");
    runner.answer("/sbin/blkid /dev/sda1", "TYPE=\"ext4\"\n");
    rc({"kmount", "sda", "Flash", "12:0:0:0", "1"});
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].serial_num, "TWELVE:1");
}

struct RefusedCase {
    const char* what;
    Lines words;
};

// Built on the started service, because without the marker mount and umount return 0 before they
// look at the name.
class Refused : public Started, public ::testing::WithParamInterface<RefusedCase> {};

// The arguments must be checked before any effect: kern_mount refuses before it creates /tmp/sd,
// and disk_action before it stops the services or calls sd_action.
TEST_P(Refused, NothingRun) {
    EXPECT_EQ(rc(GetParam().words), -1);
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_FALSE(exists("/tmp/sd"));
}

// Some words are valid elsewhere: sda1 is a good name for mount, but kmount takes whole disks
// only. In the addresses, 0:0:0 has three numbers instead of four, and 0:0:0:x fails the number
// check of its last part.
INSTANTIATE_TEST_SUITE_P(Cases, Refused,
                         ::testing::ValuesIn(std::vector<RefusedCase>{
                             {"command in the disk", {"kmount", "sda;reboot", "Flash", "0:0:0:0", "1"}},
                             {"partition for a disk", {"kmount", "sda1", "Flash", "0:0:0:0", "1"}},
                             {"three numbers", {"kmount", "sda", "Flash", "0:0:0", "1"}},
                             {"word in the address", {"kmount", "sda", "Flash", "0:0:0:x", "1"}},
                             {"port 3", {"kmount", "sda", "Flash", "0:0:0:0", "3"}},
                             {"unplug of a path", {"kumount", "../sda"}},
                             {"mount of a command", {"mount", "sda1`reboot`"}},
                             {"umount of a command", {"umount", "$(reboot)"}},
                             {"unknown action", {"plug"}},
                             {"no action", {}},
                         }),
                         sys::testing::case_name());

// The record is read by lines, so a line end inside the product text would shift the address and
// the port. With line ends and the control character dropped, the three pieces join into
// Evil9:9:9:92 and the record keeps three lines.
TEST_F(Started, ProductTextLosesLineEndsAndSeparators) {
    rc({"kmount", "sda", "Evil\n9:9:9:9\n2\x01", "0:0:0:0", "1"});
    EXPECT_EQ(file("/tmp/sd/sda"), "Evil9:9:9:92\n0:0:0:0\n1\n");
}

// Without the marker these actions return 0 and do nothing; even umount without a name must not
// stop the services.
TEST_F(Usb, ActionsWaitForInit) {
    EXPECT_EQ(rc({"mount"}), 0);
    EXPECT_EQ(rc({"umount"}), 0);
    EXPECT_EQ(rc({"info"}), 0);
    EXPECT_THAT(runner.commands, IsEmpty());
}

// The stop comes first so that the services let go of their files before the partitions are
// unmounted; disk_action sends it when no name is given.
TEST_F(Started, UmountAllStopsTheServicesFirst) {
    plug_two_partitions();
    runner.commands.clear();
    // This row has a folder that looks like a disk but names no partition. It is reported on the
    // console and must not keep sda1 and sda2 from being unmounted.
    put("/proc/mounts", file("/proc/mounts") + "tmpfs /tmp/mnt/sd rw 0 0\n");
    rc({"umount"});
    EXPECT_EQ(runner.commands.front(), "/usr/sbin/svcmux/rc_usb_service stop");
    EXPECT_EQ(letters(), "XX");
    EXPECT_THAT(console.take(), HasSubstr("not valid partition <sd rw>"));
}

// The table lists a disk without partitions. When mounting sda itself fails, the names sda1 to
// sda16 are tried as well, and each failed name leaves an entry, 1 + 16 = 17.
TEST_F(Started, WholeDiskFailureTriesPartitionNames) {
    mountable.clear();
    put("/proc/partitions", "   8 0 100 sda\n");
    put("/tmp/sd/sda", "Flash\n0:0:0:0\n1\n");
    runner.answer("/sbin/blkid /dev/sda", "TYPE=\"ext4\"\n");
    EXPECT_EQ(rc({"mount", "sda"}), -1);
    EXPECT_EQ(stored().size(), 17u);  // sda and sda1..sda16, each left with 'X'
    EXPECT_EQ(letters(), std::string(17, 'X'));
}

// The stop action does not look at the marker, so it runs here on a device where init never ran.
TEST(StopAction, FiveStopsOnly) {
    platform::testing::device dev;
    sys::testing::call_applet(usb_service_main, "rc_usb_service", {"stop"});
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/usr/sbin/svcmux/rc_ftpd stop", "/usr/sbin/svcmux/rc_smb stop",
                            "/usr/sbin/svcmux/rc_mediaserver stop", "/usr/sbin/svcmux/rc_iserver stop",
                            "/usr/sbin/svcmux/rc_down_manage stop", "/bin/rm -rf /var/tmp/*.status &"));
}

// Of the five shares, films under the name Films must get a working link. A name with a slash, the
// name .. and a folder that climbs out of the drive must not be linked.
TEST(ShareLinks, FolderSharesLinkedHostileNamesNot) {
    platform::testing::device dev;
    dev.put("/proc/partitions", "   8 1 99 sda1\n");
    dev.put("/mnt/shares/U/films/a", "");
    sys::symlink("U/old", "/mnt/shares/Stale");
    SD_T sd;
    sd.letter = 'U';
    sd.dev_node = "sda1";
    sd.shares = {{"", "USB_Storage", 1, 1},
                 {"films", "Films", 1, 1},
                 {"films", "a/b", 1, 1},
                 {"films", "..", 1, 1},
                 {"../..", "Escape", 1, 1}};
    SD_LIST list{sd};
    SDL_save_shares(0, list);
    reconfig_shares();
    struct stat st;
    // lstat looks at the link itself. Its target U/old was never made, so a check that follows
    // links would fail even if the stale link were still there.
    EXPECT_NE(sys::lstat("/mnt/shares/Stale", &st), 0);
    ASSERT_EQ(sys::lstat("/mnt/shares/Films", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Reaching the file through the link shows that it leads to the folder on the drive.
    EXPECT_TRUE(dev.exists("/mnt/shares/Films/a"));
    EXPECT_NE(sys::lstat("/mnt/shares/Escape", &st), 0);
    EXPECT_NE(sys::lstat("/mnt/shares/a", &st), 0);
    EXPECT_TRUE(dev.exists("/mnt/shares/U/films/a"));
}

// The old hd-idle is killed and a single new one gets the whole set of disks. Each disk adds its
// option with a blank on both sides, which gives the double blank between sda and sdb. The name
// x;reboot is left out, as it would reach the shell.
TEST(HdIdle, OneCommandForEveryDisk) {
    platform::testing::device dev;
    dev.put("/tmp/sd/sda", "");
    dev.put("/tmp/sd/sdb", "");
    dev.put("/tmp/sd/x;reboot", "");
    start_hd_idle();
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/usr/sbin/killall -9 hd-idle", "/bin/hd-idle -a sda  -a sdb "));
}

}  // namespace
