/*
 * Runs the partition probe, the letter choice, the default shares and the per-port lists against a
 * simulated device. A test first puts kernel tables, hot-plug files, stored values or canned
 * command answers in place, then calls the function and compares the record, the stored text or
 * the commands that ran. Preparation has to come first because the probe reads its sources during
 * the call. The parameterized suites hold the edge cases as table rows. Mounting depends on
 * several of the strings expected here: the first letter of a type selects the file system, and
 * the serial finds a partition's earlier record.
 */
#include "svcmux/usb_service/sd_probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/usb_service/usb_testing.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using usb::testing::storage_file;

// One disk with two partitions and one disk without any. The third column becomes the capacity of
// a record, so sda2 yields "10485760".
constexpr const char* kPartitions =
    "major minor  #blocks  name\n\n"
    "   8        0   62914560 sda\n"
    "   8        1     524288 sda1\n"
    "   8        2   10485760 sda2\n"
    "   8       16    7812500 sdb\n";

// The hot-plug file gives the product name, the SCSI address and the USB port on three lines. The
// address begins with the host number, 0 here, and that number picks /proc/scsi/usb-storage/0 as
// the source of the serial.
struct Disk : platform::testing::device {
    Disk() {
        put("/proc/partitions", kPartitions);
        put("/tmp/sd/sda", "Acme Flash\n0:0:0:0\n1\n");
        put("/proc/scsi/usb-storage/0", storage_file("ABC"));
    }
};

struct NameCase {
    const char* what;
    const char* name;
    bool valid;
};

class SdName : public ::testing::TestWithParam<NameCase> {};

// Accepted names end up in command lines, so the whole name has to fit the pattern: a valid start
// as in "sda;reboot" or "sda1a" is not enough. The last row fits the pattern and is still refused,
// which pins a limit on the length as well.
TEST_P(SdName, OnlyKernelDiskNames) {
    EXPECT_EQ(check_sd_name(GetParam().name), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, SdName,
                         ::testing::ValuesIn(std::vector<NameCase>{
                             {"disk", "sda", true},
                             {"partition", "sdb12", true},
                             {"two letter disk", "sdab3", true},
                             {"command", "sda;reboot", false},
                             {"bare sd", "sd", false},
                             {"no letter", "sd1", false},
                             {"letter after digit", "sda1a", false},
                             {"upper case", "SDA1", false},
                             {"other prefix", "hda1", false},
                             {"path", "sda/../x", false},
                             {"blank", "sda 1", false},
                             {"too long", "sdaaaaaaaaaaaaaa1", false},
                         }),
                         sys::testing::case_name());

// storage_host is the file name under /proc/scsi/usb-storage. It is kept apart from the hotplug
// text so that a row can make the two disagree.
struct SerialCase {
    const char* what;
    const char* name;
    const char* hotplug;
    const char* storage_host;
    const char* serial;
};

class Serial : public ::testing::TestWithParam<SerialCase> {};

// A serial is the disk's own serial, a colon and the partition number: sda2 on a disk with serial
// ABC gives "ABC:2", the whole disk "ABC:". The port is left out, so a disk moved from port 1 to
// port 2 is still found under its old record. Host numbers must match as a whole: address 1:0:0:0
// with only file 12 present leaves the serial empty.
TEST_P(Serial, IdentityAcrossPlugIns) {
    platform::testing::device dev;
    dev.put("/proc/partitions", kPartitions);
    dev.put("/tmp/sd/sda", GetParam().hotplug);
    dev.put(std::string("/proc/scsi/usb-storage/") + GetParam().storage_host, storage_file("ABC"));
    const std::optional<SD_T> sd = get_sd_info(GetParam().name);
    ASSERT_TRUE(sd);
    EXPECT_EQ(sd->serial_num, GetParam().serial);
}

INSTANTIATE_TEST_SUITE_P(Cases, Serial,
                         ::testing::ValuesIn(std::vector<SerialCase>{
                             {"partition 2", "sda2", "F\n0:0:0:0\n1\n", "0", "ABC:2"},
                             {"whole disk", "sda", "F\n0:0:0:0\n1\n", "0", "ABC:"},
                             {"other port same identity", "sda2", "F\n0:0:0:0\n2\n", "0", "ABC:2"},
                             {"host from 10 on", "sda1", "F\n12:0:0:0\n1\n", "12", "ABC:1"},
                             {"host 1 is not host 12", "sda1", "F\n1:0:0:0\n1\n", "12", ""},
                         }),
                         sys::testing::case_name());

TEST(Probe, NoHotplugFileNoRecord) {
    platform::testing::device dev;
    EXPECT_FALSE(get_sd_info("sdc1"));
}

// The type is stored in upper case, and a label containing a blank is kept whole.
TEST(Probe, ExtPartition) {
    Disk dev;
    dev.runner.answer("/sbin/blkid /dev/sda2", "/dev/sda2: LABEL=\"My Data\" UUID=\"1-2\" TYPE=\"ext4\"\n");
    dev.runner.answer("/usr/sbin/blkid /dev/sda2",
                      "/dev/sda2: LABEL=\"My Data\" UUID=\"1-2\" TYPE=\"ext4\"\n");
    const std::optional<SD_T> sd = get_sd_info("sda2");
    ASSERT_TRUE(sd);
    EXPECT_EQ(sd->device_name, "Acme Flash");
    EXPECT_EQ(sd->dev_node, "sda2");
    EXPECT_EQ(sd->type, "EXT4");
    EXPECT_EQ(sd->capacity, "10485760");
    EXPECT_EQ(sd->volume_name, "My Data");
    // ElementsAre fixes both the order and the number of commands, so running a label tool such as
    // mlabel for an ext partition would fail here.
    EXPECT_THAT(dev.runner.commands, ElementsAre("/sbin/blkid /dev/sda2", "/usr/sbin/blkid /dev/sda2"));
}

// The line of sda10 comes first on purpose: a lookup that matched only the beginning of the name
// would return 99 instead of 42.
TEST(Probe, CapacityFromThePartitionsOwnLine) {
    platform::testing::device dev;
    dev.put("/proc/partitions", "   8       10   99 sda10\n   8        1   42 sda1\n");
    dev.put("/tmp/sd/sda", "F\n0:0:0:0\n1\n");
    EXPECT_EQ(get_sd_info("sda1")->capacity, "42");
}

struct TypeCase {
    const char* what;
    const char* blkid;
    const char* type;
};

class BlkidType : public ::testing::TestWithParam<TypeCase> {};

// The whole blkid line is searched, not just its TYPE field, and ntfs is looked for before ext4;
// hence a label "ntfs" on an ext4 partition gives "NTFS". An unknown or missing type gives an
// empty string, which makes the mount code try its file systems in turn.
TEST_P(BlkidType, FirstWordInOrder) {
    Disk dev;
    dev.runner.answer("/sbin/blkid /dev/sda1", GetParam().blkid);
    EXPECT_EQ(get_sd_info("sda1")->type, GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlkidType,
                         ::testing::ValuesIn(std::vector<TypeCase>{
                             {"vfat", "/dev/sda1: UUID=\"AB\" TYPE=\"vfat\"\n", "FAT32"},
                             {"ntfs anywhere", "/dev/sda1: LABEL=\"ntfs\" TYPE=\"ext4\"\n", "NTFS"},
                             {"ext3", "/dev/sda1: TYPE=\"ext3\"\n", "EXT3"},
                             {"xfs", "/dev/sda1: TYPE=\"xfs\"\n", "XFS"},
                             {"hfsplus", "/dev/sda1: TYPE=\"hfsplus\"\n", "HFSPLUS"},
                             {"unknown", "/dev/sda1: TYPE=\"btrfs\"\n", ""},
                             {"nothing", "", ""},
                         }),
                         sys::testing::case_name());

// The mlabel command names only drive c:, so the partition reaches it solely through
// /etc/mtools.conf. That file must therefore name the partition being probed.
TEST(Probe, FatLabelAsksMlabelForThePartition) {
    Disk dev;
    dev.runner.answer("/sbin/blkid /dev/sda1", "/dev/sda1: TYPE=\"vfat\"\n");
    dev.runner.answer("/usr/sbin/mlabel -s c:", " Volume label is STICK\n");
    ASSERT_TRUE(get_sd_info("sda1"));
    EXPECT_EQ(dev.file("/etc/mtools.conf"), "drive c: file=\"/dev/sda1\"\nmtools_skip_check=1\n");
}

struct MlabelCase {
    const char* what;
    const char* says;
    const char* label;
};

class FatLabel : public ::testing::TestWithParam<MlabelCase> {};

// The leading " Volume label is " and the trailing padding are removed, while blanks inside a
// label stay. The message about a missing label must not become a label itself; it gives an empty
// name, which settle_record later replaces with one such as "U Drive".
TEST_P(FatLabel, FromWhatMlabelSays) {
    Disk dev;
    dev.runner.answer("/sbin/blkid /dev/sda1", "/dev/sda1: TYPE=\"vfat\"\n");
    dev.runner.answer("/usr/sbin/mlabel -s c:", GetParam().says);
    EXPECT_EQ(get_sd_info("sda1")->volume_name, GetParam().label);
}

// mlabel pads a FAT label with blanks to its eleven bytes, and says so when there is none.
INSTANTIATE_TEST_SUITE_P(Cases, FatLabel,
                         ::testing::ValuesIn(std::vector<MlabelCase>{
                             {"long_label_whole", " Volume label is HOLIDAY PICTURES 2024\n",
                              "HOLIDAY PICTURES 2024"},
                             {"padding_dropped", " Volume label is FATDATA    \n", "FATDATA"},
                             {"inner_blanks_kept", " Volume label is MY  DISK   \n", "MY  DISK"},
                             {"no_label", " Volume has no label\n", ""},
                             {"other_text_whole", "STICK\n", "STICK"},
                         }),
                         sys::testing::case_name());

// A failing mlabel costs only the label: the record is still returned, with an empty volume name.
TEST(Probe, FatLabelAbsentWhenMlabelFails) {
    Disk dev;
    dev.runner.answer("/sbin/blkid /dev/sda1", "/dev/sda1: TYPE=\"vfat\"\n");
    dev.runner.fail("/usr/sbin/mlabel -s c:");
    EXPECT_EQ(get_sd_info("sda1")->volume_name, "");
}

TEST(Probe, NtfsLabel) {
    Disk dev;
    dev.runner.answer("/sbin/blkid /dev/sda1", "/dev/sda1: TYPE=\"ntfs\"\n");
    // The literal is split because D is a hexadecimal digit and would otherwise be read as part of
    // the \x01 escape. The control byte is expected to vanish from the label.
    dev.runner.answer("/usr/sbin/ntfslabel  -f  /dev/sda1",
                      "Backup\x01"
                      "Disk\n");
    EXPECT_EQ(get_sd_info("sda1")->volume_name, "BackupDisk");
}

// An empty first line keeps its place, so the address and the port are still the second and third
// lines. The record also comes back without any partition table or usb-storage file.
TEST(Probe, EmptyProductIsNoDeviceName) {
    platform::testing::device dev;
    dev.put("/tmp/sd/sda", "\n0:0:0:0\n1\n");
    EXPECT_EQ(get_sd_info("sda1")->device_name, "No Device Name");
}

SD_T lettered(char letter) {
    SD_T sd;
    sd.letter = letter;
    return sd;
}

struct LetterCase {
    const char* what;
    std::string held;
    char letter;
};

class Letter : public ::testing::TestWithParam<LetterCase> {};

// Letters are tried from U downwards, so with U and S held the result is T. Records on 'X' hold no
// letter, however many there are. Once all 21 letters from A to U are taken, the new record gets
// 'X' as well and a message appears on the console.
TEST_P(Letter, HighestFree) {
    platform::testing::device dev;
    SD_LIST working;
    for (char c : GetParam().held) working.push_back(lettered(c));
    SD_T sd;
    assign_dev_letter(sd, working);
    EXPECT_EQ(sd.letter, GetParam().letter);
    if (GetParam().letter == 'X') {
        EXPECT_THAT(dev.console.take(), HasSubstr("No more letter to assigned. -_-!"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Letter,
                         ::testing::ValuesIn(std::vector<LetterCase>{
                             {"none held", "", 'U'},
                             {"U and S held", "US", 'T'},
                             {"absent records hold nothing", "XXX", 'U'},
                             {"all held", "ABCDEFGHIJKLMNOPQRSTU", 'X'},
                             {"all but A", "BCDEFGHIJKLMNOPQRSTU", 'A'},
                         }),
                         sys::testing::case_name());

// An empty known list stands for a new partition. The test still passes a record in that case, so
// a known record without shares has to be treated like no record at all.
struct ShareCase {
    const char* what;
    char letter;
    std::vector<SHARE_T> known;
    std::vector<std::string> names;
};

class DefaultShares : public ::testing::TestWithParam<ShareCase> {};

// Letter U gives the default name "USB_Storage", any other letter its own, such as "T_Drive".
// Going from T to U renames the first share only, and "Films" behind it stays. A first name chosen
// by the user, like "Photos", survives a change of letter.
TEST_P(DefaultShares, FirstNameFollowsTheLetter) {
    SD_T sd;
    sd.letter = GetParam().letter;
    SD_T known;
    known.shares = GetParam().known;
    sd_set_default_shares(sd, &known);
    std::vector<std::string> names;
    for (const SHARE_T& s : sd.shares) names.push_back(s.share_name);
    EXPECT_EQ(names, GetParam().names);
    // Only a newly made share has fixed rights and an empty folder, meaning the root of the
    // partition.
    if (GetParam().known.empty()) {
        EXPECT_EQ(sd.shares[0].read, SHARE_EVERYONE);
        EXPECT_EQ(sd.shares[0].write, SHARE_EVERYONE);
        EXPECT_EQ(sd.shares[0].folder, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultShares,
    ::testing::ValuesIn(std::vector<ShareCase>{
        {"new on U", 'U', {}, {"USB_Storage"}},
        {"new on T", 'T', {}, {"T_Drive"}},
        {"T to U", 'U', {{"", "T_Drive", 1, 1}, {"films", "Films", 0, 0}}, {"USB_Storage", "Films"}},
        {"U to S", 'S', {{"", "USB_Storage", 1, 1}}, {"S_Drive"}},
        {"own name kept", 'S', {{"", "Photos", 1, 0}}, {"Photos"}},
    }),
    sys::testing::case_name());

// Each entry ends with a comma. Recording sda1 on port 1 turns the port 2 list "sdb1,sda1," into
// "sdb1,", and recording it a second time adds no duplicate. Forgetting the last name leaves an
// empty string.
TEST(PortLists, MovingPortsLeavesOneList) {
    platform::testing::device dev;
    dev.set_rt("usb", "sd_list", 2, "sdb1,sda1,");
    sd_record("sda1", 1);
    sd_record("sda1", 1);
    EXPECT_EQ(dev.rt("usb", "sd_list", 1), "sda1,");
    EXPECT_EQ(dev.rt("usb", "sd_list", 2), "sdb1,");
    sd_forget("sda1", 1);
    EXPECT_EQ(dev.rt("usb", "sd_list", 1), "");
}

// Neither call may create the stored value. Port -1 is what sd_get_port returns without a hot-plug
// file, and the mount code hands that result straight to sd_record.
TEST(PortLists, ForgetOfAnUnlistedNameStoresNothing) {
    platform::testing::device dev;
    sd_forget("sda1", 1);
    EXPECT_FALSE(dev.has_rt("usb", "sd_list", 1));
    sd_record("sda1", -1);
    EXPECT_FALSE(dev.has_rt("usb", "sd_list", 1));
}

// A partition is looked up through its disk: sdb3 reads the file of sdb, whose third line holds
// the port.
TEST(PortLists, PortFromTheHotplugFile) {
    platform::testing::device dev;
    dev.put("/tmp/sd/sdb", "F\n1:0:0:0\n2\n");
    EXPECT_EQ(sd_get_port("sdb3"), 2);
    EXPECT_EQ(sd_get_port("sdc1"), -1);
}

// Two records are stored so that the reset has to go past the first one.
TEST(ResetLetters, EveryRecordAbsent) {
    platform::testing::device dev;
    SD_T sd = lettered('U');
    sd.dev_node = "sda1";
    SD_LIST list{sd, sd};
    SDL_save_shares(0, list);
    usb_reset_share_letters();
    for (const SD_T& r : SDL_get_shares(0)) {
        EXPECT_EQ(r.letter, 'X');
        EXPECT_EQ(r.dev_node, "xxx");
    }
}

}  // namespace
