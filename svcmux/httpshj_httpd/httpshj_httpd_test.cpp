/*
 * Checks which commands a start of the HTTPS block page gives, and in what order, for different
 * meter settings and port listings. The expected command lines are shared constants, so a case is
 * just the sequence of steps it should lead to.
 */
#include "svcmux/httpshj_httpd/httpshj_httpd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

namespace {

constexpr const char* kLsof = "/usr/sbin/lsof -i:443 > /tmp/port443_status";
constexpr const char* kStop = "/usr/sbin/killall httpshj_httpd";
constexpr const char* kLink = "/usr/sbin/ln -s /usr/sbin/mini_httpd /var/httpshj_httpd";
constexpr const char* kStart =
    "/var/httpshj_httpd -p 443 -P 443 -d /www -S -E /etc/mini_httpd.pem -r \"QUORVEL QR9000\" -c '**.cgi' -t "
    "300&";
// The blank after "*:443" in the last line is part of the text that port_443_busy looks for.
constexpr const char* kDebianListing =
    "COMMAND   PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n"
    "mini_http 901 root    4u  IPv4  31337      0t0  TCP *:443 (LISTEN)\n";

struct PageCase {
    const char* what;
    const char* tm_enable;
    const char* internet;
    const char* watermark;
    const char* port_443;  // what lsof lists
    Lines commands;
};

class BlockPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(BlockPage, StartsWhenNeededAndFree) {
    const PageCase& c = GetParam();
    platform::testing::device dev{{"product_name", "QR9000"},
                                  {"tm_enable", c.tm_enable},
                                  {"tm_action_internet", c.internet},
                                  {"tm_watermark", c.watermark}};
    // The listing is put in place beforehand, because the lsof command is only recorded here and
    // leaves the file as it is.
    dev.put("/tmp/port443_status", c.port_443);
    start_httpshjhttpd();
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(c.commands));
}

// The stop is in every list, also when nothing is started. The lsof call is missing where the
// meter settings alone already rule the server out, since the port is looked at only after them.
const PageCase kPages[] = {
    {"meter off", "0", "1", "5", "", {kStop}},
    {"blocking", "1", "1", "0", "", {kLsof, kStop, kLink, kStart}},
    {"watermark", "1", "0", "3", "", {kLsof, kStop, kLink, kStart}},
    {"no blocking and watermark 0 stops a running one", "1", "0", "0", "", {kStop}},
    {"port taken", "1", "1", "0", kDebianListing, {kLsof, kStop}},
    {"port named but not listened on",
     "1",
     "1",
     "0",
     "x 1 root TCP 10.0.0.1:443->10.0.0.2:5000\n",
     {kLsof, kStop, kLink, kStart}},
};
INSTANTIATE_TEST_SUITE_P(Cases, BlockPage, ::testing::ValuesIn(kPages), sys::testing::case_name());

TEST(BlockPageLink, MadeOnlyWhenMissing) {
    platform::testing::device dev{
        {"product_name", "QR9000"}, {"tm_enable", "1"}, {"tm_action_internet", "1"}};
    // Any file at the link's path is enough to skip the ln command, which would fail on an
    // existing name.
    dev.put("/var/httpshj_httpd", "");
    start_httpshjhttpd();
    EXPECT_THAT(dev.runner.commands, ElementsAre(kLsof, kStop, kStart));
}

TEST(BlockPageApplet, RestartStopsThenStarts) {
    platform::testing::device dev{
        {"product_name", "QR9000"}, {"tm_enable", "1"}, {"tm_action_internet", "1"}};
    EXPECT_EQ(sys::testing::call_applet(httpshj_httpd_main, "rc_httpshj_httpd", {"restart"}), 0);
    // The first stop comes from the restart action and the second from the start itself, which
    // looks at the port before it stops.
    EXPECT_THAT(dev.runner.commands, ElementsAre(kStop, kLsof, kStop, kLink, kStart));
}

TEST(BlockPageApplet, UsageWithoutLineEndAndZero) {
    platform::testing::device dev;
    // The applet runs in a child process so that what it prints on standard output can be compared
    // exactly, including the missing line end.
    auto run = sys::testing::run_in_child(
        [] { return sys::testing::call_applet(httpshj_httpd_main, "rc_httpshj_httpd", {}); });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "httpshj_httpd [start|stop|restart]");
}

}  // namespace
