/*
 * Runs the sectioned-file readers, the store's set-up and the file helpers against a store_device
 * and compares return codes, texts and files. Each test makes its own device first, since several
 * of the functions take fixed paths such as /share/message.txt, and then puts there the files it
 * needs. The reader of single values runs from a table with one section and key per row, while the
 * other tests call one function in a given state of the store. The directory tests differ in which
 * files exist before the call, as that decides what gets seeded.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/sys/sys.h"
#include "libfetchq/fetchq.h"
#include "libfetchq/fetchq_testing.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

using fetchq::testing::store_device;

namespace {

const std::string kConf = "/mnt/shares/U/quorvel_downloader/conf";

// ---- sectioned files ------------------------------------------------------------------------------

const char kIni[] =
    "[first]\n"
    "  name  =   value with end   \r\n"
    "long=abcdefghijklmnopqrst\n"
    "other: no equals\n"
    "namex=not this\n"
    "[second]\n"
    "later=only here\n";

// size counts the ending zero, and value is compared only when code is 0.
struct GetStrCase {
    const char* what;
    const char* section;  // nullptr: the whole file
    const char* key;
    int size;
    int code;
    std::string value;
};

// The row with size 16 has room for 15 of the 20 letters and the zero. kIni opens with [first], so
// the row without a section fails at the first line. Size 400 is past 357 and takes the larger
// line buffer.
const GetStrCase kGetStr[] = {
    {"blanks around and trailing kept", "first", "name", 64, 0, "value with end   "},
    {"cut to the size", "first", "long", 16, 0, "abcdefghijklmno"},
    {"key only in a later section", "first", "later", 64, -1, ""},
    {"key in its section", "second", "later", 64, 0, "only here"},
    {"bracketed section name", "[second]", "later", 64, 0, "only here"},
    {"section name with line end", "second\n", "later", 64, 0, "only here"},
    {"missing section", "third", "name", 64, -1, ""},
    {"whole file ends at its first section", nullptr, "long", 64, -1, ""},
    {"large buffer", "first", "long", 400, 0, "abcdefghijklmnopqrst"},
};

class GetStrTable : public ::testing::TestWithParam<GetStrCase> {};

TEST_P(GetStrTable, ReadsTheValue) {
    const GetStrCase& c = GetParam();
    store_device dev;
    dev.put("/tmp/ini", kIni);
    FILE* in = sys::fopen("/tmp/ini", "r");
    ASSERT_NE(in, nullptr);
    // A writable copy, because PRO_2sect puts a zero in place of the line end in "second\n".
    std::string section = c.section != nullptr ? c.section : "";
    std::string out(static_cast<size_t>(c.size), '\0');
    EXPECT_EQ(PRO_GetStr(c.section != nullptr ? section.data() : nullptr, c.key, out.data(), c.size, in),
              c.code);
    if (c.code == 0) {
        EXPECT_EQ(std::string(out.c_str()), c.value);
    }
    std::fclose(in);
}

INSTANTIATE_TEST_SUITE_P(Cases, GetStrTable, ::testing::ValuesIn(kGetStr), sys::testing::case_name());

TEST(PRO_GetMsgByIndex, TakesTheNextLinesUpToABlankLine) {
    store_device dev;
    dev.put("/share/message.txt", "[msg]\n1=one\n2=two \r\nno equals\n3=three\n\n4=four\n");
    char texts[5][128] = {};
    char section[] = "msg";
    // The line without '=' is passed over, and the blank line ends the reading before 4=four, so 3
    // of the 5 places are filled.
    EXPECT_EQ(PRO_GetMsgByIndex(section, 1, 5, texts, nullptr), 3);
    EXPECT_STREQ(texts[0], "one");
    EXPECT_STREQ(texts[1], "two ");
    EXPECT_STREQ(texts[2], "three");
    EXPECT_EQ(PRO_GetMsgByIndex(section, 9, 5, texts, nullptr), -1);
    EXPECT_EQ(PRO_GetMsgByIndex(section, 1, 5, texts, "/missing"), -1);
}

TEST(ReadDownInfo, DefaultsForMissingAndInvalidValues) {
    store_device dev;
    down_info info{};
    EXPECT_EQ(ReadDownInfo(&info), -1);
    // ReadDownInfo opens the path under /mnt, so this relies on the device leading both paths to
    // one file.
    dev.put(
        "/tmp/mnt/shares/U/quorveldownload.conf",
        "[download]\ndown_enable=YES\nftp_mode=port\nthreads=0\nmax_run=-2\nmax_http_run=7\nstart_hour=23\n"
        "max_bps=4000000000\n");
    // Not in the file, so the value set here must survive the call.
    info.stop_min = 42;
    ASSERT_EQ(ReadDownInfo(&info), 0);
    EXPECT_EQ(info.down_enable, 0);
    EXPECT_EQ(info.ftp_mode, 1);
    EXPECT_EQ(info.threads, 1);
    EXPECT_EQ(info.max_task, 10);
    EXPECT_EQ(info.max_run, 5);
    EXPECT_EQ(info.max_http_run, 7);
    EXPECT_EQ(info.start_hour, 23);
    EXPECT_EQ(info.stop_min, 42);
    EXPECT_EQ(info.max_bps, 4000000000u);
}

// ---- the store's directories ---------------------------------------------------------------------------

void put_seeds(const store_device& dev) {
    dev.put("/etc/dht_277.dat", "dht seed");
    dev.put("/etc/settings.json", "{\"seed\":1}");
}

TEST(CreateDownloadDir, SeedsAFreshStore) {
    store_device dev;
    put_seeds(dev);
    create_download_dir();
    EXPECT_TRUE(dev.exists("/mnt/shares/U/quorvel_downloader/torrent"));
    EXPECT_EQ(dev.file(kConf + "/dht.dat"), "dht seed");
    EXPECT_EQ(dev.file(kConf + "/settings.json"), "{\"seed\":1}");
    EXPECT_EQ(dev.file(kConf + "/.version"), "2.77\n");
}

TEST(CreateDownloadDir, ASeededStoreGetsOnlyAMissingSeedBack) {
    store_device dev;
    put_seeds(dev);
    // The marker makes this store count as seeded; only dht.dat is missing.
    dev.put(kConf + "/.version", "2.77\n");
    dev.put(kConf + "/settings.json", "mine");
    create_download_dir();
    EXPECT_EQ(dev.file(kConf + "/dht.dat"), "dht seed");
    EXPECT_EQ(dev.file(kConf + "/settings.json"), "mine");
}

TEST(CreateDownloadDir, AnUnseededStoreHasItsSettingsReplaced) {
    store_device dev;
    put_seeds(dev);
    // There is no marker, so this file counts as left over.
    dev.put(kConf + "/settings.json", "old");
    create_download_dir();
    EXPECT_EQ(dev.file(kConf + "/settings.json"), "{\"seed\":1}");
}

TEST(CheckDownloadDir, ResetsTheShareWhenItsVolumeIsMissing) {
    store_device dev;
    // Passes with the volume the device starts with; W below has no directory.
    EXPECT_EQ(check_download_dir(), 0);
    nvram_bcm_set("sd_share_dir", "W");
    check_download_dir();
    EXPECT_EQ(store::taken(nvram_get_func("sd_share_dir", "/tmp/nvram.bcm")).value_or(""), "U");
}

TEST(CopyFile, CopiesLineByLine) {
    store_device dev;
    dev.put("/tmp/a", "one\ntwo\n");
    EXPECT_EQ(CopyFile("/tmp/a", "/tmp/b"), 0);
    EXPECT_EQ(dev.file("/tmp/b"), "one\ntwo\n");
    EXPECT_EQ(CopyFile("/tmp/missing", "/tmp/b"), -1);
    EXPECT_EQ(CopyFile(nullptr, "/tmp/b"), -1);
}

TEST(CopyFile, ThatCannotBeWrittenWholeFails) {
    store_device dev;
    dev.put("/tmp/a", "one\ntwo\n");
    // The machine's full device: every write fails as on a full file system.
    ASSERT_EQ(sys::symlink("/dev/full", "/tmp/b"), 0);
    // The 8 bytes fit the stream's buffer, so the error shows when fclose writes them out.
    EXPECT_EQ(CopyFile("/tmp/a", "/tmp/b"), -1);
}

TEST(GenDownloadFile, NamesTheTaskFileAndMakesItsSplitDirectory) {
    store_device dev;
    std::string name(128, 'n');
    // gen_download_file is told no sizes, so these buffers must hold whatever a name of 128
    // characters leads to.
    char path[769];
    char hex[513];
    gen_download_file(name.c_str(), path, hex);
    EXPECT_EQ(std::string(hex), fetchq::hex_name(name));
    EXPECT_EQ(std::string(path), store_device::task_path(name));
    EXPECT_TRUE(dev.exists(std::string(path).substr(0, std::string(path).rfind('/'))));
}

}  // namespace
