/*
 * Checks the web interface on a test device: each test fills settings, runtime values or files,
 * runs the applet or one of the functions, and compares the recorded commands, the files, the
 * runtime values or the console text with what is expected. The fixture holds a working base
 * configuration, and a test overrides just the settings it is about. The table-driven suites
 * derive from the same fixture, so their cases start from that base too.
 */
#include "svcmux/httpd/httpd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "platform/vendor/vendor_files_testing.h"
#include "svcmux/applets.h"

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using platform::testing::flag_case;

// Two LAN groups are configured but only group1 gets an address, which lets the LAN address test
// see a group without one. Neither http_timeout nor fw_remote is set here, so a test that needs
// them sets them itself.
class WebServer : public ::testing::Test, public platform::testing::device {
  protected:
    WebServer()
        : device{{"groupn", "2"},
                 {"lan_if", "group1"},
                 {"lan_if2", "group2"},
                 {"product_name", "QR9000"},
                 {"http_username", "admin"},
                 {"http_password", "s3cret"}} {
        interfaces.set_ipv4("group1", "192.168.1.1", "255.255.255.0");
    }

    // Goes through httpd_main, so the choice of the action and its result are tested along with
    // the work behind it.
    int rc_httpd(std::vector<std::string> words) {
        return sys::testing::call_applet(httpd_main, "rc_httpd", words);
    }

    // The mask drops the file type bits, so the result can be compared directly with a value such
    // as 0600. If stat fails, the test fails and the zeroed struct gives mode 0.
    mode_t mode_of(const std::string& file) {
        struct stat st {};
        EXPECT_EQ(sys::stat(file, &st), 0) << file;
        return st.st_mode & 07777;
    }
};

// The order matters: a netfilter module cannot be unloaded while a rule uses it, so the rules are
// flushed before ipt_REJECT is removed and loaded again, and the firewall restart then rebuilds
// them. The servers come last. No fw_remote_port is set, which gives 8443, and 5 minutes become
// "-t 300".
TEST_F(WebServer, StartCommandsInOrder) {
    set_cfg("http_timeout", "5");
    set_cfg("fw_remote", "1");
    rc_httpd({"start"});
    EXPECT_THAT(
        runner.commands,
        ElementsAre("/bin/ln -sf /www.eng /tmp/www", "/bin/iptables -F", "/bin/rmmod ipt_REJECT",
                    "/bin/insmod /lib/modules/ipt_REJECT.ko", "/bin/rc firewall restart",
                    "/usr/sbin/mini_httpd -d /www -r \"QUORVEL QR9000\" -c '**.cgi' -t 300&",
                    "/bin/mini_httpd -p 8443 -P 8443 -d /www -S -E /etc/mini_httpd.pem -r \"QUORVEL QR9000\" "
                    "-c '**.cgi' -t 300&"));
    EXPECT_EQ(cfg("start_in_blankstate"), "0");
    EXPECT_EQ(rt("http", "remotemg_port", 0), "8443");
}

struct TimeoutCase {
    const char* what;
    const char* minutes;  // nullptr: the key is missing
    long long seconds;
};

class Timeout : public WebServer, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(Timeout, InSeconds) {
    if (GetParam().minutes) set_cfg("http_timeout", GetParam().minutes);
    EXPECT_EQ(httpd::timeout_seconds(), GetParam().seconds);
}

// The value "5" and a missing key both give 300, so the case "10" (10 * 60 = 600) is the one that
// tells the conversion from the default.
constexpr TimeoutCase kTimeouts[] = {
    {"five minutes", "5", 300}, {"missing", nullptr, 300}, {"ten", "10", 600}};
INSTANTIATE_TEST_SUITE_P(Cases, Timeout, ::testing::ValuesIn(kTimeouts), sys::testing::case_name());

// The runner keeps the commands of all three calls, so a list that still has one entry at the end
// proves that the later two started nothing: 70000 is above 65535, the highest TCP port, and the
// last call has fw_remote off.
TEST_F(WebServer, RemotePortFromTheSettingAndABadOneStartsNothing) {
    set_cfg("fw_remote", "1");
    set_cfg("fw_remote_port", "9443");
    start_httpd_remote();
    set_cfg("fw_remote_port", "70000");
    start_httpd_remote();
    EXPECT_THAT(runner.commands, ElementsAre(HasSubstr("/bin/mini_httpd -p 9443 -P 9443 ")));
    set_cfg("fw_remote", "0");
    start_httpd_remote();
    EXPECT_EQ(runner.commands.size(), 1u);
}

class RemoteFlag : public WebServer, public ::testing::WithParamInterface<flag_case> {};

// The remote-management instance starts when `fw_remote` begins with '1'.
TEST_P(RemoteFlag, StartsTheRemoteInstanceByTheFirstCharacter) {
    set_cfg("fw_remote", GetParam().value);
    start_httpd_remote();
    EXPECT_EQ(runner.commands.size(), GetParam().on ? 1u : 0u);
    // With the flag off the port is not recorded at all and reads as "", unlike the "0" that a
    // successful remote stop writes.
    EXPECT_EQ(rt("http", "remotemg_port", 0), GetParam().on ? "8443" : "");
}

// Only the first character counts: "10" is on although it is not the number 1, and " 1" is off
// because the leading blank is not skipped.
constexpr flag_case kRemoteFlags[] = {
    {"one", "1", true},  {"zero", "0", false},       {"empty", "", false},   {"ten", "10", true},
    {"two", "2", false}, {"blank one", " 1", false}, {"word t", "t", false}, {"word f", "f", false},
};
INSTANTIATE_TEST_SUITE_P(Values, RemoteFlag, ::testing::ValuesIn(kRemoteFlags), sys::testing::case_name());

// The USB shares' web server on the same port holds it: remote management cannot listen there, and
// the console says so.
TEST_F(WebServer, RemotePortHeldByTheSharesServerIsNamed) {
    // With fw_remote_port unset the remote instance wants 8443. The first run has the shares'
    // server on 443 and must not report a clash; the second has it on 8443 and must.
    set_cfg("fw_remote", "1");
    set_rt("http", "usb_remote_port", 0, "443");
    start_httpd_remote();
    EXPECT_THAT(console.take(), Not(HasSubstr("clashes")));
    set_rt("http", "usb_remote_port", 0, "8443");
    start_httpd_remote();
    EXPECT_THAT(console.take(),
                HasSubstr("httpd: fw_remote_port 8443 clashes with http_server_wan_port: the "
                          "USB shares' web server holds it, remote management is not served"));
}

// Inside double quotes the shell still acts on the double quote, the dollar sign and the
// backquote, so each gets a backslash. The parentheses need none, because "$(" no longer starts a
// command once its dollar sign is escaped.
TEST_F(WebServer, TheRealmIsOneWordBetweenDoubleQuotes) {
    set_cfg("product_name", "QR\"$(reboot)`x`");
    start_httpapp();
    EXPECT_THAT(runner.commands,
                ElementsAre("/usr/sbin/mini_httpd -d /www -r \"QUORVEL QR\\\"\\$(reboot)\\`x\\`\" -c "
                            "'**.cgi' -t 300&"));
}

class RealmControlBytes : public WebServer, public ::testing::WithParamInterface<const char*> {};

// A line break in the realm would start a header of the name's making in every answer of the servers,
// and in the block page a line of its own: the name is refused and left out, the servers still start.
TEST_P(RealmControlBytes, RefusedWithAConsoleLineAndLeftOut) {
    put("/www.eng/block.htm", "<title>@model_name#</title>");
    set_cfg("product_name", GetParam());
    set_cfg("fw_remote", "1");
    rc_httpd({"start"});
    EXPECT_THAT(runner.commands,
                AllOf(Contains("/usr/sbin/mini_httpd -d /www -r \"QUORVEL \" -c '**.cgi' -t 300&"),
                      Contains("/bin/mini_httpd -p 8443 -P 8443 -d /www -S -E /etc/mini_httpd.pem -r "
                               "\"QUORVEL \" -c '**.cgi' -t 300&")));
    // The block page leaves the refused name out as well, so the placeholder becomes nothing
    // instead of staying in the title.
    EXPECT_EQ(file("/etc/block.htm"), "<title></title>");
    EXPECT_THAT(console.take(), HasSubstr("refused product_name <QR"));
}

// The values cover a whole extra header, a lone line end as the last byte, a tab, and both ends of
// the control range: 0x7f is a control byte although it lies above the printable characters, so a
// test for bytes below 0x20 alone would let it pass.
INSTANTIATE_TEST_SUITE_P(Names, RealmControlBytes,
                         ::testing::Values("QR\r\nSet-Cookie: a=b", "QR\n", "QR\tX", "QR\x01", "QR\x7f"));

struct FileCase {
    const char* what;
    const char* recovery;
    const char* password;
    const char* guest_mode;
    const char* guest_password;
    const char* err401;
    const char* htpasswd;        // "" for no file
    const char* htpasswd_guest;  // "" for no file
};

class PasswordFiles : public WebServer, public ::testing::WithParamInterface<FileCase> {};

TEST_P(PasswordFiles, Contents) {
    const FileCase& c = GetParam();
    // Old files are put in place first, so the cases without a file prove that a stale one is
    // removed; if it stayed, the former password would still be on the device after the setting
    // was emptied.
    put("/etc/htpasswd", "old:old\n");
    put("/etc/htpasswd_guest", "guest:old\n");
    set_cfg("htpwd_recovery_enable", c.recovery);
    set_cfg("http_password", c.password);
    set_cfg("guest_mode", c.guest_mode);
    set_cfg("guest_password", c.guest_password);
    create_httpd_cfg();
    EXPECT_EQ(file("/etc/err401.htm"), c.err401);
    EXPECT_EQ(file("/etc/htpasswd"), c.htpasswd);
    // A missing file is expected to read as "" above, just like an empty one, so its existence has
    // to be checked separately.
    EXPECT_EQ(exists("/etc/htpasswd"), *c.htpasswd != '\0');
    EXPECT_EQ(file("/etc/htpasswd_guest"), c.htpasswd_guest);
    EXPECT_EQ(exists("/etc/htpasswd_guest"), *c.htpasswd_guest != '\0');
    for (const char* f : {"/etc/htpasswd", "/etc/htpasswd_guest"}) {
        if (exists(f)) {
            // The files hold passwords as plain text, so only the owner may read or write them.
            EXPECT_EQ(mode_of(f), 0600u) << f;
        }
    }
}

// The 401 page is a single script that sends the whole browser window on; htpwd_recovery_enable
// decides which of the two targets it names.
constexpr const char* kDenied = "<script> top.location.href=\"401_access_denied.htm\"</script>\n\n";
constexpr const char* kRecovery = "<script> top.location.href=\"401_recovery.htm\"</script>\n\n";

// In the first case a guest password is stored but guest_mode is off, so no guest file may appear.
// In the last one the line break would turn a single entry into two lines, "admin:s3" and
// "root:x", the second being a login of its own; the whole entry is dropped instead.
constexpr FileCase kFiles[] = {
    {"admin only", "0", "s3cret", "0", "g", kDenied, "admin:s3cret\n", ""},
    {"recovery page", "1", "s3cret", "0", "", kRecovery, "admin:s3cret\n", ""},
    {"empty password no file", "0", "", "0", "", kDenied, "", ""},
    {"guest on", "0", "s3cret", "1", "gg", kDenied, "admin:s3cret\n", "guest:gg\n"},
    {"guest on without password no file", "0", "s3cret", "1", "", kDenied, "admin:s3cret\n", ""},
    {"newline in password no file", "0", "s3\nroot:x", "0", "", kDenied, "", ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, PasswordFiles, ::testing::ValuesIn(kFiles), sys::testing::case_name());

TEST_F(WebServer, ARefusedPasswordIsNeverShown) {
    set_cfg("http_password", "s3\nroot:x");
    create_httpd_cfg();
    // The console names the setting and nothing of its value, not even the harmless-looking part
    // before the line break.
    EXPECT_THAT(console.take(), AllOf(HasSubstr("http_password refused"), Not(HasSubstr("s3"))));
}

// The product name is text of the page, never part of an expression of a tool.
TEST_F(WebServer, TheBlockPageTakesTheProductNameAsPlainText) {
    // The placeholder stands in the page twice and both must be replaced, while the final
    // "@model_name" has no '#' and must stay as it is.
    put("/www.eng/block.htm", "<title>@model_name#</title>@model_name#|@model_name");
    set_cfg("product_name", "a|w /tmp/x|");
    create_httpd_cfg();
    EXPECT_EQ(file("/etc/block.htm"), "<title>a|w /tmp/x|</title>a|w /tmp/x||@model_name");
    // Put into a sed expression delimited by '|', this name would end the replacement early and
    // have sed write to /tmp/x; the missing file shows that this did not happen.
    EXPECT_FALSE(exists("/tmp/x"));
}

struct BlockPageCase {
    const char* what;
    const char* product;
    const char* page;  // of "<title>@model_name#</title>"
};

class BlockPage : public WebServer, public ::testing::WithParamInterface<BlockPageCase> {};

// A LAN user's browser shows the stored name as the words it is; it never runs or renders it.
TEST_P(BlockPage, ShowsTheProductNameAsText) {
    put("/www.eng/block.htm", "<title>@model_name#</title>");
    set_cfg("product_name", GetParam().product);
    create_httpd_cfg();
    EXPECT_EQ(file("/etc/block.htm"), GetParam().page);
}

// The ampersand case fixes how escaping works: each '&' of the name is itself escaped, so a stored
// "&lt;" becomes "&amp;lt;" and the browser shows the four characters as typed. An '&' that comes
// from escaping '<' must not be escaped a second time, as the script case shows.
constexpr BlockPageCase kBlockPages[] = {
    {"plain name", "QR9000", "<title>QR9000</title>"},
    {"script", "<script>alert(1)</script>", "<title>&lt;script&gt;alert(1)&lt;/script&gt;</title>"},
    {"end of the title", "x</title><img src=x onerror=alert(1)>",
     "<title>x&lt;/title&gt;&lt;img src=x onerror=alert(1)&gt;</title>"},
    {"quotes", "a\"b'c", "<title>a&quot;b&#39;c</title>"},
    {"ampersand", "R&D &lt;", "<title>R&amp;D &amp;lt;</title>"},
    {"empty", "", "<title></title>"},
};
INSTANTIATE_TEST_SUITE_P(Cases, BlockPage, ::testing::ValuesIn(kBlockPages), sys::testing::case_name());

// The web pages find the pack of the chosen language through the link; a pack of another language is
// not linked.
TEST_F(WebServer, TheLanguageLinkFollowsTheChosenLanguage) {
    put("/etc/vendor_files", "language_flash=/var/vendor/language\n");
    // The vendor file list was put after the fixture was built, so it has to be read again before
    // the language path in it can be found.
    reread_vendor_files();
    put("/var/vendor/language", "language=German\nhome=Start\n");
    set_cfg("wiz_language", "German");
    create_httpd_cfg();
    // readlink does not end its result with a null byte; the zeroed array and the size reduced by
    // one make sure that the text is terminated.
    char target[64] = {};
    ASSERT_GT(::readlink(sys::path("/tmp/gui_language").c_str(), target, sizeof target - 1),
              0);  // raw-call: the test reads the link
    EXPECT_STREQ(target, "/var/vendor/language");
    // The pack is still the German one, so this second run has to take away the link that the
    // first run made.
    set_cfg("wiz_language", "English");
    create_httpd_cfg();
    EXPECT_FALSE(exists("/tmp/gui_language"));
}

// For group2, which has no address, the key must be absent and not merely empty. The count still
// comes to 2, as it covers the configured groups and not just those with an address.
TEST_F(WebServer, LanAddressesOfGroupsThatHaveThem) {
    create_httpd_cfg();
    EXPECT_EQ(rt("http", "lan_ip", 1), "192.168.1.1");
    EXPECT_EQ(rt("http", "lan_mask", 1), "255.255.255.0");
    EXPECT_FALSE(has_rt("http", "lan_ip", 2));
    EXPECT_EQ(rt("http", "lan_num", 0), "2");
}

// killall ends processes by name, so it has to run before the new server starts; in the other
// order it would end the fresh instance too. With fw_remote unset, the LAN server is the last
// command.
TEST_F(WebServer, RestartLeavesTheLanInstanceRunning) {
    rc_httpd({"restart"});
    ASSERT_GE(runner.commands.size(), 2u);
    EXPECT_EQ(runner.commands.front(), "/usr/bin/killall mini_httpd");
    EXPECT_THAT(runner.commands.back(), HasSubstr("/usr/sbin/mini_httpd -d /www "));
}

// One stop of the remote instance, with the process listing it reads given as a file.
struct RemoteStopCase {
    const char* what;
    const char* listing;  // /tmp/remote_pid2; nullptr: none
    int result;
    const char* kill;  // nullptr: nothing killed
};

class RemoteStop : public WebServer, public ::testing::WithParamInterface<RemoteStopCase> {};

TEST_P(RemoteStop, PicksTheInstanceStartedWithP) {
    const RemoteStopCase& c = GetParam();
    if (c.listing) put("/tmp/remote_pid2", c.listing);
    // This file and the port set below are markers: a successful stop deletes the one and sets the
    // other to "0", and a stop that finds nothing must leave the file alone.
    put("/tmp/remote_pid1", "x");
    set_rt("http", "remotemg_port", 0, "8443");
    EXPECT_EQ(rc_httpd({"remote", "stop"}), c.result);
    if (c.kill) {
        EXPECT_EQ(runner.commands.back(), c.kill);
        EXPECT_EQ(rt("http", "remotemg_port", 0), "0");
        EXPECT_FALSE(exists("/tmp/remote_pid1"));
    } else {
        EXPECT_THAT(runner.commands, Not(Contains(HasSubstr("kill"))));
        EXPECT_TRUE(exists("/tmp/remote_pid1"));
    }
}

// The process number is the first field after any leading blanks, 812 in the first case. It goes
// into a shell command, so a field such as ";reboot" must be refused even though the rest of the
// line matches, and the result is then 1 as if nothing ran.
constexpr RemoteStopCase kRemoteStops[] = {
    {"found", "  812 root      2040 S    /bin/mini_httpd -p 8443 -P 8443 -d /www\n", 0, "/usr/sbin/kill 812"},
    {"none running", "", 1, nullptr},
    {"no file", nullptr, 1, nullptr},
    {"not a number", ";reboot root /bin/mini_httpd -p 8443\n", 1, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Cases, RemoteStop, ::testing::ValuesIn(kRemoteStops), sys::testing::case_name());

// The two levels answer differently: remote turns the -1 for a missing or unknown word into 0,
// while the top level passes it on.
TEST_F(WebServer, RemoteWithoutOrWithAnUnknownWordDoesNothing) {
    EXPECT_EQ(rc_httpd({"remote"}), 0);
    EXPECT_EQ(rc_httpd({"remote", "bogus"}), 0);
    EXPECT_EQ(rc_httpd({}), -1);
    EXPECT_EQ(rc_httpd({"bogus"}), -1);
    EXPECT_THAT(runner.commands, IsEmpty());
}

}  // namespace
