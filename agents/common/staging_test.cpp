#include "agents/common/staging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "agents/common/updater_testing.h"
#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using updater::testing::entry;
using updater::testing::write_archive;

// A name of more than 100 characters goes ahead of its member in a GNU long-name record.
entry long_name(const std::string& name) {
    return {"././@LongLink", 'L', "", name + '\0'};
}

entry pax_path(const std::string& path) {
    std::string record = " path=" + path + "\n";
    std::string length = std::to_string(record.size() + 2);
    return {"PaxHeader/x", 'x', "", length + record};
}

struct MemberCase {
    const char* what;
    std::vector<entry> entries;
    const char* refused;  // nullptr: unpacked
};

class MemberLists : public ::testing::TestWithParam<MemberCase> {};

TEST_P(MemberLists, RefuseWhatCouldReachOutOfTheFolder) {
    platform::testing::device dev;
    write_archive("/tmp/p.tar.gz", GetParam().entries);
    std::optional<std::string> why = updater::refused_members("/tmp/p.tar.gz");
    if (GetParam().refused == nullptr) {
        EXPECT_EQ(why, std::nullopt);
    } else {
        ASSERT_TRUE(why.has_value());
        EXPECT_THAT(*why, HasSubstr(GetParam().refused));
    }
}

const std::string kLong(120, 'n');

INSTANTIATE_TEST_SUITE_P(
    Archives, MemberLists,
    ::testing::Values(
        MemberCase{"files_and_folders",
                   {{"./", '5'}, {"daemon", '0', "", "#!/bin/sh\n"}, {"www/", '5'}, {"www/index.html"}},
                   nullptr},
        MemberCase{"link_inside", {{"lib/", '5'}, {"lib/a.so.1"}, {"lib/a.so", '2', "a.so.1"}}, nullptr},
        MemberCase{"link_up_and_back_inside", {{"bin/x", '2', "../lib/x"}, {"lib/x"}}, nullptr},
        MemberCase{"hard_link_inside", {{"daemon"}, {"start", '1', "daemon"}}, nullptr},
        MemberCase{"long_name_inside", {long_name(kLong), {kLong.substr(0, 100)}}, nullptr},
        MemberCase{"dot_dot_name", {{"../daemon"}}, "member ../daemon is not inside"},
        MemberCase{"dot_dot_inside_a_name", {{"www/../../daemon"}}, "is not inside"},
        MemberCase{"absolute_name", {{"/etc/init.d/rcS"}}, "is not inside"},
        MemberCase{"long_name_stepping_out", {long_name("../../" + kLong), {"short"}}, "is not inside"},
        MemberCase{"pax_path_stepping_out", {pax_path("../evil"), {"harmless"}}, "is not inside"},
        MemberCase{"link_to_an_absolute_path", {{"etc", '2', "/etc"}}, "link etc leaves the folder"},
        MemberCase{"link_stepping_out", {{"www/up", '2', "../../tmp"}}, "link www/up leaves the folder"},
        MemberCase{"member_under_a_link",
                   {{"web", '2', "www"}, {"www/", '5'}, {"web/index.html"}},
                   "member web/index.html lies under a link"},
        MemberCase{"link_through_a_link_that_steps_up",
                   {{"s/", '5'}, {"s/d", '2', ".."}, {"x", '2', "s/d/.."}},
                   "link x leaves the folder"},
        MemberCase{"hard_link_to_outside", {{"shadow", '1', "../../etc/shadow"}}, "hard link shadow leaves"},
        MemberCase{
            "hard_link_to_an_absolute_path", {{"shadow", '1', "/etc/shadow"}}, "hard link shadow leaves"},
        MemberCase{"character_device", {{"mem", '3'}}, "member mem is a device"},
        MemberCase{"block_device", {{"mtd", '4'}}, "is a device"},
        MemberCase{"pipe", {{"fifo", '6'}}, "is a device"}),
    sys::testing::case_name());

TEST(MemberList, AnArchiveThatIsCutOrNoArchiveIsRefused) {
    platform::testing::device dev;
    write_archive("/tmp/cut.tar.gz", {{"daemon", '0', "", std::string(2000, 'x')}}, false);
    EXPECT_THAT(updater::refused_members("/tmp/cut.tar.gz").value_or(""), HasSubstr("ends inside"));
    EXPECT_THAT(updater::refused_members("/tmp/missing.tar.gz").value_or(""), HasSubstr("cannot be read"));
}

// A folder an unzip has filled is checked as a member list is.
struct TreeCase {
    const char* what;
    const char* link;     // a link "www" to this target; nullptr: none
    bool second_name;     // "daemon" has a second name
    bool pipe;            // a named pipe "fifo"
    const char* refused;  // nullptr: goes live
};

class UnpackedTrees : public ::testing::TestWithParam<TreeCase> {};

TEST_P(UnpackedTrees, RefuseWhatReachesOut) {
    const TreeCase& c = GetParam();
    platform::testing::device dev;
    dev.put("/tmp/u/daemon", "x");
    dev.put("/tmp/u/lib/a.so.1", "x");
    sys::symlink("a.so.1", "/tmp/u/lib/a.so");
    if (c.link) sys::symlink(c.link, "/tmp/u/www");
    if (c.second_name)
        std::filesystem::create_hard_link(sys::path("/tmp/u/daemon"), sys::path("/tmp/u/lib/d"));
    if (c.pipe) ::mkfifo(sys::path("/tmp/u/fifo").c_str(), 0600);
    std::optional<std::string> why = updater::refused_tree("/tmp/u");
    if (c.refused == nullptr) {
        EXPECT_EQ(why, std::nullopt);
    } else {
        EXPECT_THAT(why.value_or(""), HasSubstr(c.refused));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, UnpackedTrees,
    ::testing::Values(TreeCase{"files_and_an_inner_link", nullptr, false, false, nullptr},
                      TreeCase{"link_up_and_back_in", "lib/../daemon", false, false, nullptr},
                      TreeCase{"link_to_an_absolute_path", "/etc", false, false,
                               "link www leaves the folder"},
                      TreeCase{"link_stepping_out", "../..", false, false, "link www leaves the folder"},
                      TreeCase{"second_name", nullptr, true, false, "has another name"},
                      TreeCase{"named_pipe", nullptr, false, true, "special file"}),
    sys::testing::case_name());

mode_t mode_of(const std::string& device_path) {
    struct stat st {};
    sys::stat(device_path, &st);
    return st.st_mode & 07777;
}

std::vector<std::string> names_in(const std::string& device_dir, const std::string& prefix = "") {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(sys::path(device_dir)))
        if (e.path().filename().string().starts_with(prefix)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(StagingFolder, IsPrivateBesideTheLiveFolderAndGoesWithAllItHolds) {
    platform::testing::device dev;
    sys::mkdir_p("/tmp/kwilt");
    sys::mkdir_p("/tmp/kwilt.staging-left/unpacked");  // a killed updater's
    std::string path;
    {
        updater::staging_folder staging("/tmp/kwilt");
        ASSERT_TRUE(staging.made());
        path = staging.path();
        EXPECT_TRUE(path.starts_with("/tmp/kwilt.staging-"));
        EXPECT_EQ(mode_of(path), 0700);
        dev.put(path + "/unpacked/daemon", "x");
        EXPECT_THAT(names_in("/tmp", "kwilt"), ElementsAre("kwilt", path.substr(5)));
    }
    EXPECT_THAT(names_in("/tmp", "kwilt"), ElementsAre("kwilt"));
}

TEST(StagingFolder, EntriesMoveInOverTheLiveOnesWhichGoAside) {
    platform::testing::device dev;
    dev.put("/tmp/kwilt/daemon", "old");
    dev.put("/tmp/kwilt/version.txt", "kept");
    dev.put("/tmp/kwilt/www/old.html", "old");
    dev.put("/tmp/s/unpacked/daemon", "new");
    dev.put("/tmp/s/unpacked/www/index.html", "new");
    EXPECT_TRUE(updater::move_entries("/tmp/s/unpacked", "/tmp/kwilt", "/tmp/s/replaced"));
    EXPECT_THAT(names_in("/tmp/kwilt"), ElementsAre("daemon", "version.txt", "www"));
    EXPECT_THAT(names_in("/tmp/kwilt/www"), ElementsAre("index.html"));
    EXPECT_EQ(dev.file("/tmp/kwilt/daemon"), "new");
    EXPECT_THAT(names_in("/tmp/s/unpacked"), IsEmpty());
    EXPECT_THAT(names_in("/tmp/s/replaced"), ElementsAre("daemon", "www"));
}

}  // namespace
