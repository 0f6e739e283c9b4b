/*
 * Runs the C calls of the configuration and volatile stores on a scratch root, where /etc/default,
 * /dev/mtd22 and the files in /tmp are ordinary files that a test can plant and read back. Most
 * tests start from a Device, which writes the defaults and loads them; tests of the load itself
 * use a bare scoped_root, since they must place the flash copy first. Changes go in through the
 * set calls or by editing the working copy directly, and are checked through the get calls and
 * often against the file's bytes. A load has to come before any set, unset or commit of the
 * configuration.
 */
#include "platform/store/nvram.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/store/store.h"
#include "platform/store/store_testing.h"

namespace {

using sys::testing::scoped_root;

using store::taken;

using store::testing::get;

// A device root whose working copy was loaded from the given factory defaults.
class Device {
  public:
    // The defaults must be in place before the load reads them. A fresh root has no flash copy, so
    // nvram_load returns -1 here although it makes the working copy; the result is therefore not
    // checked. With no defaults given the store starts empty, which is enough for sets to succeed.
    explicit Device(const std::string& defaults = "") {
        root_.put("/etc/default", defaults);
        nvram_load();
    }
    const scoped_root& root() const { return root_; }

  private:
    // A member, so that the scratch root lasts as long as the Device using it.
    scoped_root root_;
};

// 4096 bytes running 1, 8, 15 and so on. 7 and 255 share no factor, so any 255 bytes in a row hold
// each value from 1 to 255 once, newline, backslash and '=' included. Zero cannot occur, as it
// would end the C text early.
std::string big_value() {
    std::string value;
    while (value.size() < 4096) value += static_cast<char>(1 + (value.size() * 7) % 255);
    return value;
}

TEST(ConfigStore, ValuesComeBackExactly) {
    Device device;
    // The literals are split before "80" and "53" because a hex escape takes in all hex digits
    // that follow: "\x0280" would be one escape, not the byte 2 and the text 80.
    const std::string values[] = {
        "rule1\x02tcp\x02"
        "80\x01rule2\x02udp\x02"
        "53",
        "a=b=c",
        "line one\nline two\n",
        "back\\slash\\",
        "",
        big_value(),
    };
    for (const std::string& value : values) {
        ASSERT_EQ(nvram_set("key", value.c_str()), 0);
        EXPECT_EQ(get("key"), value);
        // What another process parses from the file is the same value.
        EXPECT_EQ(store::parse_store(device.root().get("/tmp/nvram")).entries.at("key"), value);
    }
}

TEST(ConfigStore, AbsentKeysReadAsEachCallPromises) {
    Device device;
    EXPECT_EQ(get("nothing"), std::nullopt);
    // Index 2 asks for nothing2, and band 1 with index 2 for nothing12. The safe variants differ
    // from the plain ones only in turning the missing value into "".
    EXPECT_EQ(taken(nvram_get_n("nothing", 2)), std::nullopt);
    EXPECT_EQ(taken(nvram_get_idx_n("nothing", 1, 2)), std::nullopt);
    EXPECT_EQ(taken(nvram_safe_get_n("nothing", 2)), "");
    EXPECT_EQ(taken(nvram_safe_get_idx_n("nothing", 1, 2)), "");
    EXPECT_EQ(taken(nvram_get_func("nothing", "/etc/default")), std::nullopt);
    EXPECT_EQ(taken(nvram_get_func("nothing", "/tmp/nvram.bcm")), std::nullopt);
    EXPECT_EQ(int_nvram_n("nothing", 1), 0);
    EXPECT_EQ(get(nullptr), std::nullopt);
}

TEST(ConfigStore, EachGetIsAPrivateCopy) {
    Device device;
    ASSERT_EQ(nvram_set("fw_services", "a:b"), 0);
    char* first = nvram_get("fw_services");
    ASSERT_NE(first, nullptr);
    // Cuts the copy into "a" and "b" in place. If nvram_get handed out memory shared with the
    // cache, the next read would return just "a".
    get_filter_str(first, ':', '\0');
    EXPECT_EQ(get("fw_services"), "a:b");
    std::free(first);
}

TEST(ConfigStore, UnsetAndUnchangedSets) {
    Device device("a=1\nb=2\n");
    EXPECT_EQ(nvram_unset("a"), 0);
    EXPECT_EQ(get("a"), std::nullopt);
    // The key is already gone, and the unset still succeeds: what counts is that the key is absent
    // afterwards.
    EXPECT_EQ(nvram_unset("a"), 0);
    EXPECT_EQ(get("b"), "2");
    // A null value stores the empty text; it does not remove the key, which would read as nullopt.
    EXPECT_EQ(nvram_set("b", nullptr), 0);
    EXPECT_EQ(get("b"), "");
}

TEST(ConfigStore, RefusesKeysThatCannotBeStored) {
    Device device("a=1\n");
    // Each of these would be misread in a file of key=value lines: '=' ends the key, a newline
    // ends the entry and a leading '#' makes a comment. Blanks and tabs are refused as well.
    for (const char* key : {"", "a=b", "two words", "new\nline", "#x", "tab\tkey"}) {
        EXPECT_EQ(nvram_set(key, "v"), -1) << key;
    }
    EXPECT_EQ(nvram_set(nullptr, "v"), -1);
    // Comparing the whole file shows that a refused set writes nothing at all, not even a
    // reformatted copy.
    EXPECT_EQ(device.root().get("/tmp/nvram"), "a=1\n");
}

// The defaults hold a=1, yet no call falls back on them: without a working copy the get finds
// nothing, and set, unset and commit fail instead of creating the file.
TEST(ConfigStore, NothingIsMadeBeforeTheLoad) {
    scoped_root root;
    root.put("/etc/default", "a=1\n");
    EXPECT_EQ(get("a"), std::nullopt);
    EXPECT_EQ(nvram_set("a", "2"), -1);
    EXPECT_EQ(nvram_unset("a"), -1);
    EXPECT_EQ(nvram_commit(), -1);
    EXPECT_FALSE(sys::exists("/tmp/nvram"));
}

// A copy the load refuses is kept in /tmp, byte for byte, before the boot's restore erases it.
TEST(ConfigStore, LoadTakesTheFlashCopyElseTheDefaults) {
    // The integrity line comes first and the entries follow, so the end of this text is "a=flash"
    // and a newline.
    const std::string whole = store::frame_flash_copy("a=flash\n");
    std::string changed = whole;
    // Turns the 's' of flash into 'x'. The line a=flaxh still parses, so only the integrity line
    // can show the damage.
    changed[changed.size() - 3] = 'x';
    // Drops "ash" and the newline. What remains, a=fl, would also parse as an entry, with a wrong
    // value.
    const std::string torn = whole.substr(0, whole.size() - 4);
    struct Case {
        const char* what;
        // nullopt means that the file does not exist, "" that it exists and is empty; the same
        // holds for the defaults.
        std::optional<std::string> flash;
        std::optional<std::string> defaults;
        // 0 only when the stored configuration was used. Falling back on the defaults gives -1
        // even though the working copy is then complete.
        int result;
        std::string working;
        std::string console;
        // Being damaged is not the only way to be refused: a copy that is not erased but yields no
        // entry is put aside too, such as a correctly framed empty store or the text "not a
        // store".
        std::optional<std::string> refused;  // what /tmp/nvram.refused holds afterwards
    } cases[] = {
        {"stored configuration", whole, "a=factory\nb=2\n", 0, "a=flash\n", "", std::nullopt},
        {"stored, then the rest of an erased partition", whole + std::string(300, '\xff'), "a=factory\n", 0,
         "a=flash\n", "", std::nullopt},
        {"a line of a whole copy that cannot be read", store::frame_flash_copy("a=flash\nb=\\x\nc=3\n"),
         "a=factory\n", 0, "a=flash\nc=3\n", "skipped line 3 of /dev/mtd22\n", std::nullopt},
        {"no flash copy", std::nullopt, "a=factory\nb=2\n", -1, "a=factory\nb=2\n",
         "no configuration stored in /dev/mtd22, loading /etc/default\n", std::nullopt},
        {"erased flash (empty)", "", "a=factory\n", -1, "a=factory\n", "no configuration stored",
         std::nullopt},
        {"erased flash (0xff)", std::string(300, '\xff'), "a=factory\n", -1, "a=factory\n",
         "no configuration stored", std::nullopt},
        {"a whole copy of nothing", store::frame_flash_copy(""), "a=factory\n", -1, "a=factory\n",
         "no configuration stored", store::frame_flash_copy("")},
        {"damaged flash", changed, "a=factory\n", -1, "a=factory\n",
         "damaged configuration in /dev/mtd22, loading /etc/default\n", changed},
        {"torn write", torn, "a=factory\n", -1, "a=factory\n", "damaged configuration", torn},
        {"no integrity line", "a=flash\n", "a=factory\n", 0, "a=flash\n", "", std::nullopt},
        {"no integrity line, a line that cannot be read, the erased rest",
         "a=flash\nb c\nd=4\n" + std::string(300, '\xff'), "a=factory\n", 0, "a=flash\nd=4\n",
         "skipped line 2 of /dev/mtd22\n", std::nullopt},
        {"no integrity line and no line that can be read", "not a store\n", "a=factory\n", -1, "a=factory\n",
         "skipped line 1 of /dev/mtd22\n", "not a store\n"},
        {"hand-written defaults", std::nullopt, "# comment\nb=x\\ny\n\na=1", -1, "a=1\nb=x\\ny\n", "",
         std::nullopt},
        {"a line of the defaults that cannot be read", std::nullopt, "a=1\nb c\n", -1, "a=1\n",
         "skipped line 2 of /etc/default\n", std::nullopt},
        {"nothing at all", std::nullopt, std::nullopt, -1, "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        // A new root for each case, so that a refused copy left by one case cannot satisfy the
        // next.
        scoped_root root;
        root.put("/dev/console", "");
        sys::mkdir("/tmp");  // the device's RAM folder, there before the boot
        if (c.flash) root.put("/dev/mtd22", *c.flash);
        if (c.defaults) root.put("/etc/default", *c.defaults);
        EXPECT_EQ(nvram_load(), c.result) << c.what;
        // Some cases expect an empty working copy, so that the file exists is checked apart from
        // its text.
        EXPECT_TRUE(sys::exists("/tmp/nvram")) << c.what;
        EXPECT_EQ(root.get("/tmp/nvram"), c.working) << c.what;
        const std::string console = root.get("/dev/console");
        EXPECT_NE(console.find(c.console), std::string::npos) << c.what << ": " << console;
        EXPECT_EQ(sys::exists("/tmp/nvram.refused"), c.refused.has_value()) << c.what;
        if (!c.refused) continue;
        EXPECT_TRUE(root.get("/tmp/nvram.refused") == *c.refused) << c.what;
        EXPECT_NE(console.find("the refused copy of /dev/mtd22 is kept in /tmp/nvram.refused until the next "
                               "reboot\n"),
                  std::string::npos)
            << c.what << ": " << console;
    }
}

// The refused copy holds the owner's passwords: root's alone, never written through a link planted
// at its name, and a load that cannot keep it still loads the defaults and says so.
TEST(ConfigStore, ARefusedCopyIsKeptForRootAlone) {
    // Cut at 50 bytes, the copy no longer matches its integrity line and the load refuses it.
    const std::string damaged = store::frame_flash_copy("wifi_psk_pwd=secret\n").substr(0, 50);
    scoped_root root;
    root.put("/dev/console", "");
    root.put("/etc/default", "a=factory\n");
    root.put("/dev/mtd22", damaged);
    root.put("/tmp/victim", "precious");
    // A link already stands where the refused copy goes. Opening that name for writing would
    // follow the link and overwrite the victim; sys::replace_file renames a new file over the link
    // instead.
    ASSERT_EQ(sys::symlink(sys::path("/tmp/victim"), "/tmp/nvram.refused"), 0);
    EXPECT_EQ(nvram_load(), -1);
    EXPECT_EQ(root.get("/tmp/victim"), "precious");
    struct stat st {};
    // lstat looks at the name itself. stat would follow a link that was still there and report the
    // victim as a regular file.
    ASSERT_EQ(sys::lstat("/tmp/nvram.refused", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(root.get("/tmp/nvram.refused"), damaged);
    // The messages may name the files but must not quote their contents.
    EXPECT_EQ(root.get("/dev/console").find("secret"), std::string::npos);

    // The second half repeats the load with a folder blocking the name. The working copy goes too,
    // so that the defaults found in it afterwards can only come from this second load.
    ASSERT_EQ(sys::unlink("/tmp/nvram"), 0);
    ASSERT_EQ(sys::unlink("/tmp/nvram.refused"), 0);
    ASSERT_EQ(sys::mkdir("/tmp/nvram.refused"), 0);  // nothing can be renamed over a folder
    EXPECT_EQ(nvram_load(), -1);
    EXPECT_EQ(root.get("/tmp/nvram"), "a=factory\n");
    EXPECT_NE(root.get("/dev/console")
                  .find("the refused copy of /dev/mtd22 could not be kept in "
                        "/tmp/nvram.refused: "),
              std::string::npos);
}

TEST(ConfigStore, CommitWritesTheWorkingCopyBehindItsIntegrityLine) {
    Device device("b=2\n");
    ASSERT_EQ(nvram_set("a", "1\n"), 0);
    ASSERT_EQ(nvram_commit(), 0);
    // The newline in a's value is written as the escape \n, which keeps the entry on one line. a
    // stands before b although it was set later.
    EXPECT_EQ(device.root().get("/dev/mtd22"), store::frame_flash_copy("a=1\\n\nb=2\n"));
}

TEST(ConfigStore, CommitWipeLoadRestoresTheCommittedValues) {
    Device device("wifi_ssid=factory\n");
    ASSERT_EQ(nvram_set("wifi_ssid", "home\x01net"), 0);
    ASSERT_EQ(nvram_set("wan_mode", "pppoe"), 0);
    ASSERT_EQ(nvram_commit(), 0);
    ASSERT_EQ(nvram_set("wan_mode", "dhcpc"), 0);  // not committed
    ASSERT_EQ(nvram_set("later", "1"), 0);         // not committed

    ASSERT_EQ(sys::unlink("/tmp/nvram"), 0);  // a reboot loses the RAM copy
    // The cache still knew this key a moment ago; with the file gone it must not answer from
    // memory.
    EXPECT_EQ(get("wifi_ssid"), std::nullopt);
    EXPECT_EQ(nvram_load(), 0);
    EXPECT_EQ(get("wifi_ssid"), "home\x01net");
    EXPECT_EQ(get("wan_mode"), "pppoe");
    EXPECT_EQ(get("later"), std::nullopt);
}

TEST(ConfigStore, FactoryRestoreByCopyingTheDefaults) {
    Device device("wan_mode=dhcpc\n");
    ASSERT_EQ(nvram_set("wan_mode", "pppoe"), 0);
    ASSERT_EQ(nvram_commit(), 0);
    // The flash copy is an ordinary file here, so erasing empties it and does not remove it. The
    // next load takes the empty file as an erased partition.
    ASSERT_EQ(store::erase_flash_copy(), 0);
    EXPECT_EQ(device.root().get("/dev/mtd22"), "");
    EXPECT_EQ(nvram_load(), -1);  // nothing stored: the start-up applet restores the defaults
    EXPECT_EQ(get("wan_mode"), "dhcpc");
}

// Outside writers (a `cp`, an editor) change the working copy under the cache; the next get must see
// it at once, even in the same clock tick, with the same size and the same inode.
TEST(ConfigStore, AFileChangedUnderTheCacheIsSeenByTheNextGet) {
    struct Case {
        const char* what;
        // A plain function pointer suffices, since the lambdas capture nothing: they reach the
        // file by its path in the current root.
        void (*change)();
        std::optional<std::string> a;
    } cases[] = {
        {"rewritten in place, same size", [] { sys::write_file("/tmp/nvram", "a=2\nb=1\n"); }, "2"},
        {"replaced by rename", [] { sys::replace_file("/tmp/nvram", "a=3\n"); }, "3"},
        {"cp of a longer file", [] { sys::write_file("/tmp/nvram", "a=factory default\n"); },
         "factory default"},
        {"emptied", [] { sys::write_file("/tmp/nvram", ""); }, std::nullopt},
        {"removed", [] { sys::unlink("/tmp/nvram"); }, std::nullopt},
    };
    for (const Case& c : cases) {
        Device device("a=1\nb=1\n");
        ASSERT_EQ(get("a"), "1");
        // The first get may scan the file, the second answers from the index. Reading twice makes
        // sure that the cache is fully built when the file changes under it.
        ASSERT_EQ(get("a"), "1");
        c.change();
        EXPECT_EQ(get("a"), c.a) << c.what;
    }
}

// A working copy copied in by hand keeps its comments and order; a set touches only its key's lines.
TEST(ConfigStore, SetsEditOnlyTheirKeysLines) {
    Device device;
    // Written straight into the file, past the store's own formatting: b appears twice, one line
    // has no '=', the escape in c is unknown and the last line lacks its newline.
    device.root().put("/tmp/nvram", "# from the defaults\nb=1\na=1\nb=2\nbroken line\nc=\\q\nlast=1");
    EXPECT_EQ(get("b"), "2");  // the last line of a key counts
    // c has no other line than the one with the bad escape, so it reads as absent.
    EXPECT_EQ(get("c"), std::nullopt);

    // The steps build on each other, each starting from the file the one before left. Setting b
    // folds its two lines into one at the place of the first, and setting c replaces its
    // unreadable line. The new key zz goes to the end, which first completes the line last=1 with
    // a newline, while d is put in before last. The comment and the broken line survive every
    // step.
    struct Step {
        const char* key;
        const char* value;  // nullptr: unset
        std::string file;
    } steps[] = {
        {"b", "3", "# from the defaults\nb=3\na=1\nbroken line\nc=\\q\nlast=1"},
        {"c", "o\nk", "# from the defaults\nb=3\na=1\nbroken line\nc=o\\nk\nlast=1"},
        {"zz", "x", "# from the defaults\nb=3\na=1\nbroken line\nc=o\\nk\nlast=1\nzz=x\n"},
        {"d", "4", "# from the defaults\nb=3\na=1\nbroken line\nc=o\\nk\nd=4\nlast=1\nzz=x\n"},
        {"a", nullptr, "# from the defaults\nb=3\nbroken line\nc=o\\nk\nd=4\nlast=1\nzz=x\n"},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(step.value ? nvram_set(step.key, step.value) : nvram_unset(step.key), 0) << step.key;
        EXPECT_EQ(device.root().get("/tmp/nvram"), step.file) << step.key;
        EXPECT_EQ(get(step.key), step.value ? std::optional<std::string>(step.value) : std::nullopt);
    }
}

// The first read of a changed copy scans for its key, the next ones use the index: a hand-written
// copy answers both alike, for keys hidden in other lines and for bad lines.
TEST(ConfigStore, AScanOfAChangedCopyAnswersAsTheIndex) {
    // Built to mislead a plain text search: "mode=" occurs inside the comment and inside wan_mode,
    // and "lan" begins lan_ipaddr. The escapes of esc stand for a newline and a backslash; bad
    // asks for a zero byte, which a C text cannot carry.
    const std::string copy =
        "# mode=comment\n"
        "wan_mode=dhcpc\n"
        "mode_x=1\n"
        "dup=good\n"
        "dup=\\q\n"
        "esc=\\x0a\\\\\n"
        "bad=\\x00\n"
        "lan_ipaddr=10.0.0.1\n"
        "wan_mode=pppoe\n"
        "last=no newline";
    struct Case {
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {"wan_mode", "pppoe"},       // the last line of a key counts
        {"mode", std::nullopt},      // inside other keys and a comment only
        {"lan", std::nullopt},       // the start of another key
        {"dup", "good"},             // a bad later line does not hide the good one
        {"esc", "\n\\"},             // escapes undone
        {"bad", std::nullopt},       // its only line is bad
        {"last", "no newline"},      // the last line without its newline
        {"# mode", std::nullopt},    // not a key
        {"mode_x=1", std::nullopt},  // not a key either
    };
    for (const Case& c : cases) {
        // Each key needs its own freshly written copy, because only the first read after a change
        // scans. With a shared Device, later keys would all be answered from the index.
        Device device;
        device.root().put("/tmp/nvram", copy);
        EXPECT_EQ(get(c.key), c.value) << c.key << " (scanned)";
        EXPECT_EQ(get(c.key), c.value) << c.key << " (indexed)";
        // A key other than the one scanned for must be found too, so what the first read leaves
        // behind may not stand for the whole file.
        EXPECT_EQ(get("lan_ipaddr"), "10.0.0.1") << "after " << c.key;
    }
}

TEST(ConfigStore, SetsOfOtherProcessesAreSeenAtOnce) {
    Device device("a=0\n");
    for (int round = 1; round <= 20; ++round) {
        // Puts the old value into the parent's cache, so the read after the child's set would
        // expose a stale one. The file's size changes only in the step from 9 to 10; in the other
        // rounds size alone would not reveal the change.
        ASSERT_EQ(get("a"), std::to_string(round - 1));
        pid_t pid = fork();
        // _exit leaves the child without returning into the test or running exit handlers, so only
        // the parent carries on. The exit code carries the result of the set.
        if (pid == 0) _exit(nvram_set("a", std::to_string(round).c_str()) == 0 ? 0 : 1);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(get("a"), std::to_string(round));
    }
}

TEST(ConfigStore, StoreFilesAreReadableByRootOnly) {
    Device device;
    // One write for each store, so that all the files listed below exist; the lock file of the
    // working copy is made along the way.
    ASSERT_EQ(nvram_set("wifi_psk_pwd", "secret"), 0);
    ASSERT_EQ(nvram_commit(), 0);
    ASSERT_EQ(nvram_bcm_set("wps_device_pin", "12345670"), 0);
    ASSERT_EQ(nv_set("wan", "pppd_cmd_", 1, "pppd"), 0);
    for (const char* file :
         {"/tmp/nvram", "/dev/mtd22", "/tmp/nvram.bcm", "/tmp/nv/wan", "/tmp/nvram.lock"}) {
        struct stat st {};
        ASSERT_EQ(sys::stat(file, &st), 0) << file;
        // Compared for equality, so a missing owner bit fails as well as an extra one for group or
        // others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
}

TEST(VolatileStore, DelDeletesAndOtherValuesAreStored) {
    Device device;
    ASSERT_EQ(nvram_bcm_set("wps_status", "busy"), 0);
    EXPECT_EQ(taken(nvram_get_func("wps_status", "/tmp/nvram.bcm")), "busy");
    EXPECT_EQ(nvram_bcm_set("wps_status", "*DEL*"), 0);
    EXPECT_EQ(taken(nvram_get_func("wps_status", "/tmp/nvram.bcm")), std::nullopt);
    // Deleting a key that was never stored succeeds, as nvram_unset does for the configuration.
    EXPECT_EQ(nvram_bcm_set("never_set", "*DEL*"), 0);
    // Only the exact text *DEL* deletes. A value that merely begins with it is stored like any
    // other.
    EXPECT_EQ(nvram_bcm_set("marker", "*DEL* not quite"), 0);
    EXPECT_EQ(taken(nvram_get_func("marker", "/tmp/nvram.bcm")), "*DEL* not quite");
    // The volatile store is not the configuration.
    EXPECT_EQ(get("marker"), std::nullopt);
}

TEST(VolatileStore, ReadsOfOtherStoreFiles) {
    Device device("fw_services_def=a:b\n");
    ASSERT_EQ(nvram_set("fw_services_def", "changed"), 0);
    // The set changed the working copy alone, so the defaults file still gives the factory value
    // for the same key.
    EXPECT_EQ(taken(nvram_get_func("fw_services_def", "/etc/default")), "a:b");
    EXPECT_EQ(taken(nvram_get_func("fw_services_def", "/tmp/nvram")), "changed");
    EXPECT_EQ(taken(nvram_get_func("fw_services_def", "/no/such/file")), std::nullopt);
    EXPECT_EQ(taken(nvram_get_func("fw_services_def", nullptr)), std::nullopt);
}

TEST(IndexedKeys, NamesOfInstancesAndBands) {
    // Lengths just below, at and above the limit of 31 characters. With 30, band 0 and n 12, only
    // the '1' fits and the '2' is lost; with band 1 and n 2, the band digit takes the last place.
    // At 31 no digit fits, and 40 is cut to 31 as soon as a digit should follow.
    const std::string name30(30, 'n');
    const std::string name31(31, 'm');
    const std::string name40(40, 'l');
    struct Case {
        std::string key;
        int band;
        int n;
        std::string expected;
    } cases[] = {
        {"wan_mode", 0, 1, "wan_mode"},
        {"wan_mode", 0, 0, "wan_mode"},
        {"wan_mode", 0, -1, "wan_mode"},
        {"wan_mode", 0, 2, "wan_mode2"},
        {"wifi_ssid", 1, 0, "wifi_ssid1"},
        {"wifi_ssid", 1, 2, "wifi_ssid12"},
        {"wifi_ssid", 0, 2, "wifi_ssid2"},
        {"wifi_key1", 0, 1, "wifi_key1"},
        {"wifi_key1", 1, 1, "wifi_key11"},
        {"wifi_mac", -1, 3, "wifi_mac3"},
        {name30, 0, 12, name30 + "1"},
        {name30, 1, 2, name30 + "1"},
        {name31, 1, 2, name31},
        // Nothing appended: the name is used as it is, however long.
        {name40, 0, 1, name40},
        {name40, 0, -3, name40},
        {name40, -1, 0, name40},
        {name40, 1, 1, name40.substr(0, 31)},
        {name40, 0, 2, name40.substr(0, 31)},
    };
    for (const Case& c : cases) {
        // Room for 31 characters and the ending zero. The returned pointer is either this buffer
        // or the case's own key, so both must still be alive when it is compared.
        char out[32];
        const char* key = indexed_key(out, c.key.c_str(), c.band, c.n);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(std::string(key), c.expected) << c.key << " band " << c.band << " n " << c.n;
    }
}

// Band 1 with n 2 reads wifi_ssid12, and n 1 reads the bare wan_mode, not a wan_mode1.
TEST(IndexedKeys, IndexedReadsUseTheSameNames) {
    Device device("wifi_ssid12=second five\nwan_mode2=pppoe\nwan_mode=dhcpc\nwan_mtu3=1400\n");
    EXPECT_EQ(taken(nvram_get_idx_n("wifi_ssid", 1, 2)), "second five");
    EXPECT_EQ(taken(nvram_get_n("wan_mode", 2)), "pppoe");
    EXPECT_EQ(taken(nvram_safe_get_n("wan_mode", 1)), "dhcpc");
    EXPECT_EQ(int_nvram_n("wan_mtu", 3), 1400);
}

TEST(Helpers, NumbersFlagsAndFilters) {
    // The default applies only to NULL and "". Text without leading digits gives 0, so "abc" with
    // default 5 reads as 0, while "12abc" reads as 12. Values beyond the range of int stop at its
    // limits.
    struct Number {
        const char* text;
        int def;
        int expected;
    } numbers[] = {
        {nullptr, 8443, 8443},
        {"", 7, 7},
        {"42", 0, 42},
        {"-7", 0, -7},
        {"12abc", 0, 12},
        {"abc", 5, 0},
        {"99999999999", 0, INT_MAX},
        {"-99999999999", 0, INT_MIN},
    };
    for (const Number& c : numbers) {
        EXPECT_EQ(nvram_to_i(c.text, c.def), c.expected) << (c.text ? c.text : "NULL");
    }
    EXPECT_EQ(strNull(nullptr), 1);
    EXPECT_EQ(strNull(""), 1);
    EXPECT_EQ(strNull("0"), 0);

    // An array, not a pointer to a literal, because the helper writes into the text it is given.
    char text[] = "http:tcp:80:80";
    EXPECT_STREQ(get_filter_str(text, ':', '\x02'),
                 "http\x02tcp\x02"
                 "80\x02"
                 "80");
    EXPECT_EQ(get_filter_str(nullptr, ':', ';'), nullptr);
}

}  // namespace
