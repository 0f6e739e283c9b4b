// The store files live in /tmp, where other users may plant links and where writers killed midway
// leave their temporary files behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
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

using store::testing::get;

std::vector<std::string> temporary_files(const std::string& folder, const std::string& target) {
    std::vector<std::string> names;
    DIR* dir = sys::opendir(folder);
    if (dir == nullptr) return names;
    while (const struct dirent* entry = ::readdir(dir)) {
        if (sys::is_replace_temporary(entry->d_name, target)) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

// Runs the write in a child whose files may not grow past a few bytes: the kernel kills it with
// SIGXFSZ in the middle of writing its temporary file, as a writer killed at that moment.
void killed_while_writing(const std::function<void()>& write) {
    sys::testing::program_run run = sys::testing::run_in_child([&] {
        const struct rlimit no_core { 0, 0 }, small_files{64, 64};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::setrlimit(RLIMIT_FSIZE, &small_files);
        ::signal(SIGXFSZ, SIG_DFL);
        write();
        return 0;
    });
    ASSERT_EQ(run.status, -1) << "the writer was not killed: " << run;
}

const std::string kBig(4096, 'v');

// A get by a process that has not opened the store before, as a script's nvram get.
int get_by_the_tool() {
    sys::testing::program_run run =
        sys::testing::run_program(NVRAM_TOOL, {NVRAM_TOOL, "get", "a"}, {"SVCMUX_ROOT=" + sys::root()});
    return run.status == 0 && run.out == "1\n" ? 0 : 1;
}

TEST(StoreFiles, LinksPlantedAtTheirNamesAreNeverFollowed) {
    // A link at a lock file's name is refused (the write fails): removing it is not safe against a
    // writer making the lock file at the same moment. One at a store's name is replaced by the write.
    struct Case {
        const char* what;
        const char* link;                // a link planted here ...
        bool target_exists;              // ... to /tmp/victim, which holds "secret=1\n" or is absent
        std::function<int()> act;        // what a process of the system then does
        int result;                      // with this result
        std::optional<std::string> got;  // and what the configuration then holds for key a
    } cases[] = {
        {"lock of the working copy, set", "/tmp/nvram.lock", true, [] { return nvram_set("a", "2"); }, -1,
         "1"},
        {"lock of the working copy, get", "/tmp/nvram.lock", true, get_by_the_tool, 0, "1"},
        {"missing lock file, get", "/tmp/nvram.lock", false, get_by_the_tool, 0, "1"},
        {"missing lock file, set", "/tmp/nvram.lock", false, [] { return nvram_set("a", "2"); }, -1, "1"},
        {"lock of the volatile store", "/tmp/nvram.bcm.lock", true, [] { return nvram_bcm_set("v", "1"); },
         -1, "1"},
        {"lock of a runtime section", "/tmp/nv/wan.lock", false, [] { return nv_set("wan", "up_", 1, "1"); },
         -1, "1"},
        {"working copy", "/tmp/nvram", true, [] { return 0; }, 0, std::nullopt},
        {"working copy, then loaded", "/tmp/nvram", true, nvram_load, -1, "1"},
        {"volatile store", "/tmp/nvram.bcm", true, [] { return nvram_bcm_set("v", "1"); }, 0, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scoped_root root;
        root.put("/etc/default", "a=1\n");
        root.put("/tmp/nv/.keep", "");
        if (c.target_exists) root.put("/tmp/victim", "secret=1\n");
        nvram_load();
        sys::unlink(c.link);
        ASSERT_EQ(sys::symlink(sys::path("/tmp/victim"), c.link), 0);

        EXPECT_EQ(c.act(), c.result);
        EXPECT_EQ(get("a"), c.got);
        EXPECT_EQ(get("secret"), std::nullopt);
        EXPECT_EQ(store::taken(nvram_get_func("secret", "/tmp/nvram.bcm")), std::nullopt);
        if (c.target_exists)
            EXPECT_EQ(root.get("/tmp/victim"), "secret=1\n");
        else
            EXPECT_FALSE(sys::exists("/tmp/victim"));
    }
}

TEST(StoreFiles, AWriteRemovesWhatKilledWritersOfItsStoreLeft) {
    struct Case {
        const char* what;
        std::function<void()> killed;
        std::function<int()> next;
        const char* folder;
        const char* target;
    } cases[] = {
        {"working copy", [] { nvram_set("big", kBig.c_str()); }, [] { return nvram_set("a", "2"); }, "/tmp",
         "nvram"},
        {"flash copy", [] { nvram_commit(); }, [] { return nvram_commit(); }, "/dev", "mtd22"},
        {"volatile store", [] { nvram_bcm_set("big", kBig.c_str()); }, [] { return nvram_bcm_set("a", "2"); },
         "/tmp", "nvram.bcm"},
        {"runtime section", [] { nv_set("wan", "big_", 1, kBig.c_str()); },
         [] { return nv_set("wan", "a_", 1, "2"); }, "/tmp/nv", "wan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scoped_root root;
        root.put("/etc/default", "a=1\nfiller=" + kBig + "\n");
        root.put("/tmp/nv/wan", "filler_1=" + kBig + "\n");
        nvram_load();
        ASSERT_EQ(nvram_commit(), 0);
        ASSERT_EQ(nvram_bcm_set("filler", kBig.c_str()), 0);
        ASSERT_EQ(nvram_set("not_committed", "1"), 0);

        killed_while_writing(c.killed);
        ASSERT_EQ(temporary_files(c.folder, c.target).size(), 1u) << "the killed writer left nothing";
        EXPECT_EQ(c.next(), 0);
        EXPECT_EQ(temporary_files(c.folder, c.target), std::vector<std::string>{});
    }
}

// A pipe planted at a store's name would hold every reader that opens it.
TEST(StoreFiles, APipeAtAStoreNameIsNotWaitedOn) {
    scoped_root root;
    root.put("/etc/default", "a=1\n");
    nvram_load();
    for (const char* name : {"/tmp/nvram.bcm", "/tmp/nvram.bcm.lock"}) {
        SCOPED_TRACE(name);
        sys::unlink(name);
        ASSERT_EQ(::mkfifo(sys::path(name).c_str(), 0666), 0);
        sys::testing::program_run run = sys::testing::run_in_child([] {
            ::alarm(5);
            char* value = nvram_get_func("v", "/tmp/nvram.bcm");
            return value == nullptr ? 0 : 1;
        });
        EXPECT_EQ(run.status, 0) << run;
        sys::unlink(name);
    }
}

// Temporary files of other stores may belong to writers at work under their own lock.
TEST(StoreFiles, AWriteLeavesTheTemporaryFilesOfOtherStores) {
    scoped_root root;
    root.put("/etc/default", "a=1\n");
    nvram_load();
    killed_while_writing([] { nvram_bcm_set("big", kBig.c_str()); });
    ASSERT_EQ(temporary_files("/tmp", "nvram.bcm").size(), 1u);
    EXPECT_EQ(nvram_set("a", "2"), 0);
    EXPECT_EQ(temporary_files("/tmp", "nvram.bcm").size(), 1u);
}

}  // namespace
