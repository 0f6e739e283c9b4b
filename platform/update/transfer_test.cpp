/*
 * Checks the transfer rules as functions on plain texts, so no test here starts curl or touches a
 * file. Report texts go through read_report into verified, describe or next_hop; URLs go through
 * https_server, whose "host:port" form is also what next_hop compares servers in. The three tables
 * share one shape: a struct holds a case, a fixture takes it as its parameter and a single test
 * body compares the result, so a new rule there needs only another row.
 */
#include "platform/update/transfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/sys/testing.h"

namespace {

// What curl leaves in the report file decides; the first URL is not part of it.
struct ReportCase {
    // Becomes part of the test's name, so it keeps to letters, digits and underscores and differs
    // from row to row, as gtest demands.
    const char* what;
    const char* report;
    bool verified;
};

class TransferReports : public ::testing::TestWithParam<ReportCase> {};

// read_report's optional goes straight into verified, so a text without a readable last line and a
// readable report of a failed transfer must both come out false.
TEST_P(TransferReports, VerifiedOnlyWhenTheWholeTransferEndedWellAtHttps) {
    EXPECT_EQ(transfer::verified(transfer::read_report(GetParam().report)), GetParam().verified);
}

// The accepted row has exit status 0, answer 200 and an https URL; the refused ones break one of
// these or the line's form. Status 0 alone is not enough: 302 and 304 also end with it but bring
// no content. A good report followed by another line is refused too, since only the last line
// counts.
INSTANTIATE_TEST_SUITE_P(
    Reports, TransferReports,
    ::testing::Values(
        ReportCase{"https_to_the_end", "\ntransfer 0 200 https://updates.isp.lab/a.tar.gz \n", true},
        ReportCase{"an_answer_of_a_redirect", "transfer 0 302 https://updates.isp.lab/a https://x/a\n",
                   false},
        ReportCase{"an_answer_without_content", "transfer 0 304 https://updates.isp.lab/a \n", false},
        ReportCase{"ended_at_plain_http", "\ntransfer 0 200 http://updates.isp.lab/a.tar.gz \n", false},
        ReportCase{"self_signed_certificate",
                   "curl: (60) SSL certificate problem: self-signed certificate\ntransfer 60 0 "
                   "https://updates.isp.lab/a.tar.gz \n",
                   false},
        ReportCase{"server_error",
                   "curl: (22) The requested URL returned error: 404transfer 22 404 https://x/a \n", false},
        ReportCase{"ended_at_ftp", "\ntransfer 0 226 ftp://updates.isp.lab/a.tar.gz \n", false},
        ReportCase{"killed_before_the_report", "", false},
        ReportCase{"report_line_not_last",
                   "\ntransfer 0 200 https://x/a \ncurl: (23) Failure writing output\n", false},
        ReportCase{"status_not_a_number", "\ntransfer 0x 200 https://x/a \n", false},
        ReportCase{"answer_missing", "\ntransfer 0 https://x/a \n", false},
        ReportCase{"no_url", "\ntransfer 0 200\n", false}),
    sys::testing::case_name());

TEST(TransferReports, KeepTheRedirectsTarget) {
    std::optional<transfer::outcome> report =
        transfer::read_report("transfer 0 301 https://a.example/x https://b.example/y%20z\n");
    // Stops the test here when nothing was read, as the lines below dereference the optional.
    ASSERT_TRUE(report);
    EXPECT_EQ(report->answer, 301);
    EXPECT_EQ(report->effective_url, "https://a.example/x");
    // The target keeps its %20: it is handed on as a URL and must not be decoded.
    EXPECT_EQ(report->redirect_url, "https://b.example/y%20z");
    EXPECT_EQ(transfer::describe(report),
              "curl status 0 at https://a.example/x, redirected to https://b.example/y%20z");
}

TEST(TransferWords, CurlFollowsNoRedirectAndVerifiesEveryServer) {
    for (transfer::start_scheme scheme :
         {transfer::start_scheme::https, transfer::start_scheme::http_or_https,
          transfer::start_scheme::ftp}) {
        std::vector<std::string> words =
            transfer::curl_words("/usr/bin/curl", "https://x/a", "/tmp/a", "", scheme);
        // Whole words are compared, so the long and short spelling of an option are listed
        // separately.
        for (const char* option : {"--location", "-L", "--location-trusted", "--insecure", "-k"})
            EXPECT_EQ(std::count(words.begin(), words.end(), option), 0) << option;
    }
}

struct ServerCase {
    const char* what;
    const char* url;
    // nullopt expects the URL to be refused.
    std::optional<std::string> server;
};

class HttpsServers : public ::testing::TestWithParam<ServerCase> {};

TEST_P(HttpsServers, HostAndPortOfAnHttpsUrl) {
    EXPECT_EQ(transfer::https_server(GetParam().url), GetParam().server);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, HttpsServers,
    ::testing::Values(ServerCase{"default_port", "https://Updates.Example.NET/fw/",
                                 "updates.example.net:443"},
                      ServerCase{"port_written", "https://100.64.0.1:8443/fw/x", "100.64.0.1:8443"},
                      ServerCase{"no_path", "https://100.64.0.1", "100.64.0.1:443"},
                      ServerCase{"query_right_after_the_host", "https://a.example?x=/", "a.example:443"},
                      ServerCase{"ipv6_literal", "https://[fd00::1]/x", "[fd00::1]:443"},
                      ServerCase{"ipv6_literal_and_port", "https://[fd00::1]:8443/x", "[fd00::1]:8443"},
                      ServerCase{"user_name", "https://updates.example.net@evil.example/x", std::nullopt},
                      ServerCase{"plain_http", "http://updates.example.net/x", std::nullopt},
                      ServerCase{"no_host", "https:///x", std::nullopt},
                      ServerCase{"port_only", "https://:443/x", std::nullopt}),
    sys::testing::case_name());

// A redirect is followed only over HTTPS to a server the caller names, a few times at most.
struct HopCase {
    const char* what;
    const char* report;
    // Redirects followed before this report: with kMaxRedirects at 3, a 2 still allows one more
    // and a 3 does not.
    int followed;
    std::optional<std::string> next;
    const char* refused;
};

class NextHops : public ::testing::TestWithParam<HopCase> {};

TEST_P(NextHops, OnlyToANamedServer) {
    const HopCase& c = GetParam();
    // Filled beforehand, so the rows expecting "" fail if next_hop leaves an old reason standing.
    std::string refused = "left from before";
    EXPECT_EQ(transfer::next_hop(transfer::read_report(c.report), c.followed,
                                 {"100.64.0.1:443", "updates.example.net:443"}, refused),
              c.next);
    EXPECT_EQ(refused, c.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Hops, NextHops,
    ::testing::Values(HopCase{"to_a_named_server",
                              "transfer 0 302 https://100.64.0.1/a https://updates.example.net/b", 0,
                              "https://updates.example.net/b", ""},
                      HopCase{"named_server_other_case",
                              "transfer 0 301 https://100.64.0.1/a https://UPDATES.example.net/b", 2,
                              "https://UPDATES.example.net/b", ""},
                      HopCase{"to_another_https_server",
                              "transfer 0 302 https://100.64.0.1/a https://mirror.example/b", 0, std::nullopt,
                              "another server"},
                      HopCase{"to_another_port_of_the_server",
                              "transfer 0 302 https://100.64.0.1/a https://100.64.0.1:8443/b", 0,
                              std::nullopt, "another server"},
                      HopCase{"to_plain_http", "transfer 0 302 https://100.64.0.1/a http://100.64.0.1/b", 0,
                              std::nullopt, "not HTTPS"},
                      HopCase{"one_too_many", "transfer 0 302 https://100.64.0.1/a https://100.64.0.1/b", 3,
                              std::nullopt, "too many redirects"},
                      HopCase{"content", "transfer 0 200 https://100.64.0.1/a ", 0, std::nullopt, ""},
                      HopCase{"failed_transfer", "transfer 7 0 https://100.64.0.1/a ", 0, std::nullopt, ""},
                      HopCase{"no_report", "", 0, std::nullopt, ""}),
    sys::testing::case_name());

}  // namespace
