/*
 * Checks the stored form of the disk list, the dropping of records when it grows too long, and the
 * lookups and table probes. The helpers build stored text by hand, separators included, so that
 * parsing is tested against fixed bytes and not against the formatter. Tests that save or probe
 * first create a platform::testing::device, which supplies the configuration values and the /proc
 * files they use. Lists are mostly compared by their device nodes, in order.
 */
#include "svcmux/usb_service/sd_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/sys/testing.h"
#include "platform/testing/device.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// One stored disk: its eight fields, then its shares, then the disk end.
std::string disk(const std::string& device, const std::string& serial, char letter, const std::string& node,
                 const std::string& shares = "", bool approved = false) {
    // The literals are split after some separators because a hex escape takes every hex digit that
    // follows: "\x02" directly before 1000 or the E of EXT4 would become a different, longer
    // escape.
    return device +
           "\x02vol\x02"
           "1000\x02" +
           serial +
           "\x02"
           "EXT4\x02" +
           (approved ? "1" : "0") + "\x02" + letter + "\x02" + node + "\x03" + shares + "\x01";
}

// Read and write are characters, placed in the text as they are, just as the stored form holds
// them.
std::string share(const std::string& folder, const std::string& name, char read, char write) {
    return folder + "\x02" + name + "\x02" + read + "\x02" + write + "\x03";
}

// The node stands for the whole record, so one comparison shows which records survived and in
// which order.
std::vector<std::string> nodes(const SD_LIST& list) {
    std::vector<std::string> out;
    for (const SD_T& sd : list) out.push_back(sd.dev_node);
    return out;
}

struct ParseCase {
    const char* what;
    std::string stored;
    std::vector<std::string> nodes;
};

class StoredForm : public ::testing::TestWithParam<ParseCase> {};

TEST_P(StoredForm, ReadsTheDisksItShould) {
    EXPECT_EQ(nodes(parse_sd_share(GetParam().stored)), GetParam().nodes);
}

// The two skipped disks fail for different reasons. One has all its field ends but no group end
// after the node; the other closes its group after six fields, so the search for a sixth field end
// fails. The last case cuts off the final disk end: the last piece then runs to the end of the
// text and still parses.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredForm,
    ::testing::ValuesIn(std::vector<ParseCase>{
        {"empty", "", {}},
        {"two disks", disk("A", "S1:1", 'U', "sda1") + disk("B", "S2:1", 'T', "sdb1"), {"sda1", "sdb1"}},
        {"two disk ends in a row end the list",
         disk("A", "S1:1", 'U', "sda1") + "\x01" + disk("B", "S2:1", 'T', "sdb1"),
         {"sda1"}},
        {"a disk without its group end is skipped, later disks read",
         "A\x02v\x02"
         "1\x02s\x02t\x02"
         "0\x02X\x02sda1\x01" +
             disk("B", "S2:1", 'T', "sdb1"),
         {"sdb1"}},
        {"a disk with six fields is skipped",
         "A\x02v\x02"
         "1\x02s\x02t\x02"
         "0\x03\x01" +
             disk("B", "S", 'T', "sdb1"),
         {"sdb1"}},
        {"no final disk end",
         disk("A", "S1:1", 'U', "sda1").substr(0, disk("A", "S1:1", 'U', "sda1").size() - 1),
         {"sda1"}},
    }),
    sys::testing::case_name());

// Parses and formats again, and expects the same bytes. The disk end is added by hand, since
// format_disk and format_share leave it to the code that joins them.
TEST(StoredForm, RoundTripKeepsEveryFieldAndShare) {
    const std::string stored =
        disk("Flash", "ABC:1", 'U', "sda1",
             share("", "USB_Storage", '1', '1') + share("films", "Films", '0', '2'), true);
    SD_LIST list = parse_sd_share(stored);
    ASSERT_EQ(list.size(), 1u);
    const SD_T& sd = list[0];
    EXPECT_EQ(sd.device_name, "Flash");
    EXPECT_EQ(sd.serial_num, "ABC:1");
    EXPECT_TRUE(sd.approved);
    EXPECT_EQ(sd.letter, 'U');
    ASSERT_EQ(sd.shares.size(), 2u);
    EXPECT_EQ(sd.shares[1].folder, "films");
    EXPECT_EQ(sd.shares[1].write, SHARE_NOBODY);
    std::string again;
    again = format_disk(sd);
    for (const SHARE_T& s : sd.shares) again += format_share(s);
    EXPECT_EQ(again + "\x01", stored);
}

TEST(StoredForm, MalformedShareIsSkippedOthersKept) {
    // The bad share has one field end where three are needed. The good one after it must still be
    // read.
    SD_LIST list =
        parse_sd_share(disk("A", "S:1", 'U', "sda1", "bad\x02share\x03" + share("x", "X", '1', '1')));
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0].shares.size(), 1u);
    EXPECT_EQ(list[0].shares[0].share_name, "X");
}

TEST(StoredForm, DeviceTextsCannotForgeRecords) {
    // A label and a product text are the device's: their separators and line ends are dropped.
    platform::testing::device dev;
    SD_T sd;
    // Split after the separators because F and D are hex digits and would be drawn into the escape
    // before them.
    sd.device_name =
        "Evil\x01"
        "Fake\x02"
        "Disk\n";
    // The length 9 is given because the text holds a zero byte, at which a plain C string would
    // end: three letters, the group end, two letters, the carriage return, the zero and '!'.
    sd.volume_name = std::string(
        "lab\x03"
        "el\r\0!",
        9);
    sd.dev_node = "sda1";
    sd.letter = 'U';
    sd.shares.push_back(SHARE_T{"", "Na\x02me", 1, 1});
    // A second record follows to show that nothing in the first one ends the stored value early or
    // shifts the records behind it.
    SD_T next;
    next.device_name = "Next Disk";
    next.dev_node = "sdb1";
    SD_LIST list{sd, next};
    ASSERT_EQ(SDL_save_shares(0, list), 0);
    SD_LIST back = SDL_get_shares(0);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].device_name, "EvilFakeDisk");
    EXPECT_EQ(back[0].volume_name, "label!");
    EXPECT_EQ(back[0].shares[0].share_name, "Name");
    EXPECT_EQ(back[1].device_name, "Next Disk");
}

TEST(StoredForm, LongTextsStayWhole) {
    platform::testing::device dev;
    SD_T sd;
    // With the serial's 1502 bytes, the seven field ends, the group end, the approval, the letter
    // and the disk end, the record takes 4513 bytes, below the limit of 8191, so nothing may be
    // dropped or shortened.
    sd.volume_name = std::string(3000, 'L');
    sd.serial_num = std::string(1500, 'S') + ":1";
    SD_LIST list{sd};
    ASSERT_EQ(SDL_save_shares(0, list), 0);
    SD_LIST back = SDL_get_shares(0);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].volume_name, sd.volume_name);
    EXPECT_EQ(back[0].serial_num, sd.serial_num);
}

// Saving an empty list must replace the old value with an empty one, not leave the old records or
// remove the key.
TEST(StoredForm, EmptyListStoresTheEmptyValue) {
    platform::testing::device dev{{"sd_share", disk("A", "S:1", 'U', "sda1")}};
    SD_LIST list;
    EXPECT_EQ(SDL_save_shares(0, list), 0);
    EXPECT_TRUE(dev.has_cfg("sd_share"));
    EXPECT_EQ(dev.cfg("sd_share"), "");
}

TEST(StoredForm, VolatileTwin) {
    platform::testing::device dev;
    SD_LIST list = parse_sd_share(disk("A", "S:1", 'U', "sda1"));
    ASSERT_EQ(SDL_save_shares(1, list), 0);
    // The volatile target must leave the configuration value alone, here not even creating it.
    EXPECT_FALSE(dev.has_cfg("sd_share"));
    EXPECT_THAT(nodes(SDL_get_shares(1)), ElementsAre("sda1"));
}

// A record of about 1000 bytes, so that nine do not fit the stored value.
SD_T big(const std::string& node, char letter, bool approved) {
    // With a node of two characters the stored record takes 1013 bytes: 1000 of label, 2 of node,
    // the approval, the letter, seven field ends, the group end and the disk end. Eight such
    // records make 8104 bytes and fit in 8191; nine make 9117 and do not.
    SD_T sd;
    sd.dev_node = node;
    sd.letter = letter;
    sd.approved = approved;
    sd.volume_name = std::string(1000, 'v');
    return sd;
}

struct ReclaimCase {
    const char* what;
    SD_LIST list;
    std::vector<std::string> kept;
};

class Reclaim : public ::testing::TestWithParam<ReclaimCase> {};

TEST_P(Reclaim, DropsInOrderUntilItFitsAndTheCallerSeesIt) {
    platform::testing::device dev;
    // A copy, because the save removes records from the list it is given; the parameter keeps the
    // original size for the comparison below.
    SD_LIST list = GetParam().list;
    ASSERT_EQ(SDL_save_shares(0, list), 0);
    // The caller's list and the stored value must agree after the drop, or a later save from the
    // same list would bring back a dropped record.
    EXPECT_EQ(nodes(list), GetParam().kept);
    EXPECT_EQ(nodes(SDL_get_shares(0)), GetParam().kept);
    EXPECT_LE(dev.cfg("sd_share").size(), kSdShareLimit);
    if (list.size() != GetParam().list.size()) {
        EXPECT_THAT(dev.console.take(), HasSubstr("overflow: tot_len = "));
    }
}

// The special records come first and the fillers are numbered by position, so three special
// records are followed by m3 to m8. Fillers are approved and have letters from 'A' to 'I', so none
// but the last rule, the head, can pick them.
SD_LIST nine_with(std::initializer_list<SD_T> special) {
    SD_LIST list(special);
    for (int i = list.size(); i < 9; ++i) list.push_back(big("m" + std::to_string(i), 'A' + i, true));
    return list;
}

// In each case of nine, dropping one record is enough. The record expected to go stands behind a
// weaker candidate where there is one: "both" is third, after "absent" and "unapproved", and still
// goes first.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reclaim,
    ::testing::ValuesIn(std::vector<ReclaimCase>{
        {"fits", {big("a", 'U', true), big("b", 'X', false)}, {"a", "b"}},
        {"absent unapproved goes before absent and unapproved",
         nine_with({big("absent", 'X', true), big("unapproved", 'U', false), big("both", 'X', false)}),
         {"absent", "unapproved", "m3", "m4", "m5", "m6", "m7", "m8"}},
        {"absent before unapproved",
         nine_with({big("unapproved", 'U', false), big("absent", 'X', true)}),
         {"unapproved", "m2", "m3", "m4", "m5", "m6", "m7", "m8"}},
        {"unapproved before the head",
         nine_with({big("head", 'U', true), big("unapproved", 'T', false)}),
         {"head", "m2", "m3", "m4", "m5", "m6", "m7", "m8"}},
        {"the head last", nine_with({}), {"m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8"}},
    }),
    sys::testing::case_name());

TEST(Reclaim, ARecordThatCannotFitIsDroppedNeverCut) {
    platform::testing::device dev{{"sd_share", "old"}};
    SD_T huge;
    // Longer than the limit by itself, so the save drops it, ends with an empty list and still
    // returns 0, replacing the old value.
    huge.volume_name = std::string(9000, 'v');
    SD_LIST list{huge};
    EXPECT_EQ(SDL_save_shares(0, list), 0);
    EXPECT_THAT(list, IsEmpty());
    EXPECT_EQ(dev.cfg("sd_share"), "");
}

TEST(Reclaim, EmptyList) {
    SD_LIST list;
    // The save loop relies on this -1 to stop when there is nothing left to drop.
    EXPECT_EQ(SD_reclaim(list), -1);
}

TEST(FindBySerial, EmptySerialNeverMatches) {
    // The first record has an empty serial, so a plain comparison would return it for the empty
    // search. The last check shows that the beginning of a serial is not a match.
    SD_LIST list = parse_sd_share(disk("A", "", 'X', "sda1") + disk("B", "S:1", 'U', "sdb1"));
    EXPECT_EQ(SDL_find_by_sn(list, ""), nullptr);
    ASSERT_NE(SDL_find_by_sn(list, "S:1"), nullptr);
    EXPECT_EQ(SDL_find_by_sn(list, "S:1")->dev_node, "sdb1");
    EXPECT_EQ(SDL_find_by_sn(list, "S:"), nullptr);
}

TEST(Print, RootFolderAndLayout) {
    SD_LIST list = parse_sd_share(disk("Flash", "S:1", 'U', "sda1", share("", "USB_Storage", '1', '1')));
    EXPECT_EQ(
        sd_list_text(list),
        "sd list:\n\n Disk U:\n  volume_name=vol\n  device_name=Flash\n  capacity=1000\n  serial_num=S:1\n"
        "  type=EXT4\n  dev_node=sda1\n  approved=0\n\n Shere List::\n"
        "  Share Name=USB_Storage  Folder=<root> R=1 W=1\nlist done.\n\n");
}

struct MountedCase {
    const char* what;
    const char* mounts;
    const char* name;
    int mounted;
};

class Mounted : public ::testing::TestWithParam<MountedCase> {};

TEST_P(Mounted, FirstOccurrenceCounts) {
    platform::testing::device dev;
    dev.put("/proc/mounts", GetParam().mounts);
    EXPECT_EQ(is_mounted(GetParam().name), GetParam().mounted);
}

// In the sda10 case the first "sda1" found lies inside "sda10" and is followed by '0', so the
// answer is 0 although the second line mounts sda1. The "sd" case meets 'a' after the name and
// counts as mounted.
INSTANTIATE_TEST_SUITE_P(
    Cases, Mounted,
    ::testing::ValuesIn(std::vector<MountedCase>{
        {"mounted", "/dev/sda1 /tmp/mnt/shares/U ext4 rw 0 0\n", "sda1", 1},
        {"any disk", "rootfs / rootfs rw 0 0\n/dev/sda1 /tmp/mnt/shares/U ext4 rw 0 0\n", "sd", 1},
        {"no disk", "rootfs / rootfs rw 0 0\n", "sd", 0},
        {"a disk is not its partition", "/dev/sda1 /tmp/mnt/shares/U ext4 rw 0 0\n", "sda", 0},
        {"sda10 before sda1 hides sda1",
         "/dev/sda10 /tmp/mnt/shares/U ext4 rw 0 0\n/dev/sda1 /tmp/mnt/shares/T ext4 rw 0 0\n", "sda1", 0},
        {"empty name", "/dev/sda1 / ext4 rw 0 0\n", "", 0},
    }),
    sys::testing::case_name());

TEST(Inserted, PlainSubstring) {
    platform::testing::device dev;
    dev.put("/proc/partitions",
            "major minor  #blocks  name\n\n   8        0    1024 sda\n   8       10  512 sda10\n");
    // The table has no sda1 line; the match is the start of sda10.
    EXPECT_EQ(is_inserted("sda1"), 1);
    EXPECT_EQ(is_inserted("sdb"), 0);
}

TEST(FindFs, IgnoresAbsentRecords) {
    // Both records are stored with their types and differ in the letter, which alone decides that
    // HFSPLUS is not reported.
    SD_T hfs_absent;
    hfs_absent.type = "HFSPLUS";
    hfs_absent.letter = 'X';
    SD_T ext_mounted;
    ext_mounted.type = "EXT4";
    ext_mounted.letter = 'U';
    platform::testing::device dev;
    SD_LIST list{hfs_absent, ext_mounted};
    ASSERT_EQ(SDL_save_shares(0, list), 0);
    EXPECT_EQ(find_sd_fs("HFSPLUS"), 0);
    EXPECT_EQ(find_sd_fs("EXT4"), 1);
}

}  // namespace
