/*
 * Checks that an unpacked package can change a live folder only as a whole and only inside it. The
 * first part feeds archives to refused_members and ready-made trees to refused_tree, comparing the
 * reason given or its absence. The second part fills a staging_folder's unpacked() by hand, calls
 * go_live and compares listings of the live folder from before and after. Rollback is reached in
 * two ways: a rename that fails inside go_live, and a staging folder with a journal left on disk,
 * which the constructor of the next staging_folder for the same live folder deals with.
 */
#include "agents/common/staging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
using namespace std::string_literals;

using updater::testing::entry;
using updater::testing::write_archive;

// A name of more than 100 characters goes ahead of its member in a GNU long-name record.
entry long_name(const std::string& name) {
    // The NUL belongs to the record's data, as GNU tar ends the name with one. The header after
    // this record carries only a shortened name, which the long one overrides.
    return {"././@LongLink", 'L', "", name + '\0'};
}

// A pax record begins with its own length in decimal, the digits included. Adding 2 is right while
// the total has two digits, that is for paths of 1 to 90 characters: "../evil" gives a record of
// 14, so the length is 16 and the data "16 path=../evil" with a line end.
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

// Nothing is unpacked here: the verdict comes from the member list alone. The reason is matched by
// a part of its text, so a case also shows which rule refused it, not just that one did.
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

// Longer than the 100 characters a tar header's name field holds, so it can only travel in a
// long-name record.
const std::string kLong(120, 'n');

// Link names are gathered from the whole list first, so a member under a link is refused wherever
// the link stands. In link_through_a_link_that_steps_up, x reads as s/d/.., which looks like s;
// but s/d is itself a link to the top folder, so the last step would lead out, and link_target
// stops as soon as it has to step on from a link. Hard links depend on order instead: when b names
// a, the later link has already taken the place of the file a, so b is refused.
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
        MemberCase{"pipe", {{"fifo", '6'}}, "is a device"},
        MemberCase{"dot_as_a_link", {{".", '2', "/etc"}}, "member . names the folder itself"},
        MemberCase{"dot_slash_as_a_file", {{"./", '0', "", "x"}}, "member ./ names the folder itself"},
        MemberCase{"dot_as_a_folder", {{".", '5'}, {"daemon"}}, nullptr},
        MemberCase{
            "file_named_as_a_folder", {{"www/", '0', "", "x"}}, "member www/ names a folder but is none"},
        MemberCase{"setuid_file", {{"su", '0', "", "#!", 04755}}, "member su has a set-user-ID"},
        MemberCase{"setgid_folder", {{"www/", '5', "", "", 02755}}, "member www/ has a set-user-ID"},
        MemberCase{"sticky_folder", {{"tmp/", '5', "", "", 01777}}, "member tmp/ has a set-user-ID"},
        MemberCase{"link_with_any_mode", {{"lib/a.so.1"}, {"lib/a.so", '2', "a.so.1", "", 07777}}, nullptr},
        MemberCase{"hard_link_to_a_later_file",
                   {{"start", '1', "daemon"}, {"daemon"}},
                   "hard link start names no file the package made before it"},
        MemberCase{"hard_link_to_a_link",
                   {{"lib/", '5'}, {"lib/up", '2', ".."}, {"x", '1', "lib/up"}},
                   "hard link x names no file"},
        MemberCase{"hard_link_to_a_file_a_link_replaced",
                   {{"a"}, {"a", '2', "lib"}, {"lib/", '5'}, {"b", '1', "a"}},
                   "hard link b names no file"},
        MemberCase{"file_of_no_data_naming_a_target_outside",
                   {{"shadow", '0', "/etc/shadow"}},
                   "hard link shadow leaves the folder"}),
    sys::testing::case_name());

// What a lone zero block used to hide from the check: busybox's tar goes on after it.
TEST(MemberList, MembersAfterALoneZeroBlockAreChecked) {
    platform::testing::device dev;
    // One member for each rule: a pipe, a link to an absolute path, a hard link that steps out and
    // a set-user-ID file.
    for (const entry& hidden : std::vector<entry>{{"fifo", '6'},
                                                  {"passwd", '2', "/etc/passwd"},
                                                  {"shadow", '1', "../../tmp/nvram"},
                                                  {"su", '0', "", "#!/bin/sh\n", 04755}}) {
        // The single zero block stands between daemon and the hidden member; the 1024 zero bytes
        // at the end are the two 512-byte blocks that properly close a tar archive. A reader that
        // stopped at the first zero block would see daemon only and accept the archive.
        updater::testing::write_gzip(
            "/tmp/p.tar.gz", updater::testing::tar_bytes({{"daemon", '0', "", "#!"}}) +
                                 updater::testing::kZeroBlock + updater::testing::tar_bytes({hidden}) +
                                 std::string(1024, '\0'));
        // An accepted archive turns into "unpacked", which contains none of the hidden names, so
        // acceptance fails the match.
        EXPECT_THAT(updater::refused_members("/tmp/p.tar.gz").value_or("unpacked"), HasSubstr(hidden.name))
            << hidden.name;
    }
}

// nullopt means accepted, so an archive that cannot be read to its end must yield a reason.
// value_or("") turns a wrong acceptance into a failed match instead of an access to an empty
// optional.
TEST(MemberList, AnArchiveThatIsCutOrNoArchiveIsRefused) {
    platform::testing::device dev;
    write_archive("/tmp/cut.tar.gz", {{"daemon", '0', "", std::string(2000, 'x')}}, false);
    EXPECT_THAT(updater::refused_members("/tmp/cut.tar.gz").value_or(""), HasSubstr("ends inside"));
    EXPECT_THAT(updater::refused_members("/tmp/missing.tar.gz").value_or(""), HasSubstr("cannot be read"));
}

// A folder an unzip or tar has filled is checked as a member list is.
enum class second_name { none, inside, outside };
struct TreeCase {
    const char* what;
    const char* link;  // a link "www" to this target; nullptr: none
    second_name name;  // "daemon" has a second name in the tree, or outside it
    bool pipe;         // a named pipe "fifo"
    mode_t daemon_mode;
    const char* refused;  // nullptr: goes live
};

class UnpackedTrees : public ::testing::TestWithParam<TreeCase> {};

// The tree is built directly, without an archive, because refused_tree has to judge whatever lies
// on disk. The sys calls take device paths; std::filesystem and mkfifo work on the host, so their
// paths go through sys::path first.
TEST_P(UnpackedTrees, RefuseWhatReachesOut) {
    const TreeCase& c = GetParam();
    platform::testing::device dev;
    dev.put("/tmp/u/daemon", "x");
    sys::chmod("/tmp/u/daemon", c.daemon_mode);
    dev.put("/tmp/u/lib/a.so.1", "x");
    sys::symlink("a.so.1", "/tmp/u/lib/a.so");
    if (c.link) sys::symlink(c.link, "/tmp/u/www");
    // Both variants give daemon a link count of 2. With lib/d the walk sees both names and the
    // counts agree; with /tmp/d it sees one of two, and that difference is what refuses the tree.
    if (c.name != second_name::none)
        std::filesystem::create_hard_link(
            sys::path("/tmp/u/daemon"), sys::path(c.name == second_name::inside ? "/tmp/u/lib/d" : "/tmp/d"));
    if (c.pipe) ::mkfifo(sys::path("/tmp/u/fifo").c_str(), 0600);
    std::optional<std::string> why = updater::refused_tree("/tmp/u");
    if (c.refused == nullptr) {
        EXPECT_EQ(why, std::nullopt);
    } else {
        EXPECT_THAT(why.value_or(""), HasSubstr(c.refused));
    }
}

// The link www sits at the top, so "lib/../daemon" goes into lib, back out and ends at daemon,
// inside. "../.." fails at its first step, as there is nothing left to step out of.
INSTANTIATE_TEST_SUITE_P(
    Trees, UnpackedTrees,
    ::testing::Values(
        TreeCase{"files_and_an_inner_link", nullptr, second_name::none, false, 0755, nullptr},
        TreeCase{"link_up_and_back_in", "lib/../daemon", second_name::none, false, 0755, nullptr},
        TreeCase{"link_to_an_absolute_path", "/etc", second_name::none, false, 0755,
                 "link www leaves the folder"},
        TreeCase{"link_stepping_out", "../..", second_name::none, false, 0755, "link www leaves the folder"},
        TreeCase{"second_name_inside", nullptr, second_name::inside, false, 0755, nullptr},
        TreeCase{"second_name_outside", nullptr, second_name::outside, false, 0755,
                 "file daemon has a name outside the folder"},
        TreeCase{"named_pipe", nullptr, second_name::none, true, 0755, "special file"},
        TreeCase{"setuid_file", nullptr, second_name::none, false, 04755, "member daemon has a set-user-ID"}),
    sys::testing::case_name());

// Uses lstat, so for a link it gives the link's own mode and not its target's.
mode_t mode_of(const std::string& device_path) {
    struct stat st {};
    sys::lstat(device_path, &st);
    return st.st_mode & 07777;
}

// Lists one level only. A directory iterator gives no fixed order, so the names are sorted to suit
// ElementsAre.
std::vector<std::string> names_in(const std::string& device_dir, const std::string& prefix = "") {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(sys::path(device_dir)))
        if (e.path().filename().string().starts_with(prefix)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Every entry under a folder with its type, mode and content (a link's target), in order: two trees
// that list alike hold the same.
std::vector<std::string> tree(const std::string& device_dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(sys::path(device_dir))) {
        // Cuts off the host's path of the folder and leaves names such as "/www/index.html", so
        // listings do not depend on where the simulated device lies.
        std::string name = e.path().string().substr(sys::path(device_dir).size());
        std::string device_path = device_dir + name;
        // The link test has to come first, because is_directory follows links and would report a
        // link to a folder as a folder.
        std::string what = e.is_symlink()     ? "-> " + sys::read_link(device_path).value_or("")
                           : e.is_directory() ? "/"
                                              : sys::read_file(device_path).value_or("?");
        // The mode is printed in decimal: 0755 shows as 493 and 0644 as 420.
        out.push_back(name + " " + std::to_string(mode_of(device_path)) + " " + what);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(StagingFolder, IsPrivateBesideTheLiveFolderAndGoesWithAllItHolds) {
    platform::testing::device dev;
    sys::mkdir_p("/tmp/kwilt");
    // It has no journal, so there is nothing to roll back and it is simply removed.
    sys::mkdir_p("/tmp/kwilt.staging-left/unpacked");  // a killed updater's
    std::string path;
    {
        updater::staging_folder staging("/tmp/kwilt");
        ASSERT_TRUE(staging.made());
        path = staging.path();
        EXPECT_TRUE(path.starts_with("/tmp/kwilt.staging-"));
        EXPECT_EQ(mode_of(path), 0700);
        EXPECT_EQ(staging.unpacked(), path + "/unpacked");
        EXPECT_EQ(mode_of(staging.unpacked()), 0700);
        // substr(5) drops "/tmp/". Exactly two names also proves that the left folder went when
        // the new one was made.
        EXPECT_THAT(names_in("/tmp", "kwilt"), ElementsAre("kwilt", path.substr(5)));
    }
    // The closing brace ran the destructor, which removes the staging folder although go_live was
    // never called.
    EXPECT_THAT(names_in("/tmp", "kwilt"), ElementsAre("kwilt"));
}

// The old tree of the live folder, and the package going live over it.
class GoingLive : public ::testing::Test {
  protected:
    // Covers each way an entry can meet the package: daemon and www/index.html are replaced,
    // version.txt and www/old.html are not in the package and stay, and www is a folder on both
    // sides and is merged. lib is a link where the package brings a folder, so the link itself
    // must be moved aside and nothing written through it.
    GoingLive() {
        dev.put("/tmp/kwilt/daemon", "old daemon");
        dev.put("/tmp/kwilt/version.txt", "kept");
        dev.put("/tmp/kwilt/www/old.html", "old page");
        dev.put("/tmp/kwilt/www/index.html", "old index");
        dev.put("/tmp/elsewhere/keep", "not the app's");
        sys::symlink("/tmp/elsewhere", "/tmp/kwilt/lib");
    }
    // Takes the place of tar or unzip. www/img does not exist in the live folder, so it goes in as
    // a whole with one rename, its logo.png with it.
    void unpack(updater::staging_folder& staging) {
        std::string u = staging.unpacked();
        dev.put(u + "/daemon", "new daemon");
        dev.put(u + "/www/index.html", "new index");
        dev.put(u + "/www/img/logo.png", "logo");
        dev.put(u + "/lib/a.so", "library");
    }
    platform::testing::device dev;
};

TEST_F(GoingLive, UnpacksOverTheLiveFolderAndReplacesNoLinkTarget) {
    {
        updater::staging_folder staging("/tmp/kwilt");
        unpack(staging);
        // Open to others on purpose: go_live masks modes with 07755 before moving anything, so
        // 0777 becomes 0755, the 493 expected for daemon below. The live www is merged, not
        // replaced, and keeps its own mode.
        sys::chmod(staging.unpacked() + "/daemon", 0777);
        sys::chmod(staging.unpacked() + "/www", 0777);
        EXPECT_EQ(staging.go_live(), std::nullopt);
    }
    EXPECT_THAT(
        tree("/tmp/kwilt"),
        ElementsAre("/daemon 493 new daemon", "/lib 493 /", "/lib/a.so 420 library", "/version.txt 420 kept",
                    "/www 493 /", "/www/img 493 /", "/www/img/logo.png 420 logo",
                    "/www/index.html 420 new index", "/www/old.html 420 old page"));
    // Had the move followed the old lib link, a.so would have landed in /tmp/elsewhere.
    EXPECT_EQ(dev.file("/tmp/elsewhere/keep"), "not the app's");
    EXPECT_THAT(names_in("/tmp/elsewhere"), ElementsAre("keep"));
    EXPECT_THAT(names_in("/tmp", "kwilt"), ElementsAre("kwilt"));
}

TEST_F(GoingLive, MakesEveryEntryRootsAndClosedToOthers) {
    // go_live hands the entries to the effective user, so the expected owner 0 holds only when the
    // test runs as root, which the chown to 1000 needs too.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    updater::staging_folder staging("/tmp/kwilt");
    unpack(staging);
    sys::chown(staging.unpacked() + "/daemon", 1000, 1000);
    sys::chmod(staging.unpacked() + "/www/img", 0777);
    EXPECT_EQ(staging.go_live(), std::nullopt);
    struct stat st {};
    sys::lstat("/tmp/kwilt/daemon", &st);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(mode_of("/tmp/kwilt/www/img"), 0755);
}

TEST_F(GoingLive, ARefusedTreeLeavesTheLiveFolderAsItWas) {
    std::vector<std::string> before = tree("/tmp/kwilt");
    updater::staging_folder staging("/tmp/kwilt");
    unpack(staging);
    // One bad link deep in the tree is enough. The check runs over the whole tree before the first
    // rename, so daemon and the other acceptable entries stay out as well.
    sys::symlink("/etc", staging.unpacked() + "/www/etc");
    EXPECT_THAT(staging.go_live().value_or(""), HasSubstr("link www/etc leaves the folder"));
    EXPECT_EQ(tree("/tmp/kwilt"), before);
}

// The rename that fails: the one that would take this entry in.
std::string failing_rename;
// Compares the destination only. For an entry that replaces another, the move aside into replaced/
// therefore succeeds and the move in fails, the moment when the live folder lacks that entry.
// go_live takes a plain function pointer, which cannot carry state, so the entry is named in a
// global. The rollback calls sys::rename itself and is not affected.
int rename_failing_once(std::string_view from, std::string_view to) {
    if (to == failing_rename) {
        errno = EIO;
        return -1;
    }
    return sys::rename(from, to);
}

// A rename that fails part-way puts back what had been replaced and takes out what had come in:
// the live folder is the old tree, whichever entry failed.
class FailingPartWay : public GoingLive, public ::testing::WithParamInterface<const char*> {};

// With www/index.html as the failing entry, daemon and lib are already replaced and www/img is
// added. Rolling back goes last to first: the old index.html returns, www/img is removed, then the
// new lib and daemon make way for the link and the file set aside.
TEST_P(FailingPartWay, LeavesTheOldTree) {
    std::vector<std::string> before = tree("/tmp/kwilt");
    {
        updater::staging_folder staging("/tmp/kwilt");
        unpack(staging);
        failing_rename = GetParam();
        EXPECT_THAT(staging.go_live(rename_failing_once).value_or(""),
                    HasSubstr("an entry could not be moved into /tmp/kwilt"));
        // Compared while the staging folder still exists, so it is go_live that restored the tree.
        // The same check after the brace shows that the destructor takes nothing from the live
        // folder.
        EXPECT_EQ(tree("/tmp/kwilt"), before);
    }
    EXPECT_EQ(tree("/tmp/kwilt"), before);
    EXPECT_THAT(names_in("/tmp", "kwilt"), ElementsAre("kwilt"));
}

// In the order the entries go: daemon, lib (a link replaced by a folder), www/img (new),
// www/index.html.
INSTANTIATE_TEST_SUITE_P(Entries, FailingPartWay,
                         ::testing::Values("/tmp/kwilt/daemon", "/tmp/kwilt/lib", "/tmp/kwilt/www/img",
                                           "/tmp/kwilt/www/index.html"));

// A run killed after some of its renames (daemon replaced, lib added; www/index.html moved aside,
// its new one not yet in) is rolled back by the next staging folder: the live folder is the old tree.
TEST_F(GoingLive, AKilledRunIsRolledBackByTheNext) {
    std::vector<std::string> before = tree("/tmp/kwilt");
    // The name has to begin with "kwilt.staging-", as the constructor finds left folders by that
    // beginning.
    std::string left = "/tmp/kwilt.staging-Kx12ab";
    sys::mkdir(left, 0700);
    // Still lying in unpacked/ is how the rollback knows that this entry never came in. daemon and
    // lib are absent there, so their live versions count as new and are removed before the old
    // ones return.
    dev.put(left + "/unpacked/www/index.html", "new index");
    dev.put(left + "/replaced/daemon", "old daemon");
    sys::mkdir_p(left + "/replaced/www", 0700);
    sys::rename("/tmp/kwilt/www/index.html", left + "/replaced/www/index.html");
    sys::rename("/tmp/kwilt/lib", left + "/replaced/lib");
    dev.put("/tmp/kwilt/daemon", "new daemon");
    dev.put("/tmp/kwilt/lib/a.so", "library");
    // The s suffix is needed: a plain literal would end at the first NUL when made into a string,
    // leaving one record of three. There is no "D" record, so the run counts as unfinished.
    sys::write_file(left + "/journal", "Rdaemon\0Rlib\0Rwww/index.html\0"s, 0600);
    updater::staging_folder next("/tmp/kwilt");
    EXPECT_EQ(tree("/tmp/kwilt"), before);
    // The left folder is gone once its journal has been carried out; only the new staging folder
    // remains.
    EXPECT_THAT(names_in("/tmp", "kwilt.staging-"), ElementsAre(next.path().substr(5)));
}

TEST_F(GoingLive, ALeftFolderOfAnotherUserIsRemovedUnread) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
    std::vector<std::string> before = tree("/tmp/kwilt");
    dev.put("/tmp/kwilt.staging-evil/unpacked/x", "");
    // Acting on these two records would delete the live daemon and www, since unpacked/ holds
    // neither and both would count as having come in.
    sys::write_file("/tmp/kwilt.staging-evil/journal", "Adaemon\0Awww\0"s, 0666);
    // The owner decides: a folder that is not ours has its journal ignored, yet it is still
    // removed.
    sys::chown("/tmp/kwilt.staging-evil", 65534, 65534);
    updater::staging_folder next("/tmp/kwilt");
    EXPECT_EQ(tree("/tmp/kwilt"), before);
    EXPECT_FALSE(dev.exists("/tmp/kwilt.staging-evil"));
}

// Here the folder is our own with mode 0700, so its journal is read and only the check of the
// names holds. "../etc" would lead from /tmp/kwilt to /tmp/etc, and "/tmp/etc" is absolute; both
// records are skipped, and passwd stays.
TEST_F(GoingLive, AJournalNamingAnEntryOutsideIsNotActedOn) {
    dev.put("/tmp/etc/passwd", "root");
    std::string left = "/tmp/kwilt.staging-Kx12ab";
    sys::mkdir(left, 0700);
    sys::write_file(left + "/journal", "A../etc\0A/tmp/etc\0"s, 0600);
    updater::staging_folder next("/tmp/kwilt");
    EXPECT_EQ(dev.file("/tmp/etc/passwd"), "root");
}

}  // namespace
