/*
 * Runs the updaters' downloads on a simulated device with scripted servers, then checks which
 * program was started, what arrived and how long the wait took. The Transfers tests set a body, a
 * redirect or a stall in `servers`, call download_file, and ask transfer_verified afterwards,
 * because the verdict comes from the report the transfer leaves behind. The transport is chosen by
 * the global VQR_transport_https, which outlives a test, so a test that changes it to FTP has to
 * set it back. The CurlLink cases call ensure_curl_link alone, each on a device of its own.
 */
#include "agents/common/download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/common/updater_testing.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Follows links, so it gives the mode of the file the bytes landed in. The mask drops the file
// type bits, which lets a test compare with a plain 0600.
mode_t followed_mode(std::string_view device_path) {
    struct stat st {};
    sys::stat(device_path, &st);
    return st.st_mode & 07777;
}

// Bodies are keyed by the whole URL, scheme included, so HTTPS, HTTP and FTP each need their own
// entry. `servers` is built from `dev` and must stay declared after it; the constructor's body
// runs once both exist.
class Transfers : public ::testing::Test {
  protected:
    Transfers() {
        sys::mkdir_p("/tmp/VQR");
        for (const char* url : {"https://host/sw-apps/router-analytics/r7/policy.json", "http://host/p/f",
                                "ftp://ftp.host/p/name with $(space)", "https://host/p/f"})
            servers.bodies[url] = "document";
    }
    platform::testing::device dev;
    updater::testing::fake_servers servers{dev};
};

TEST_F(Transfers, HttpsByTheLinkNameWithTheBundle) {
    dev.put("/etc/agents.conf", "ca_bundle=/etc/update_ca.pem\n");
    VQR_transport_https = 1;
    EXPECT_EQ(
        download_file("host/sw-apps/router-analytics/r7/", "policy.json", "/tmp/VQR/VQR_policy.json", 60), 0);
    ASSERT_EQ(dev.runner.started.size(), 1u);
    // ElementsAre compares number and order, so an option added, dropped or moved in curl_argv
    // fails here. The doubled backslash gives curl a backslash and an n, which curl itself turns
    // into the line end.
    EXPECT_THAT(dev.runner.started[0].argv,
                ElementsAre("/tmp/VQR/curl_for_VQR", "--silent", "--show-error", "--fail", "--proto",
                            "=https", "--cacert", "/etc/update_ca.pem", "--write-out",
                            "transfer %{exitcode} %{response_code} %{url_effective} %{redirect_url}\\n",
                            "--output", "/tmp/VQR/VQR_policy.json", "--url",
                            "https://host/sw-apps/router-analytics/r7/policy.json"));
    EXPECT_TRUE(dev.runner.started[0].detached);
    EXPECT_EQ(dev.runner.started[0].output, "/tmp/VQR/VQR_policy.json.transfer");
    EXPECT_EQ(dev.file("/tmp/VQR/VQR_policy.json"), "document");
    EXPECT_EQ(followed_mode("/tmp/VQR/VQR_policy.json"), 0600);
    // Asking for the verdict removes the report, which is why the next check finds no .transfer
    // file. The report's name has to be checked before this call.
    EXPECT_TRUE(updater::transfer_verified("/tmp/VQR/VQR_policy.json"));
    EXPECT_FALSE(dev.exists("/tmp/VQR/VQR_policy.json.transfer"));
    // Five seconds of the 60 allowed: the wait ends when the transfer does, not at its limit.
    EXPECT_EQ(dev.clock.slept_us, 5000000u);
}

// The marker outranks VQR_transport_https = 1, and an empty file is enough because only its
// existence counts. A document fetched this way is never verified, whether or not it arrived.
TEST_F(Transfers, DebugMarkerMeansPlainHttp) {
    dev.put("/tmp/debug_VQR", "");
    VQR_transport_https = 1;
    download_file("host/p/", "f", "/tmp/VQR/f", 60);
    ASSERT_EQ(dev.runner.started.size(), 1u);
    EXPECT_EQ(dev.runner.started[0].argv.back(), "http://host/p/f");
    EXPECT_FALSE(updater::transfer_verified("/tmp/VQR/f"));
}

// The verdict is the whole transfer's: where it ended and how, never the first URL's scheme. A
// redirect is followed to the first URL's server only.
struct VerdictCase {
    const char* what;
    const char* redirect;  // where the server redirects https://host/p/f; nullptr: nowhere
    bool stalls;           // still running at the limit, then killed
    bool verified;
    const char* arrived;  // the destination afterwards
};

class TransferVerdicts : public Transfers, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(TransferVerdicts, FollowTheServersAnswers) {
    const VerdictCase& c = GetParam();
    if (c.redirect) servers.redirects["https://host/p/f"] = c.redirect;
    // Every redirect target has a body of its own, so an empty destination in a refused case shows
    // that the redirect was not followed, not that there was nothing to fetch.
    servers.bodies["https://host/p/moved"] = "moved document";
    servers.bodies["https://mirror/p/f"] = "mirrored document";
    servers.bodies["http://host/p/f"] = "plain document";
    servers.stalls = c.stalls;
    download_file("host/p/", "f", "/tmp/VQR/f", 60);
    EXPECT_EQ(updater::transfer_verified("/tmp/VQR/f"), c.verified);
    EXPECT_EQ(dev.file("/tmp/VQR/f"), c.arrived);
}

// The last case keeps "document" in the destination and is still unverified: content that is there
// does not prove that the transfer ended well. The two refused redirects differ, one by losing
// HTTPS on the same host, the other by changing the host under HTTPS.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransferVerdicts,
    ::testing::Values(
        VerdictCase{"https_to_the_end", nullptr, false, true, "document"},
        VerdictCase{"redirected_within_the_server", "https://host/p/moved", false, true, "moved document"},
        VerdictCase{"redirected_to_plain_http", "http://host/p/f", false, false, ""},
        VerdictCase{"redirected_to_another_https_server", "https://mirror/p/f", false, false, ""},
        VerdictCase{"killed_at_the_limit", nullptr, true, false, "document"}),
    sys::testing::case_name());

TEST_F(Transfers, ARefusedRedirectIsNamedOnTheConsole) {
    servers.redirects["https://host/p/f"] = "https://mirror/p/f";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(download_file("host/p/", "f", "/tmp/VQR/f", 60), -1);
    std::string out = ::testing::internal::GetCapturedStdout();
    // One start only: the refused URL gets no transfer of its own, and the emptied destination of
    // size 0 gives the -1 above.
    EXPECT_EQ(dev.runner.started.size(), 1u);
    EXPECT_THAT(out, ::testing::HasSubstr(
                         "/tmp/VQR/f: redirect to https://mirror/p/f not followed (another server)"));
}

TEST_F(Transfers, TheCurlLinkIsMadeOursAgainBeforeEachTransfer) {
    sys::symlink("/tmp/users_script", "/tmp/VQR/curl_for_VQR");
    EXPECT_EQ(download_file("host/p/", "f", "/tmp/VQR/f", 60), 0);
    EXPECT_EQ(sys::read_link("/tmp/VQR/curl_for_VQR"), "/usr/sbin/curl");
}

TEST_F(Transfers, FtpByWget) {
    // Here the location has no slash at its end, unlike "host/p/" elsewhere, and the URL still
    // gets exactly one. The file name reaches wget as part of a single word, its spaces and $( )
    // unexpanded, because no shell reads it.
    VQR_transport_https = 0;
    EXPECT_EQ(download_file("ftp.host/p", "name with $(space)", "/tmp/VQR/f", 60), 0);
    ASSERT_EQ(dev.runner.started.size(), 1u);
    EXPECT_THAT(dev.runner.started[0].argv,
                ElementsAre("/usr/sbin/wget", "-O", "/tmp/VQR/f", "ftp://ftp.host/p/name with $(space)"));
    EXPECT_FALSE(updater::transfer_verified("/tmp/VQR/f"));
    // The variable is global and not part of the fixture, so without this line later tests in the
    // same process would go over FTP.
    VQR_transport_https = 1;
}

TEST_F(Transfers, AnEmptyFileFails) {
    servers.bodies["https://host/p/f"] = "";
    EXPECT_EQ(download_file("host/p/", "f", "/tmp/VQR/f", 60), -1);
    // No killall: the transfer ended by itself, and it is the size of 0 that fails the download.
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

TEST_F(Transfers, AStalledTransferIsKilledAtTheLimit) {
    servers.stalls = true;
    EXPECT_EQ(download_file("host/p/", "f", "/tmp/VQR/f", 60), -1);
    EXPECT_EQ(dev.clock.slept_us / 1000000, 60u);
    // The kill goes by the link's name, so a curl that another program started under its own name
    // is left alone.
    EXPECT_THAT(dev.runner.commands, ElementsAre("/usr/sbin/killall curl_for_VQR >/dev/null 2>&1"));
}

// Kept as the updaters have it: any wget in the list, another program's too, keeps the analytics
// download waiting and then fails it.
TEST_F(Transfers, AnotherProgramsWgetFailsIt) {
    // Names are looked for inside the program path, so "wget" also matches wget_kwilt. This
    // process never ends, and the wait runs its full 60 seconds although the document itself is
    // served.
    servers.list_process("/usr/sbin/wget_kwilt");
    EXPECT_EQ(download_file("host/p/", "f", "/tmp/VQR/f", 60), -1);
    EXPECT_EQ(dev.clock.slept_us / 1000000, 60u);
}

struct LinkCase {
    const char* what;
    std::string before;  // "": nothing; "->X": a link to X; else a file's content
};

class CurlLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(CurlLink, EndsAsOurLink) {
    const LinkCase& c = GetParam();
    platform::testing::device dev;
    sys::mkdir_p("/tmp/VQR");
    // An empty `before` takes neither branch and leaves the path free; substr(2) cuts the "->" off
    // the target.
    if (c.before.starts_with("->")) sys::symlink(c.before.substr(2), "/tmp/VQR/curl_for_VQR");
    if (!c.before.empty() && !c.before.starts_with("->")) dev.put("/tmp/VQR/curl_for_VQR", c.before);
    EXPECT_EQ(updater::ensure_curl_link("/tmp/VQR/curl_for_VQR"), 0);
    EXPECT_EQ(sys::read_link("/tmp/VQR/curl_for_VQR"), "/usr/sbin/curl");
}

INSTANTIATE_TEST_SUITE_P(Cases, CurlLink,
                         ::testing::Values(LinkCase{"none", ""}, LinkCase{"ours", "->/usr/sbin/curl"},
                                           LinkCase{"link_elsewhere", "->/tmp/evil"},
                                           LinkCase{"a_script", "#!/bin/sh\nevil\n"}),
                         sys::testing::case_name());

}  // namespace
