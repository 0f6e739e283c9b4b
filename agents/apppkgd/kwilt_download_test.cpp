/*
 * Runs download_kwilt_file against fake servers on a simulated device and checks the result, the
 * verified flag, the programs started and the kill commands. Each case states what the two servers
 * hold, whether transfers stall and where HTTPS redirects, followed by the outcome expected. The
 * settings and the product name must be in place before the call, because the HTTPS address is
 * built from them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "agents/apppkgd/apppkgd.h"
#include "agents/common/updater_testing.h"
#include "common/sys/testing.h"
#include "platform/factory/factory_testing.h"
#include "platform/testing/device.h"
#include "platform/update/transfer.h"

namespace {

using ::testing::ElementsAre;

// Passed in by the test as the caller would, ending in a slash because the file name is appended
// directly.
constexpr const char* kFtpLocation = "ftp.apps/sw-apps/kwilt/k7320/";
constexpr const char* kHttpsUrl = "https://apps/sw-apps/kwilt/k7320/p.tar.gz";
constexpr const char* kFtpUrl = "ftp://ftp.apps/sw-apps/kwilt/k7320/p.tar.gz";

// The fields up to redirect set the scene; result, verified and killed are what the call must
// produce.
struct StepCase {
    const char* what;
    bool https_has_it;
    bool ftp_has_it;
    bool stalls;
    const char* redirect;  // where the HTTPS server redirects the package; nullptr: nowhere
    int result;
    bool verified;
    std::vector<std::string> killed;
};

class KwiltDownload : public ::testing::TestWithParam<StepCase> {};

TEST_P(KwiltDownload, HttpsThenFtp) {
    const StepCase& c = GetParam();
    platform::testing::device dev;
    dev.put("/etc/agents.conf", "kwilt_https=apps\nkwilt_ftp=ftp.apps\nca_bundle=/etc/update_ca.pem\n");
    factory::testing::set_item("autoupg_productname", "k7320");
    sys::mkdir_p("/tmp/kwilt");
    updater::testing::fake_servers servers{dev};
    if (c.https_has_it) servers.bodies[kHttpsUrl] = "package";
    if (c.ftp_has_it) servers.bodies[kFtpUrl] = "package";
    servers.stalls = c.stalls;
    if (c.redirect) servers.redirects[kHttpsUrl] = c.redirect;
    // Starts as the opposite of the expected value, so a call that never writes the flag fails the
    // case.
    bool verified = !c.verified;
    EXPECT_EQ(download_kwilt_file(kFtpLocation, "p.tar.gz", "/tmp/kwilt/p.tar.gz", &verified), c.result);
    EXPECT_EQ(verified, c.verified);
    // The kills are the shell commands this call can issue, so an empty list means that no step
    // timed out.
    EXPECT_EQ(dev.runner.commands, c.killed);
    // Stops here if nothing was started, since the next checks index the first program.
    ASSERT_FALSE(dev.runner.started.empty());
    // HTTPS must be tried first in every case, with the configured CA bundle and HTTPS as the
    // starting scheme.
    EXPECT_EQ(dev.runner.started[0].argv,
              transfer::curl_words("/tmp/curl_for_kwilt", kHttpsUrl, "/tmp/kwilt/p.tar.gz",
                                   "/etc/update_ca.pem", transfer::start_scheme::https));
    EXPECT_EQ(dev.runner.started[0].output, "/tmp/kwilt/p.tar.gz.transfer");
    // No report may be left behind, whether the HTTPS step took it or the FTP step removed it.
    EXPECT_FALSE(dev.exists("/tmp/kwilt/p.tar.gz.transfer"));
    // A second program exists only when the FTP step ran; it must write to the same destination.
    if (dev.runner.started.size() > 1) {
        EXPECT_THAT(dev.runner.started[1].argv,
                    ElementsAre("/usr/sbin/wget_kwilt", "-O", "/tmp/kwilt/p.tar.gz", kFtpUrl));
    }
}

// The first case offers the package on both servers, so the true flag shows that the HTTPS copy
// was the one kept. In the redirect to another server FTP has nothing, so the refusal shows as -1
// instead of being covered by the fallback.
INSTANTIATE_TEST_SUITE_P(
    Cases, KwiltDownload,
    ::testing::Values(
        StepCase{"verified_https", true, true, false, nullptr, 0, true, {}},
        // A redirect the transfer does not follow brings nothing: the FTP step runs.
        StepCase{"https_redirected_to_plain_http", true, true, false, "http://apps/p.tar.gz", 0, false, {}},
        StepCase{
            "https_redirected_to_another_server", true, false, false, "https://evil/p.tar.gz", -1, false, {}},
        StepCase{"ftp_fallback_unverified", false, true, false, nullptr, 0, false, {}},
        StepCase{"neither", false, false, false, nullptr, -1, false, {}},
        // A transfer still listed at 600 s is killed; the FTP step's timeout ends the call.
        StepCase{"both_stall",
                 true,
                 true,
                 true,
                 nullptr,
                 -1,
                 false,
                 {"/usr/sbin/killall curl_for_kwilt >/dev/null 2>&1",
                  "/usr/sbin/killall wget_kwilt >/dev/null 2>&1"}}),
    sys::testing::case_name());

}  // namespace
