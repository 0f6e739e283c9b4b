// The command-line tools run as child processes against a scratch root, as scripts run them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/store/store_testing.h"

namespace {

using sys::testing::scoped_root;

using Result = sys::testing::program_run;

// Runs the tool with SVCMUX_ROOT pointing at the scratch root.
Result run(const scoped_root& root, const char* tool, const std::vector<std::string>& args) {
    // The tool's own path is argv[0], so args begin at argv[1] and an empty args runs the tool
    // without a word.
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), args.begin(), args.end());
    // The root goes through the environment because a root set inside this process does not reach
    // a program it starts.
    return sys::testing::run_program(tool, argv, {"SVCMUX_ROOT=" + root.dir()});
}

using store::testing::get;

// Compared as a whole with the tool's error text, final newline included, so a new subcommand in
// the tool's usage must be added here too.
constexpr char kNvramUsage[] = "usage: nvram get KEY | set KEY=VALUE | unset KEY | show | commit\n";

// One command line and its outcome: exit status, output and error text, in that order.
struct Step {
    std::vector<std::string> args;
    Result expected;
};

// The steps share one root and run in order, so each sees what earlier ones stored. A mismatch
// does not stop the run, so one failed set can make later steps fail as well.
void run_steps(const scoped_root& root, const char* tool, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        std::string line;
        for (const auto& a : step.args) line += a + " ";
        EXPECT_EQ(run(root, tool, step.args), step.expected) << line;
    }
}

TEST(NvramTool, ScriptsGetSetUnsetShowAndCommit) {
    scoped_root root;
    // With no flash copy in the new root, nvram_load fills the working copy from these defaults,
    // which is why wan_mode turns up in the output of show.
    root.put("/etc/default", "wan_mode=dhcpc\n");
    nvram_load();
    // The argument of set splits at its first '=', so "rule=x=y" stores "x=y" under rule. An empty
    // value prints a bare newline and a missing key prints nothing, both with status 0. get prints
    // the raw bytes, while show writes a newline as \n and byte 1 as \x01, one sorted entry per
    // line.
    run_steps(root, NVRAM_TOOL,
              {
                  {{"set", "a=1"}, {0, "", ""}},
                  {{"get", "a"}, {0, "1\n", ""}},
                  {{"set", "rule=x=y\x01z"}, {0, "", ""}},
                  {{"get", "rule"}, {0, "x=y\x01z\n", ""}},
                  {{"set", "note=two\nlines"}, {0, "", ""}},
                  {{"set", "empty="}, {0, "", ""}},
                  {{"get", "empty"}, {0, "\n", ""}},
                  {{"get", "missing"}, {0, "", ""}},
                  {{"unset", "a"}, {0, "", ""}},
                  {{"get", "a"}, {0, "", ""}},
                  {{"show"}, {0, "empty=\nnote=two\\nlines\nrule=x=y\\x01z\nwan_mode=dhcpc\n", ""}},
                  {{"commit"}, {0, "", ""}},
              });
    // The flash copy holds the same escaped text that show printed, inside the frame that
    // frame_flash_copy adds.
    EXPECT_EQ(root.get("/dev/mtd22"),
              store::frame_flash_copy("empty=\nnote=two\\nlines\nrule=x=y\\x01z\nwan_mode=dhcpc\n"));
    // The process that ran the library before sees the tool's sets at once.
    EXPECT_EQ(get("note"), "two\nlines");
}

// A wrong number of words, an unknown command or a set without '=' gets the usage line. A
// well-formed command with a bad key gets an error that quotes the key, as for "=1", whose key is
// empty.
TEST(NvramTool, RefusesBadInputWithAUsageLine) {
    scoped_root root;
    root.put("/etc/default", "a=1\n");
    nvram_load();
    run_steps(root, NVRAM_TOOL,
              {
                  {{}, {1, "", kNvramUsage}},
                  {{"get"}, {1, "", kNvramUsage}},
                  {{"get", "a", "b"}, {1, "", kNvramUsage}},
                  {{"set", "novalue"}, {1, "", kNvramUsage}},
                  {{"frob", "a"}, {1, "", kNvramUsage}},
                  {{"show", "all"}, {1, "", kNvramUsage}},
                  {{"set", "=1"}, {1, "", "nvram: invalid key \"\"\n"}},
                  {{"set", "a b=1"}, {1, "", "nvram: invalid key \"a b\"\n"}},
                  {{"get", "a=b"}, {1, "", "nvram: invalid key \"a=b\"\n"}},
              });
    // The refused sets left the working copy as it was loaded.
    EXPECT_EQ(root.get("/tmp/nvram"), "a=1\n");
}

// nvram_load is not called here, so there is no working copy. get still ends with status 0 and
// prints nothing, as for a missing key, while the other commands fail.
TEST(NvramTool, ReportsAConfigurationThatIsNotLoaded) {
    scoped_root root;
    run_steps(root, NVRAM_TOOL,
              {
                  {{"set", "a=1"}, {1, "", "nvram: cannot set a (is the configuration loaded?)\n"}},
                  {{"get", "a"}, {0, "", ""}},
                  {{"show"}, {1, "", "nvram: the configuration is not loaded\n"}},
                  {{"unset", "a"}, {1, "", "nvram: cannot unset a (is the configuration loaded?)\n"}},
                  {{"commit"}, {1, "", "nvram: commit failed (is the configuration loaded?)\n"}},
              });
    EXPECT_FALSE(sys::exists("/tmp/nvram"));
}

// Runs the tool in a child whose files may not grow past 64 bytes, as on a full /tmp: its writes
// fail (EFBIG here, ENOSPC there) and the tool goes on.
Result run_with_files_full(const scoped_root& root, const std::vector<std::string>& args) {
    // The limit and the signal setting are changed in a child, so the test process can still write
    // its own files afterwards.
    return sys::testing::run_in_child([&] {
        // Soft and hard limit are both 64 bytes. The limit and an ignored signal both survive
        // execv, so the tool inherits them; without ignoring SIGXFSZ, the first write past the
        // limit would kill the tool instead of failing with EFBIG.
        const struct rlimit small_files { 64, 64 };
        ::setrlimit(RLIMIT_FSIZE, &small_files);
        ::signal(SIGXFSZ, SIG_IGN);
        ::setenv("SVCMUX_ROOT", root.dir().c_str(), 1);
        std::vector<std::string> texts{NVRAM_TOOL};
        texts.insert(texts.end(), args.begin(), args.end());
        // These pointers lead into the strings of texts, so texts must be complete first: adding
        // to it later could move the strings and leave the pointers dangling.
        std::vector<char*> argv;
        for (std::string& text : texts) argv.push_back(text.data());
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(NVRAM_TOOL, argv.data());
        // Reached only when execv failed; 127 differs from the status 1 the tests expect, so a
        // tool that did not start cannot pass for one that reported an error.
        return 127;
    });
}

TEST(NvramTool, ReportsAWriteThatFailedOnALoadedConfiguration) {
    scoped_root root;
    // The filler makes the store 212 bytes long, so writing it out whole goes well past the
    // 64-byte limit.
    root.put("/etc/default", "a=1\nfiller=" + std::string(200, 'f') + "\n");
    nvram_load();
    const std::string error = std::strerror(EFBIG);
    // The same store accepts a set without the limit, which ties the failures below to the limit
    // alone.
    run_steps(root, NVRAM_TOOL, {{{"set", "b=2"}, {0, "", ""}}});
    // The message carries the system's error text here, not the question whether the configuration
    // is loaded.
    EXPECT_EQ(run_with_files_full(root, {"set", "a=2"}),
              (Result{1, "", "nvram: cannot set a: " + error + "\n"}));
    EXPECT_EQ(run_with_files_full(root, {"unset", "a"}),
              (Result{1, "", "nvram: cannot unset a: " + error + "\n"}));
    EXPECT_EQ(run_with_files_full(root, {"commit"}),
              (Result{1, "", "nvram: commit failed: " + error + "\n"}));
    // Neither the failed set to 2 nor the failed unset touched the stored value.
    EXPECT_EQ(get("a"), "1");
}

// The firmware update publishes its stage with the tool and then commits in its own process.
TEST(NvramTool, ItsSetsSurviveALaterCommitOfAnotherProcess) {
    scoped_root root;
    root.put("/etc/default", "upgrade=\n");
    nvram_load();
    // This process reads the store before the tool changes it. If its later set and commit worked
    // from that older state, the tool's two keys would be lost.
    EXPECT_EQ(get("upgrade"), "");
    ASSERT_EQ(run(root, NVRAM_TOOL, {"set", "upgrade=kill_them"}).status, 0);
    ASSERT_EQ(run(root, NVRAM_TOOL, {"set", "upgrade_default=1"}).status, 0);
    ASSERT_EQ(nvram_set("VQR_rebootReason", "6"), 0);
    ASSERT_EQ(nvram_commit(), 0);

    // With the working copy gone, nvram_load has to rebuild it from the flash copy, so the reads
    // below show what the commit really saved.
    ASSERT_EQ(sys::unlink("/tmp/nvram"), 0);
    ASSERT_EQ(nvram_load(), 0);
    EXPECT_EQ(get("upgrade"), "kill_them");
    EXPECT_EQ(get("upgrade_default"), "1");
    EXPECT_EQ(get("VQR_rebootReason"), "6");
}

TEST(NvramTool, TwoShellsSettingKeysAtOnceLoseNothing) {
    constexpr int kSets = 25;
    scoped_root root;
    // Empty defaults leave the shells' keys as the only entries to count.
    root.put("/etc/default", "");
    nvram_load();
    std::vector<pid_t> shells;
    for (const char* shell : {"x", "y"}) {
        pid_t pid = fork();
        if (pid == 0) {
            // Each set is a tool process of its own, so the two shells can interleave between and
            // during sets.
            for (int i = 0; i < kSets; ++i) {
                // Shell x at i = 24 passes "x24=24"; the prefixes keep the two shells' keys apart.
                std::string arg = std::string(shell) + std::to_string(i) + "=" + std::to_string(i);
                if (run(root, NVRAM_TOOL, {"set", arg}).status != 0) _exit(1);
            }
            // _exit skips the destructors of objects copied by fork, so the child does not clean
            // up the root the others still use.
            _exit(0);
        }
        shells.push_back(pid);
    }
    for (pid_t pid : shells) {
        int status = 0;
        waitpid(pid, &status, 0);
        // The raw wait status is 0 only for a normal exit with code 0, so a child killed by a
        // signal fails here too.
        EXPECT_EQ(status, 0);
    }
    auto entries = store::snapshot(store::working_copy());
    ASSERT_TRUE(entries);
    // Two shells with 25 distinct keys each give 50 entries; an overwritten update would leave
    // fewer.
    EXPECT_EQ(entries->size(), 2u * kSets);
    EXPECT_EQ(get("x24"), "24");
    EXPECT_EQ(get("y0"), "0");
}

// The runtime store needs no load step before the first set. Name and index join into one key, so
// "uptime_" and 1 show as uptime_1. show without a section adds a [section] heading to each group,
// and an unknown section prints nothing with status 0. An index with trailing text, such as "1x",
// is refused.
TEST(NvTool, ScriptsTheRuntimeStore) {
    scoped_root root;
    constexpr char kUsage[] =
        "usage: nv get SECTION NAME INDEX | set SECTION NAME INDEX VALUE | unset SECTION NAME INDEX | show "
        "[SECTION]\n";
    run_steps(
        root, NV_TOOL,
        {
            {{"set", "wan", "uptime_", "1", "1234"}, {0, "", ""}},
            {{"set", "wan", "wanif_", "2", "ppp2"}, {0, "", ""}},
            {{"set", "check_conn", "state_", "1", "line\none"}, {0, "", ""}},
            {{"get", "wan", "uptime_", "1"}, {0, "1234\n", ""}},
            {{"get", "wan", "uptime_", "2"}, {0, "", ""}},
            {{"show", "wan"}, {0, "uptime_1=1234\nwanif_2=ppp2\n", ""}},
            {{"show"}, {0, "[check_conn]\nstate_1=line\\none\n[wan]\nuptime_1=1234\nwanif_2=ppp2\n", ""}},
            {{"unset", "wan", "uptime_", "1"}, {0, "", ""}},
            {{"show", "wan"}, {0, "wanif_2=ppp2\n", ""}},
            {{"show", "usb"}, {0, "", ""}},
            {{"get", "wan", "uptime_"}, {1, "", kUsage}},
            {{"set", "wan", "uptime_", "1"}, {1, "", kUsage}},
            {{"list"}, {1, "", kUsage}},
            {{"get", "wan", "uptime_", "one"}, {1, "", "nv: invalid index \"one\"\n"}},
            {{"get", "wan", "uptime_", "1x"}, {1, "", "nv: invalid index \"1x\"\n"}},
            {{"set", "../etc", "passwd", "1", "x"}, {1, "", "nv: invalid section \"../etc\"\n"}},
            {{"show", "a/b"}, {1, "", "nv: invalid section \"a/b\"\n"}},
            {{"set", "wan", "a=b", "1", "x"}, {1, "", "nv: invalid name \"a=b\"\n"}},
        });
    // The library reads what the tool wrote.
    EXPECT_EQ(store::taken(nv_get("wan", "wanif_", 2)), "ppp2");
    // The refused section "../etc" created no such folder in the root.
    EXPECT_FALSE(sys::exists("/etc"));
}

TEST(FlashEraseTool, EmptiesTheStoresFlashCopy) {
    scoped_root root;
    root.put("/etc/default", "wan_mode=dhcpc\n");
    nvram_load();
    ASSERT_EQ(nvram_set("wan_mode", "pppoe"), 0);
    ASSERT_EQ(nvram_commit(), 0);
    // Erasing the store's own device leaves an empty file, not the 0xff bytes that other devices
    // get.
    EXPECT_EQ(run(root, FLASH_ERASE_TOOL, {"/dev/mtd22", "0", "100"}), (Result{0, "", ""}));
    EXPECT_EQ(root.get("/dev/mtd22"), "");
    ASSERT_EQ(sys::unlink("/tmp/nvram"), 0);
    // An empty flash copy makes the load return -1, yet the working copy is still filled from the
    // defaults: the committed pppoe is gone and dhcpc is back.
    EXPECT_EQ(nvram_load(), -1);
    EXPECT_EQ(get("wan_mode"), "dhcpc");
}

TEST(FlashEraseTool, ErasesBlocksOfOtherFlashDevices) {
    constexpr size_t kBlock = 131072;
    // Three full blocks and a tail of 100 bytes, 393316 in all, so that an erase reaching the
    // partial last block is covered.
    const std::string image(3 * kBlock + 100, 'd');
    // The arguments are device, first block and block count. Count 0 erases to the end, and a
    // count past the end stops there: from block 3, 16 blocks clear just the 100-byte tail. A
    // start beyond the end succeeds and changes nothing; a negative, missing or non-numeric
    // argument gives status 1 and leaves the image alone.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string after;
    } cases[] = {
        {{"/dev/mtd19", "0", "0"}, 0, std::string(image.size(), '\xff')},
        {{"/dev/mtd19", "1", "1"},
         0,
         image.substr(0, kBlock) + std::string(kBlock, '\xff') + image.substr(2 * kBlock)},
        {{"/dev/mtd19", "3", "16"}, 0, image.substr(0, 3 * kBlock) + std::string(100, '\xff')},
        {{"/dev/mtd19", "9", "1"}, 0, image},
        {{"/dev/mtd19", "-1", "1"}, 1, image},
        {{"/dev/mtd19", "0"}, 1, image},
        {{"/dev/mtd19", "x", "1"}, 1, image},
    };
    for (const Case& c : cases) {
        // A fresh root and image per case, so no case sees blocks erased by an earlier one.
        scoped_root root;
        root.put("/dev/mtd19", image);
        EXPECT_EQ(run(root, FLASH_ERASE_TOOL, c.args).status, c.status) << c.args[1];
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both large images on a
        // mismatch.
        EXPECT_TRUE(root.get("/dev/mtd19") == c.after) << "erase from block " << c.args[1];
    }
    scoped_root root;
    EXPECT_EQ(run(root, FLASH_ERASE_TOOL, {"/dev/mtd28", "0", "0"}),
              (Result{1, "", "flash_erase: /dev/mtd28: no such flash device\n"}));
}

TEST(FlashEraseTool, FindsTheBoardsDeviceWhereThePlatformTableSaysItIs) {
    scoped_root root;
    root.put("/etc/vendor_files", "mtd28=/var/vendor/dev/mtdblock28\n");
    // Four bytes and one full block make 131076 bytes, so the erase has to cover a short second
    // block as well.
    root.put("/var/vendor/dev/mtdblock28", "UBI#" + std::string(131072, 'd'));
    EXPECT_EQ(run(root, FLASH_ERASE_TOOL, {"/dev/mtd28", "0", "0"}), (Result{0, "", ""}));
    EXPECT_TRUE(root.get("/var/vendor/dev/mtdblock28") == std::string(131076, '\xff'));
    // The erase went to the mapped path and did not create a file under the name given on the
    // command line.
    EXPECT_FALSE(sys::exists("/dev/mtd28"));
}

}  // namespace
