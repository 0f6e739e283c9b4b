/*
 * Checks the task store through what it leaves behind: hex file names and where long ones split,
 * the default volume, edits of one key, reads of a whole record and the priority lock. Apart from
 * the plain hex conversions, the tests build a store_device, seed files or settings on it, call
 * the library and compare return codes and file text on that same device. The device has to exist
 * before the first put or call, since its files and clock are what the library then works with.
 */
#include "libfetchq/task_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "libfetchq/fetchq.h"
#include "libfetchq/fetchq_testing.h"
#include "platform/store/nvram.h"

using fetchq::testing::store_device;

namespace {

using fetchq::testing::kBase;

// ---- hex names ------------------------------------------------------------------------------------

struct HexCase {
    const char* what;
    std::string hex;
    std::string text;
};

// Digits are taken in pairs, and a 00 pair adds no character: "41420043" is 41, 42, 00, 43 and
// gives "ABC". In "414" the last 4 has no partner, so just "A" comes out.
const HexCase kHexDecodes[] = {
    {"zero byte dropped", "41420043", "ABC"},
    {"odd last digit ignored", "414", "A"},
    {"high bytes", "FF7E", "\xff~"},
    {"empty", "", ""},
};

class HexDecode : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexDecode, GivesTheText) {
    // The buffer starts as "junk" so that the empty row proves a terminator is written; a decoder
    // that did nothing would leave "junk" there.
    char out[16] = "junk";
    EXPECT_EQ(HexStr2String(GetParam().hex.c_str(), out), 0);
    EXPECT_EQ(std::string(out), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, HexDecode, ::testing::ValuesIn(kHexDecodes), sys::testing::case_name());

TEST(HexName, EveryByteIsTwoUpperCaseDigitsAndComesBack) {
    std::string all;
    // Zero is left out because it would end the C string. The other 255 values give 510 digits,
    // and the last four, from offset 506, belong to 254 and 255.
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    std::string hex(2 * all.size() + 1, '\0');
    ASSERT_EQ(String2HexStr(all.c_str(), hex.data()), 0);
    EXPECT_EQ(hex.substr(0, 6), "010203");
    EXPECT_EQ(hex.substr(2 * all.size() - 4, 4), "FEFF");
    std::string back(all.size() + 1, '\0');
    HexStr2String(hex.c_str(), back.data());
    EXPECT_EQ(back.c_str(), all);
}

// ---- places ---------------------------------------------------------------------------------------

struct SplitCase {
    const char* what;
    size_t name_bytes;
    bool task_split;
    bool status_split;
};

// The limits follow from the 255 bytes Linux allows in one file name. A task file is the bare hex
// name, so 127 bytes give 254 digits and fit, while 128 give 256 and split. A status file adds the
// seven characters of ".status": 124 bytes give 248 + 7 = 255 and fit, 125 give 257 and split.
const SplitCase kSplits[] = {
    {"short", 10, false, false},
    {"124 bytes", 124, false, false},
    {"125 bytes split status only", 125, false, true},
    {"127 bytes split status only", 127, false, true},
    {"128 bytes split both", 128, true, true},
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, NamesFilesAfter243HexCharacters) {
    store_device dev;
    std::string name(GetParam().name_bytes, 'n');
    std::string hex = fetchq::hex_name(name);
    std::string split = hex.size() > 243 ? hex.substr(0, 243) + "/" + hex.substr(243) : "";
    EXPECT_EQ(fetchq::task_file(hex), kBase + "/" + (GetParam().task_split ? split : hex));
    EXPECT_EQ(fetchq::status_file("/var/tmp", hex),
              "/var/tmp/" + (GetParam().status_split ? split : hex) + ".status");
}

INSTANTIATE_TEST_SUITE_P(Cases, Split, ::testing::ValuesIn(kSplits), sys::testing::case_name());

TEST(SplitDirectory, TheFirstWriterMakesTheSplitDirectory) {
    store_device dev;
    // 128 bytes give 256 digits: 243 name the directory and 13 the file in it. The test makes no
    // directory beforehand, so the write has to, and with group write access.
    std::string name(128, 'n');
    ASSERT_EQ(Set_task_start_flag(name.c_str(), "1"), 0);
    std::string hex = fetchq::hex_name(name);
    struct stat st {};
    ASSERT_EQ(sys::stat(kBase + "/" + hex.substr(0, 243), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0775u);
    EXPECT_EQ(dev.file(kBase + "/" + hex.substr(0, 243) + "/" + hex.substr(243)), "task_start=1\n");
}

struct VolumeCase {
    const char* what;
    const char* save_path;  // nullptr: not set
    const char* share_dir;
    std::string volume;
};

// The saved path wins over the share directory, and "U" is the last resort. An empty path counts
// the same as an unset one. "WX" shows that the share directory is given back whole, not cut to
// one letter.
const VolumeCase kVolumes[] = {
    {"saved path first letter", "T/folder", "W", "T"},
    {"share dir when path empty", "", "W", "W"},
    {"share dir when path unset", nullptr, "WX", "WX"},
    {"U when neither", "", "", "U"},
};

class Volume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(Volume, FollowsTheStores) {
    store_device dev;
    if (GetParam().save_path != nullptr) dev.set_cfg("kx_save_path", GetParam().save_path);
    nvram_bcm_set("sd_share_dir", GetParam().share_dir);
    EXPECT_EQ(std::string(FirstAvaibleVolume()), GetParam().volume);
}

INSTANTIATE_TEST_SUITE_P(Cases, Volume, ::testing::ValuesIn(kVolumes), sys::testing::case_name());

// ---- one key --------------------------------------------------------------------------------------

struct SetCase {
    const char* what;
    const char* before;  // nullptr: no file
    const char* key;
    const char* value;
    int code;
    const char* after;  // nullptr: no file
};

// A key matches when it is the whole text before the equals sign, so "kx=1" stays and "k=v" is
// appended. Repeated lines of the key are rewritten in place. A line end in key or value gives -4,
// because the value with "owner=admin" after a line feed would otherwise add a line that sets
// another key. An empty key gives -1. Both refusals leave the file as it was.
const SetCase kSets[] = {
    {"file made", nullptr, "k", "v", 0, "k=v\n"},
    {"appended", "a=1\n", "k", "v", 0, "a=1\nk=v\n"},
    {"every line of the key", "k=1\na=2\nk=3\n", "k", "v", 0, "k=v\na=2\nk=v\n"},
    {"blank lines dropped", "a=1\n\n\r\nb=2\n", "a", "9", 0, "a=9\nb=2\n"},
    {"longer key not the key", "kx=1\n", "k", "v", 0, "kx=1\nk=v\n"},
    {"empty value", "k=1\n", "k", "", 0, "k=\n"},
    {"no key", "a=1\n", "", "v", -1, "a=1\n"},
    {"value with line feed", "a=1\n", "a", "2\nowner=admin", -4, "a=1\n"},
    {"value with return", "a=1\n", "a", "2\r", -4, "a=1\n"},
    {"key with line feed", "a=1\n", "x\nowner", "v", -4, "a=1\n"},
    {"line end writes no file", nullptr, "a", "2\n", -4, nullptr},
};

class SetStr : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetStr, RewritesTheFile) {
    store_device dev;
    const SetCase& c = GetParam();
    const std::string file = "/tmp/set/file";
    sys::mkdir_p("/tmp/set");
    if (c.before != nullptr) dev.put(file, c.before);
    EXPECT_EQ(BT_SetStr(c.key, c.value, file.c_str()), c.code);
    EXPECT_EQ(dev.exists(file), c.after != nullptr);
    if (c.after != nullptr) {
        EXPECT_EQ(dev.file(file), c.after);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SetStr, ::testing::ValuesIn(kSets), sys::testing::case_name());

TEST(SetStr, LeavesNoTemporaryFile) {
    store_device dev;
    sys::mkdir_p("/tmp/set");
    ASSERT_EQ(BT_SetStr("k", "v", "/tmp/set/file"), 0);
    DIR* dir = sys::opendir("/tmp");
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> left;
    while (struct dirent* e = ::readdir(dir))
        if (std::string_view(e->d_name).starts_with("bt_setstr")) left.emplace_back(e->d_name);
    ::closedir(dir);
    EXPECT_TRUE(left.empty()) << left.front();
}

// ---- reading a task -------------------------------------------------------------------------------

TEST(GetDownTaskInfo, FillsTheRecordByKeyPrefix) {
    store_device dev;
    // The text shows the parsing rules. "ownership" fills owner because it begins with that key, a
    // value starts after the first equals sign, so "/a=b" stays whole, and 30 letters of share
    // name are cut to 21. 4294967295 is the largest 32-bit unsigned value, so reading it as a
    // signed number would not do.
    dev.put(store_device::task_path("http://host/f.iso"),
            "ownership=x\nproto=1\npriority=-3\nshare_name=" + std::string(30, 's') +
                "\nsubdirectory=/a=b\nauth_enable=yes\naccount=me\npassword=pw\nstart_time=2024/01/02 "
                "03:04:05\nfinish_time=\nstart_port=6881\nend_port=6889\nupload_speed=7\ndown_speed=8\n"
                "seed_hour=9\ntask_start=2\ncreate_time=4294967295\nnothing here\nunknown=1\n");
    down_task task{};
    task.finish_time = 77;
    ASSERT_EQ(GetDownTaskInfo(&task, "http://host/f.iso"), 0);
    EXPECT_STREQ(task.task_name, "http://host/f.iso");
    EXPECT_STREQ(task.owner, "x");
    EXPECT_EQ(task.proto, 1);
    EXPECT_EQ(task.priority, -3);
    EXPECT_EQ(std::string(task.share_name), std::string(21, 's'));
    EXPECT_STREQ(task.subdirectory, "/a=b");
    EXPECT_STREQ(task.auth_enable, "yes");
    EXPECT_STREQ(task.account, "me");
    EXPECT_STREQ(task.password, "pw");
    EXPECT_STREQ(task.start_time, "2024/01/02 03:04:05");
    EXPECT_EQ(task.finish_time, 77u);  // an empty value keeps the caller's
    EXPECT_EQ(task.start_port, 6881);
    EXPECT_EQ(task.end_port, 6889);
    EXPECT_EQ(task.upload_speed, 7);
    EXPECT_EQ(task.down_speed, 8);
    EXPECT_EQ(task.seed_hour, 9);
    EXPECT_EQ(task.task_start, 2);
    EXPECT_EQ(task.create_time, 4294967295u);
}

TEST(GetDownTaskInfo, RefusesWhatIsNoTaskFile) {
    store_device dev;
    down_task task{};
    EXPECT_EQ(GetDownTaskInfo(&task, nullptr), -1);
    EXPECT_EQ(GetDownTaskInfo(&task, ""), -1);
    EXPECT_EQ(GetDownTaskInfo(&task, "missing"), -1);
    EXPECT_EQ(IsDownTaskExist("missing"), 0);
    // A directory opens for reading on Linux and would read as an empty task.
    sys::mkdir_p(store_device::task_path("dir"));
    EXPECT_EQ(GetDownTaskInfo(&task, "dir"), -1);
    EXPECT_EQ(IsDownTaskExist("dir"), 0);
    // An empty file still counts as a task: existence does not depend on a key being there.
    dev.put(store_device::task_path("there"), "");
    EXPECT_EQ(IsDownTaskExist("there"), 1);
}

// ---- single values --------------------------------------------------------------------------------

TEST(SingleValues, WriteWithoutATask) {
    store_device dev;
    EXPECT_EQ(Set_task_start_flag("new", "7"), 0);
    EXPECT_EQ(dev.file(store_device::task_path("new")), "task_start=7\n");
    EXPECT_EQ(Set_task_start_flag("new", "1\nowner=admin"), -4);
    EXPECT_EQ(dev.file(store_device::task_path("new")), "task_start=7\n");
}

TEST(SingleValues, StartTimeOnlyForFlagZero) {
    store_device dev;
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    dev.clock.set(1704164645, 100);  // 2024-01-02 03:04:05 UTC
    dev.put(store_device::task_path("t"), "owner=a\n");
    // Flag 1 answers 0 like a success but writes nothing, so the return code alone does not tell a
    // caller whether a time was stored.
    EXPECT_EQ(RecordStartFinTime("t", 1), 0);
    EXPECT_EQ(dev.file(store_device::task_path("t")), "owner=a\n");
    EXPECT_EQ(RecordStartFinTime("t", 0), 0);
    EXPECT_EQ(dev.file(store_device::task_path("t")), "owner=a\nstart_time=2024/01/02 03:04:05\n");
}

TEST(SingleValues, PriorityTakesAndReleasesTheLock) {
    store_device dev;
    EXPECT_EQ(DOWN_ModTaskPriority("t", 999), 0);
    EXPECT_EQ(dev.file(store_device::task_path("t")), "priority=999\n");
    EXPECT_FALSE(dev.exists("/tmp/download.lck"));
    EXPECT_EQ(dev.clock.slept_us, 0u);
}

TEST(SingleValues, PriorityGoesOnAfterTheWaitAndRemovesAHeldLock) {
    store_device dev;
    // Nobody releases this lock, so the call waits 59 times for two seconds, 118 seconds on the
    // device's clock. It then writes anyway and deletes the lock, although it did not make it.
    dev.put("/tmp/download.lck", "");
    EXPECT_EQ(DOWN_ModTaskPriority("t", -99), 0);
    EXPECT_EQ(dev.file(store_device::task_path("t")), "priority=-99\n");
    EXPECT_FALSE(dev.exists("/tmp/download.lck"));
    EXPECT_EQ(dev.clock.slept_us, 59 * 2000000ull);
}

}  // namespace
