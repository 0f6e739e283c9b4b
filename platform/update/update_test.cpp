/*
 * Runs the update calls against a test device, with its own files, console and a runner that
 * records program starts instead of running curl. A test makes the device first, puts the settings
 * and old files on it, and uses serve() to say which URLs have content or redirect; then it calls
 * the public function and looks at the return value, the recorded curl words, the files left
 * behind and the console. Tables cover the choice of locations, the upgrade answer and redirects,
 * and single tests cover the handling of files and options.
 */
#include "platform/update/update.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "platform/update/update_testing.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using update::testing::serve;
using update::testing::word_after;

namespace {

// The first server has a path and the second has none, so the tests can tell a match on the whole
// base location from one on the host alone. Their order is the order of the attempts.
constexpr const char* kServers = "https://100.64.0.1/fw/\nhttps://updates.example.net/\n";

// Lists everything in the folder, so a leftover temporary or report file shows up under its random
// name.
std::vector<std::string> files_in(const std::string& device_dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sys::path(device_dir)))
        names.push_back(entry.path().filename());
    // A directory iterator gives no fixed order, while ElementsAre compares in order.
    std::sort(names.begin(), names.end());
    return names;
}

// One URL for each start of curl, in order, so both a further server and a followed redirect add
// an entry.
std::vector<std::string> urls(const platform::testing::device& dev) {
    std::vector<std::string> out;
    for (const sys::program_start& p : dev.runner.started) out.push_back(word_after(p, "--url"));
    return out;
}

struct LocationCase {
    const char* what;
    // The text of the settings file, not a parsed list: the cases also test which lines
    // update_servers keeps.
    const char* servers;
    const char* source;
    // In the order of the server lines; empty when the source is refused.
    std::vector<std::string> locations;
};

class SourceLocations : public ::testing::TestWithParam<LocationCase> {};

TEST_P(SourceLocations, OnlyFromTheNamedServers) {
    platform::testing::device dev;
    dev.put("/etc/update_servers", GetParam().servers);
    EXPECT_THAT(update::source_locations(GetParam().source, update::update_servers()),
                ElementsAreArray(GetParam().locations));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SourceLocations,
    ::testing::Values(
        LocationCase{"whole_location_of_a_server",
                     kServers,
                     "https://100.64.0.1/fw/fileinfo.txt",
                     {"https://100.64.0.1/fw/fileinfo.txt"}},
        LocationCase{
            "file_name_tried_on_each_server",
            kServers,
            "K7320-V1.0.1.12.img",
            {"https://100.64.0.1/fw/K7320-V1.0.1.12.img", "https://updates.example.net/K7320-V1.0.1.12.img"}},
        LocationCase{
            "leading_slashes_stay_on_the_server",
            kServers,
            "//evil.example/x.img",
            {"https://100.64.0.1/fw/evil.example/x.img", "https://updates.example.net/evil.example/x.img"}},
        LocationCase{"other_host", kServers, "https://evil.example/fw/fileinfo.txt", {}},
        LocationCase{
            "host_with_a_server_prefix", "https://100.64.0.1/\n", "https://100.64.0.1.evil.example/x", {}},
        LocationCase{"other_path_of_the_server", kServers, "https://100.64.0.1/other/fileinfo.txt", {}},
        LocationCase{"plain_http_of_a_server", kServers, "http://100.64.0.1/fw/fileinfo.txt", {}},
        LocationCase{"blank_in_the_source", kServers, "https://100.64.0.1/fw/a -o /etc/passwd", {}},
        LocationCase{"newline_in_the_source", kServers, "a.img\n-K /etc/x", {}},
        LocationCase{"empty_source", kServers, "", {}},
        LocationCase{"no_setting", "", "K7320-V1.0.1.12.img", {}},
        LocationCase{"server_lines_of_another_form_left_out",
                     "ftp://100.64.0.1/\nhttp://100.64.0.1/fw/\nhttps://100.64.0.1\nhttps:///x/\n"
                     "https://a b/\nhttps://ok.example/\n",
                     "f.img",
                     {"https://ok.example/f.img"}}),
    sys::testing::case_name());

TEST(DownloadFromServers, CurlGetsTheLocationAsOneWordAndNoShell) {
    platform::testing::device dev;
    dev.put("/etc/update_servers", kServers);
    // A shell would expand $(reboot) and split at the semicolon; here both must reach curl
    // unchanged as part of the URL.
    serve(dev.runner, {{"https://100.64.0.1/fw/a$(reboot);b", "doc"}});
    EXPECT_EQ(download_file_from_servers("https://100.64.0.1/fw/a$(reboot);b", "/tmp/LastestVersion"), 0);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    // The checks below index the first start, so the test ends here when there is none.
    ASSERT_EQ(dev.runner.started.size(), 1u);
    const std::vector<std::string>& argv = dev.runner.started[0].argv;
    EXPECT_EQ(argv[0], "/usr/bin/curl");
    EXPECT_THAT(argv, ::testing::Contains("--globoff"));
    // The '=' makes https the only scheme curl may use, instead of adding it to the defaults.
    EXPECT_EQ(word_after(dev.runner.started[0], "--proto"), "=https");
    // The rest of the name is random, so only its start can be checked. Curl gets the host's path,
    // hence sys::path.
    EXPECT_THAT(word_after(dev.runner.started[0], "--output"),
                StartsWith(sys::path("/tmp/LastestVersion.part-")));
    // The download inserts its own options right after the program's name, which leaves the URL as
    // the last word.
    EXPECT_EQ(argv.back(), "https://100.64.0.1/fw/a$(reboot);b");
    EXPECT_EQ(dev.file("/tmp/LastestVersion"), "doc");
}

TEST(DownloadFromServers, TriesTheNextServerAndLeavesNoTemporaryFile) {
    platform::testing::device dev;
    dev.put("/etc/update_servers", kServers);
    // Only the second server has the file, so the first attempt must fail and the loop go on.
    serve(dev.runner, {{"https://updates.example.net/gui.pack", "pack"}});
    // Puts the folder in place, and shows in the listing below that cleaning up leaves other files
    // alone.
    dev.put("/tmp/dl/.keep", "");
    EXPECT_EQ(download_file_from_servers("gui.pack", "/tmp/dl/gui"), 0);
    EXPECT_THAT(urls(dev),
                ElementsAre("https://100.64.0.1/fw/gui.pack", "https://updates.example.net/gui.pack"));
    EXPECT_EQ(dev.file("/tmp/dl/gui"), "pack");
    EXPECT_THAT(files_in("/tmp/dl"), ElementsAre(".keep", "gui"));
}

// The destination is touched only after a verified transfer, so two failed attempts leave the old
// content.
TEST(DownloadFromServers, AFailedDownloadKeepsTheOldFileAndCleansUp) {
    platform::testing::device dev;
    dev.put("/etc/update_servers", kServers);
    dev.put("/tmp/dl/LastestVersion", "old");
    serve(dev.runner, {});
    EXPECT_EQ(download_file_from_servers("fileinfo.txt", "/tmp/dl/LastestVersion"), -1);
    EXPECT_EQ(dev.runner.started.size(), 2u);
    EXPECT_EQ(dev.file("/tmp/dl/LastestVersion"), "old");
    // The report file is removed after each attempt and the temporary file once after the last.
    EXPECT_THAT(files_in("/tmp/dl"), ElementsAre("LastestVersion"));
}

TEST(DownloadFromServers, ARefusedSourceRunsNothingAndIsShownPrintable) {
    platform::testing::device dev;
    dev.put("/etc/update_servers", kServers);
    // The escape sequence would clear a terminal if it were printed raw; the console shows a '?'
    // for the escape character.
    EXPECT_EQ(download_file_from_servers("http://evil.example/\x1b[2Jx", "/tmp/LastestVersion"), -1);
    EXPECT_THAT(dev.runner.started, IsEmpty());
    EXPECT_THAT(dev.console.take(), HasSubstr("not of an update server: http://evil.example/?[2Jx"));
    EXPECT_FALSE(dev.exists("/tmp/LastestVersion"));
}

struct NeedCase {
    const char* what;
    const char* document;  // nullptr: none
    const char* version;
    // 1 for a newer image, 0 for none, 2 when the document or the image name cannot be read.
    int answer;
};

class NeedUpgrade : public ::testing::TestWithParam<NeedCase> {};

TEST_P(NeedUpgrade, AnswersFromTheMajorSection) {
    platform::testing::device dev;
    dev.put("/etc/version", GetParam().version);
    if (GetParam().document) dev.put("/tmp/LastestVersion", GetParam().document);
    EXPECT_EQ(need_upgrade("/tmp/LastestVersion"), GetParam().answer);
}

constexpr const char* kMajor112 = "[Major]\nfile=K7320-V1.0.2.1.img\nmd5=0123456789abcdef\nsize=123\n";

INSTANTIATE_TEST_SUITE_P(
    Documents, NeedUpgrade,
    ::testing::Values(NeedCase{"newer_third_number", kMajor112, "V1.0.1.10_1.0.1", 1},
                      NeedCase{"same_three_numbers_newer_fourth", kMajor112, "V1.0.2.0_1.0.1", 0},
                      NeedCase{"older", kMajor112, "V1.1.0.0_1.0.1", 0},
                      NeedCase{"no_running_version_counts_as_zero", kMajor112, "", 1},
                      NeedCase{"size_zero_does_not_parse",
                               "[Major]\nfile=K7320-V1.0.2.1.img\nmd5=01\nsize=0\n", "V1.0.1.10_1.0.1", 2},
                      NeedCase{"no_major_section", "[Minor]\nfile=K7320-V9.0.0.0.img\nmd5=01\nsize=5\n",
                               "V1.0.1.10_1.0.1", 2},
                      NeedCase{"image_name_without_version", "[Major]\nfile=firmware.img\nmd5=01\nsize=5\n",
                               "V1.0.1.10_1.0.1", 2},
                      NeedCase{"no_document", nullptr, "V1.0.1.10_1.0.1", 2},
                      NeedCase{"version_that_overflows",
                               "[Major]\nfile=K7320-V2147483648.0.0.0.img\nmd5=01\nsize=5\n",
                               "V1.0.1.10_1.0.1", 2}),
    sys::testing::case_name());

}  // namespace

namespace {

// A server that answers with a redirect: it is followed only over HTTPS to a server of the setting,
// and a download that does not end with content there keeps nothing.
struct RedirectCase {
    const char* what;
    // From the URL asked for to the one the server's answer points at.
    std::map<std::string, std::string> redirects;
    bool kept;
    const char* console;  // what the console says when nothing is kept
};

class RedirectedDownloads : public ::testing::TestWithParam<RedirectCase> {};

// A whole location of the first server, so there is one location to try and a refused redirect is
// not followed by an attempt elsewhere.
constexpr const char* kImageUrl = "https://100.64.0.1/fw/K7320-V1.0.2.0.img";

TEST_P(RedirectedDownloads, AreFollowedOnlyToTheServers) {
    platform::testing::device dev;
    dev.put("/etc/update_servers", "https://100.64.0.1/fw/\nhttps://updates.example.net/\n");
    dev.put("/tmp/dl/img", "old");
    // The mirror and the plain HTTP address do have content, so a redirect wrongly followed would
    // succeed and show up as a changed file.
    serve(dev.runner,
          {{"https://updates.example.net/x.img", "image"},
           {"https://mirror.example/x.img", "other image"},
           {"http://100.64.0.1/x.img", "plain image"}},
          GetParam().redirects);
    EXPECT_EQ(download_file_from_servers(kImageUrl, "/tmp/dl/img"), GetParam().kept ? 0 : -1);
    EXPECT_EQ(dev.file("/tmp/dl/img"), GetParam().kept ? "image" : "old");
    EXPECT_THAT(files_in("/tmp/dl"), ElementsAre("img"));
    EXPECT_THAT(dev.console.take(), HasSubstr(GetParam().console));
}

// In the circle curl runs four times: three redirects are followed, with counts 0, 1 and 2, and
// the fourth answer meets the limit of 3. The refusal of the mirror reports curl status 0, because
// an answer with a redirect is no error to curl; the reason after the colon comes from next_hop.
INSTANTIATE_TEST_SUITE_P(
    Redirects, RedirectedDownloads,
    ::testing::Values(
        RedirectCase{
            "to_another_server_of_the_setting", {{kImageUrl, "https://updates.example.net/x.img"}}, true, ""},
        RedirectCase{"twice_within_the_servers",
                     {{kImageUrl, "https://100.64.0.1/fw/moved.img"},
                      {"https://100.64.0.1/fw/moved.img", "https://updates.example.net/x.img"}},
                     true,
                     ""},
        RedirectCase{"to_an_https_server_of_no_line",
                     {{kImageUrl, "https://mirror.example/x.img"}},
                     false,
                     "not verified (curl status 0 at https://100.64.0.1/fw/K7320-V1.0.2.0.img, redirected to "
                     "https://mirror.example/x.img: another server): nothing kept"},
        RedirectCase{"to_plain_http", {{kImageUrl, "http://100.64.0.1/x.img"}}, false, ": not HTTPS)"},
        RedirectCase{"in_a_circle",
                     {{kImageUrl, "https://100.64.0.1/fw/a.img"}, {"https://100.64.0.1/fw/a.img", kImageUrl}},
                     false,
                     ": too many redirects)"}),
    sys::testing::case_name());

// A file cannot be renamed over a folder, so the folder has to be removed before the rename.
TEST(DownloadFromServers, AFolderOrLinkAnotherUserMadeAtTheDestinationGoesFirst) {
    platform::testing::device dev;
    dev.put("/etc/update_servers", kServers);
    serve(dev.runner, {{kImageUrl, "image"}});
    // Makes /tmp/img a folder that is not empty, so removing it must take its content too.
    dev.put("/tmp/img/users_file", "x");
    sys::symlink("/etc/passwd", "/tmp/doc");
    EXPECT_EQ(download_file_from_servers(kImageUrl, "/tmp/img"), 0);
    EXPECT_EQ(download_file_from_servers(kImageUrl, "/tmp/doc"), 0);
    EXPECT_EQ(dev.file("/tmp/img"), "image");
    EXPECT_EQ(dev.file("/tmp/doc"), "image");
    // The name is now a plain file: the link itself was replaced, not written through.
    EXPECT_FALSE(sys::read_link("/tmp/doc"));
    EXPECT_THAT(dev.console.take(), HasSubstr("/tmp/img is not a file of root's closed to others: removed"));
}

TEST(DownloadFromServers, ANewFileIsPrivateWhileItArrives) {
    platform::testing::device dev;
    dev.put("/etc/update_servers", kServers);
    // Stays 0, and fails the check at the end, if curl is never started or its output file is not
    // there.
    mode_t mode = 0;
    // Called at curl's start, when the file must already exist with its final mode.
    dev.runner.on_start = [&mode](const sys::program_start& p) {
        struct stat st {};
        ::stat(word_after(p, "--output").c_str(), &st);  // raw-call: the host path curl gets
        // Drops the file type and keeps the permission, set-id and sticky bits.
        mode = st.st_mode & 07777;
        // Curl's status for a server error; no report is written either, so the download fails,
        // which does not matter here.
        return 22;
    };
    download_file_from_servers("https://100.64.0.1/fw/K7320-V1.0.2.0.img", "/tmp/img");
    EXPECT_EQ(mode, 0600);
}

TEST(DownloadFromServers, TheServersAreVerifiedAgainstTheUpdateCaWhenThereIsOne) {
    platform::testing::device dev;
    dev.put("/etc/update_servers", kServers);
    // Nothing is served: both downloads fail, but the words curl was given are recorded all the
    // same.
    serve(dev.runner, {});
    download_file_from_servers("https://updates.example.net/a", "/tmp/a");
    // Only the file's presence decides whether it is named to curl, so its content need not be a
    // real certificate.
    dev.put("/etc/update_ca.pem", "-----BEGIN CERTIFICATE-----\n");
    download_file_from_servers("https://updates.example.net/a", "/tmp/a");
    // One start for each call, since the whole location belongs to just one of the two servers.
    ASSERT_EQ(dev.runner.started.size(), 2u);
    EXPECT_EQ(word_after(dev.runner.started[0], "--cacert"), "");
    EXPECT_EQ(word_after(dev.runner.started[1], "--cacert"), sys::path("/etc/update_ca.pem"));
    EXPECT_THAT(dev.runner.started[1].argv, ::testing::Not(::testing::Contains("--insecure")));
}

}  // namespace
