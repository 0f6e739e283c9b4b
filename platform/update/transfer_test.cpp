#include "platform/update/transfer.h"

#include <gtest/gtest.h>

#include <string>

#include "common/sys/testing.h"

namespace {

// What curl leaves in the report file decides; the first URL is not part of it.
struct ReportCase {
    const char* what;
    const char* report;
    bool verified;
};

class TransferReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(TransferReports, VerifiedOnlyWhenTheWholeTransferEndedWellAtHttps) {
    EXPECT_EQ(transfer::verified(transfer::read_report(GetParam().report)), GetParam().verified);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, TransferReports,
    ::testing::Values(
        ReportCase{"https_to_the_end", "\ntransfer 0 https://updates.isp.lab/a.tar.gz\n", true},
        ReportCase{"redirected_to_another_https_server", "\ntransfer 0 https://mirror.example/a.tar.gz\n",
                   true},
        ReportCase{"ended_at_plain_http", "\ntransfer 0 http://updates.isp.lab/a.tar.gz\n", false},
        ReportCase{"redirect_to_plain_http_refused",
                   "curl: (1) Protocol \"http\" not supported or disabled in libcurl\ntransfer 1 "
                   "http://evil.example/a.tar.gz\n",
                   false},
        ReportCase{"self_signed_certificate",
                   "curl: (60) SSL certificate problem: self-signed certificate\ntransfer 60 "
                   "https://updates.isp.lab/a.tar.gz\n",
                   false},
        ReportCase{"too_many_redirects",
                   "curl: (47) Maximum (3) redirects followed\ntransfer 47 https://x/\n", false},
        ReportCase{"server_error",
                   "curl: (22) The requested URL returned error: 404transfer 22 https://x/a\n", false},
        ReportCase{"ended_at_ftp", "\ntransfer 0 ftp://updates.isp.lab/a.tar.gz\n", false},
        ReportCase{"killed_before_the_report", "", false},
        ReportCase{"report_line_not_last", "\ntransfer 0 https://x/a\ncurl: (23) Failure writing output\n",
                   false},
        ReportCase{"status_not_a_number", "\ntransfer 0x https://x/a\n", false},
        ReportCase{"no_url", "\ntransfer 0\n", false}),
    sys::testing::case_name());

TEST(TransferWords, RedirectsGoToHttpsOnlyWhateverTheStart) {
    for (transfer::start_scheme scheme :
         {transfer::start_scheme::https, transfer::start_scheme::http_or_https,
          transfer::start_scheme::ftp}) {
        std::vector<std::string> words =
            transfer::curl_words("/usr/bin/curl", "https://x/a", "/tmp/a", "", scheme);
        auto redir = std::find(words.begin(), words.end(), "--proto-redir");
        ASSERT_NE(redir, words.end());
        EXPECT_EQ(*(redir + 1), "=https");
        EXPECT_EQ(std::count(words.begin(), words.end(), "--insecure"), 0);
    }
}

}  // namespace
