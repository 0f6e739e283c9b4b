/*
 * Runs the applet against a simulated device and checks what it leaves behind: the access table,
 * the LAN marker, the shell commands in order, the runtime values and the console text. Canned ps
 * output decides whether usb_httpd seems to be running, which steers both the start and the stop
 * path. The start has no disk event behind it in these tests, so settings and shares are put on
 * the device before the applet is called.
 */
#include "svcmux/smb_http_en_chk/usb_httpd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/sys/testing.h"
#include "svcmux/applets.h"
#include "svcmux/smb/sharing_testing.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Lines = std::vector<std::string>;
using sharing::testing::share;

namespace {

// A device with a disk mounted unless a test says otherwise.
struct Disk : sharing::testing::shared_disk {
    using shared_disk::shared_disk;
    // Goes through the applet's main, so the action table and the argument count are tested along
    // with the work behind them.
    int rc(std::vector<std::string> words) {
        return sys::testing::call_applet(smb_http_en_chk_main, "rc_smb_http_en_chk", words);
    }
};

TEST(Table, OneLinePerShareWithItsAccessWords) {
    Disk dev;
    // The last two numbers are the read and the write code: 0 gives "admin", 1 "nobody" and 2 "-".
    // The empty folder of the first share stands for the whole disk, hence "shares/U/".
    dev.shares({share("root", "", 1, 0), share("music", "music", 0, 1), share("secret", "a/b", 2, 2)});
    EXPECT_EQ(dev.rc({"start"}), 0);
    EXPECT_THAT(
        dev.file_lines("/etc/usb_httpd.conf"),
        ElementsAre("shares/U/\tnobody\tadmin", "shares/U/music/\tadmin\tnobody", "shares/U/a/b/\t-\t-"));
}

TEST(Table, ShareThatWouldAddALineIsLeftOut) {
    Disk dev;
    // The tabs would end the path early: a reader would take "shares/U/x" with the words nobody
    // and nobody, ahead of the share's real ones. The console shows each tab as a question mark.
    dev.shares({share("x", "x\tnobody\tnobody", 0, 0), share("music", "music", 0, 0)});
    dev.rc({"start"});
    EXPECT_THAT(dev.file_lines("/etc/usb_httpd.conf"), ElementsAre("shares/U/music/\tadmin\tadmin"));
    EXPECT_THAT(dev.console.take(), HasSubstr("refused share <x> of <x?nobody?nobody>: its folder"));
}

struct LanCase {
    const char* what;
    const char* http_server_enable;
    bool marker;
};

class LanAccess : public ::testing::TestWithParam<LanCase> {};

TEST_P(LanAccess, MarkerFollowsTheSetting) {
    Disk dev{{"http_server_enable", GetParam().http_server_enable}};
    // The marker is there beforehand, so the cases that expect none prove that it was removed.
    dev.put("/tmp/http_disable_lan", "1\n");
    dev.rc({"start"});
    EXPECT_EQ(dev.exists("/tmp/http_disable_lan"), GetParam().marker);
    // The echo command shows that the marker is written when access is off. No ps appears in
    // either list, because WAN access is unset and is tested first.
    EXPECT_EQ(dev.runner.commands, GetParam().marker ? Lines{"/bin/echo 1 >/tmp/http_disable_lan"} : Lines{});
}

INSTANTIATE_TEST_SUITE_P(Cases, LanAccess,
                         ::testing::ValuesIn(std::vector<LanCase>{
                             {"off", "0", true},
                             {"empty_counts_as_on", "", false},
                             {"on", "1", false},
                         }),
                         sys::testing::case_name());

// The commands are those after the leading ps; stored_port is what usb_remote_port must hold
// afterwards.
struct WanCase {
    const char* what;
    const char* port;
    Lines commands;
    int stored_port;
};

class Wan : public ::testing::TestWithParam<WanCase> {};

TEST_P(Wan, StartsUsbHttpd) {
    // The product name carries quotes and a command substitution, which must reach the shell
    // escaped, as the expected realm shows. The timeout of 10 becomes -t 600.
    Disk dev{{"http_server_wan_enable", "1"},
             {"http_server_wan_port", GetParam().port},
             {"product_name", "K7350 \"$(reboot)\""},
             {"http_timeout", "10"}};
    // A process list without usb_httpd lets the start go on.
    dev.runner.answer("/sbin/ps", "  PID USER COMMAND\n    1 root init\n");
    dev.rc({"start"});
    Lines wanted = {"/sbin/ps"};
    wanted.insert(wanted.end(), GetParam().commands.begin(), GetParam().commands.end());
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(wanted));
    EXPECT_EQ(dev.rt("http", "usb_remote_port", 0), std::to_string(GetParam().stored_port));
}

// Only port 443 brings the extra stop command, placed between the link and the launch.
INSTANTIATE_TEST_SUITE_P(Cases, Wan,
                         ::testing::ValuesIn(std::vector<WanCase>{
                             {"port_443_stops_the_hijack_server",
                              "443",
                              {"/bin/ln -sf /sbin/mini_httpd /var/usb_httpd",
                               "/usr/sbin/svcmux/rc_httpshj_httpd stop",
                               "/var/usb_httpd -p 443 -P 443 -d /www -S -E /etc/mini_httpd.pem -r \"QUORVEL "
                               "K7350 \\\"\\$(reboot)\\\"\" "
                               "-c '**.cgi' -t 600&"},
                              443},
                             {"port_8443_leaves_it",
                              "8443",
                              {"/bin/ln -sf /sbin/mini_httpd /var/usb_httpd",
                               "/var/usb_httpd -p 8443 -P 8443 -d /www -S -E /etc/mini_httpd.pem -r "
                               "\"QUORVEL K7350 \\\"\\$(reboot)\\\"\" "
                               "-c '**.cgi' -t 600&"},
                              8443},
                         }),
                         sys::testing::case_name());

TEST(Wan, MissingProductAndTimeoutTakeTheirDefaults) {
    Disk dev{{"http_server_wan_enable", "1"}, {"http_server_wan_port", "8443"}};
    dev.rc({"start"});
    // The launch is the last command of a start. The default timeout of 5 gives 5 * 60 = 300.
    EXPECT_THAT(dev.runner.commands.back(), HasSubstr("-r \"QUORVEL K7320\" -c '**.cgi' -t 300&"));
}

// A line break would start a header of the name's making in every answer: the name is refused, with a
// console line, and the realm takes the default a missing name gets.
TEST(Wan, AProductNameWithAControlByteIsRefused) {
    Disk dev{{"http_server_wan_enable", "1"},
             {"http_server_wan_port", "8443"},
             {"product_name", "K7350\r\nSet-Cookie: a=b"}};
    dev.rc({"start"});
    EXPECT_THAT(dev.runner.commands.back(), HasSubstr("-r \"QUORVEL K7320\" -c '**.cgi' -t 300&"));
    EXPECT_THAT(dev.console.take(), HasSubstr("refused product_name <K7350"));
}

// Remote management listening on the same port holds it: usb_httpd cannot listen there, and the
// console says so.
TEST(Wan, PortHeldByRemoteManagementIsNamed) {
    Disk dev{{"http_server_wan_enable", "1"}, {"http_server_wan_port", "8443"}};
    // A different port comes first, to show that the message depends on equal ports and not on
    // remote management being set at all.
    dev.set_rt("http", "remotemg_port", 0, "9443");
    dev.rc({"start"});
    EXPECT_THAT(dev.console.take(), Not(HasSubstr("clashes")));
    // The second start also reaches the port check, because nothing here makes ps list a running
    // usb_httpd.
    dev.set_rt("http", "remotemg_port", 0, "8443");
    dev.rc({"start"});
    EXPECT_THAT(
        dev.console.take(),
        HasSubstr("usb_httpd: http_server_wan_port 8443 clashes with fw_remote_port: remote management "
                  "holds it, the shares are not served on it"));
}

TEST(Wan, RunningServerIsLeftAlone) {
    Disk dev{{"http_server_wan_enable", "1"}};
    // The listed server ends the start right after ps: no link, no port recorded and no launch.
    dev.runner.answer("/sbin/ps", "  12 root /var/usb_httpd -p 443\n");
    dev.rc({"start"});
    EXPECT_THAT(dev.runner.commands, ElementsAre("/sbin/ps"));
}

TEST(Events, UmountWithADiskLeftDoesNothing) {
    Disk dev;
    // The fixture's disk is still mounted, so the event falls through to a plain 0.
    EXPECT_EQ(dev.rc({"event", "umount"}), 0);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

TEST(Events, UmountOfTheLastDiskStopsAndWaits) {
    Disk dev;
    dev.no_disk_mounted();
    dev.set_rt("http", "usb_remote_port", 0, "443");
    // The stop path asks /bin/ps, not the /sbin/ps of the start. The answer keeps listing the
    // server, so all three rounds are used up and the kill with -9 follows.
    dev.runner.answer("/bin/ps", "  12 root /var/usb_httpd -p 443\n");
    EXPECT_EQ(dev.rc({"event", "umount"}), 0);
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/usr/bin/killall usb_httpd", "/bin/echo 1 >/tmp/http_disable_lan", "/bin/ps",
                            "/bin/ps", "/bin/ps", "/bin/killall -9 usb_httpd"));
    EXPECT_EQ(dev.rt("http", "usb_remote_port", 0), "0");
    // One message a round, printed before that round's sleep.
    EXPECT_EQ(sharing::testing::count_of(dev.console.take(), "waiting for usb_httpd dying.\n"), 3);
}

TEST(Events, MissingEventFails) {
    Disk dev;
    EXPECT_EQ(dev.rc({"event"}), -1);
    // An unknown event name is accepted and does nothing, whereas a missing one is an error.
    EXPECT_EQ(dev.rc({"event", "umount_done"}), 0);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

}  // namespace
