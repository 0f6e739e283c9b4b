/*
 * Runs the openvpn applet on a simulated device and checks what it leaves behind: recorded shell
 * commands, files, settings, console text and the returned number. The base fixture holds a
 * working configuration, so a case overrides only the settings it is about, and must do so before
 * the applet runs. Table suites derive from that fixture and take their rows as parameters.
 * Commands are compared as exact text, so a changed blank in a command line shows up here as a
 * failure.
 */
#include "svcmux/openvpn/openvpn_cfg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "platform/vpncert/vpncert.h"
#include "svcmux/applets.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Lines = std::vector<std::string>;
using Config = std::vector<std::pair<std::string_view, std::string_view>>;

namespace {

// The words are the arguments after the applet name; the applet's own result comes back, which the
// cases compare with 0 or -1.
int rc_openvpn(const std::vector<const char*>& words) {
    return platform::testing::run_applet(openvpn_main, "rc_openvpn", words);
}

// The values go along with the file name so that one set can serve several files: the TAP set
// below fills server.conf, client.ovpn and client.conf.
Lines golden(const char* name, const sys::testing::golden_values& values) {
    return sys::testing::golden_lines(std::string("svcmux/openvpn/testdata/") + name, values);
}

// The two servers differ in both protocol and port (udp 1194 for TAP, tcp 1195 for TUN), so a line
// found in a file shows which server's settings it came from.
class OpenVpn : public ::testing::Test, public platform::testing::device {
  protected:
    OpenVpn()
        : device{{"openvpn_enable", "1"},          {"openvpn_tap_protocol", "udp"},
                 {"openvpn_tap_port", "1194"},     {"openvpn_tun_protocol", "tcp"},
                 {"openvpn_tun_port", "1195"},     {"lan_ipaddr", "192.168.1.1"},
                 {"lan_netmask", "255.255.255.0"}, {"wan_mode", "ip"},
                 {"fix_ipaddr", "100.64.0.50"},    {"ddns_enable", "0"}} {}
};

TEST_F(OpenVpn, StartWritesTheFiveFilesAndStartsBothServers) {
    EXPECT_EQ(rc_openvpn({"start"}), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(golden("start.txt", {})));
    const sys::testing::golden_values tap{{"proto", "udp"},
                                          {"port", "1194"},
                                          {"net", "192.168.1.0"},
                                          {"mask", "255.255.255.0"},
                                          {"remote", "100.64.0.50"}};
    // Only protocol and port differ from the TAP values; both servers share the LAN network and
    // the remote address.
    const sys::testing::golden_values tun{{"proto", "tcp"},
                                          {"port", "1195"},
                                          {"net", "192.168.1.0"},
                                          {"mask", "255.255.255.0"},
                                          {"remote", "100.64.0.50"}};
    EXPECT_THAT(file_lines("/etc/server.conf"), ElementsAreArray(golden("server.conf", tap)));
    EXPECT_THAT(file_lines("/etc/client.ovpn"), ElementsAreArray(golden("client.ovpn", tap)));
    EXPECT_THAT(file_lines("/etc/client.conf"), ElementsAreArray(golden("client.conf", tap)));
    EXPECT_THAT(file_lines("/etc/server_phone.conf"), ElementsAreArray(golden("server_phone.conf", tun)));
    EXPECT_THAT(file_lines("/etc/client_phone.ovpn"), ElementsAreArray(golden("client_phone.ovpn", tun)));
    // The start has to wait at least two seconds in total, counted in microseconds on the
    // simulated clock; a longer wait passes too.
    EXPECT_GE(clock.slept_us, 2000000ULL);
    EXPECT_THAT(console.take(), HasSubstr("OPENVPN remote: 100.64.0.50, wan_mode: ip\n"));
}

// The position matters as well as the text: the push line has to follow "tls-server" directly, in
// the TAP and in the TUN configuration.
TEST_F(OpenVpn, AllTrafficTypePushesTheGatewayInBothServers) {
    set_cfg("openvpn_type", "1");
    rc_openvpn({"start"});
    for (const char* file : {"/etc/server.conf", "/etc/server_phone.conf"}) {
        Lines lines = file_lines(file);
        auto tls = std::find(lines.begin(), lines.end(), "tls-server");
        // Both assertions end the case before an end iterator is dereferenced, once for a missing
        // "tls-server" and once for one on the last line.
        ASSERT_NE(tls, lines.end()) << file;
        ASSERT_NE(tls + 1, lines.end()) << file;
        EXPECT_EQ(*(tls + 1), "push \"redirect-gateway def1 bypass-dhcp\"") << file;
    }
}

// The flag starts covers two outcomes at once: whether any command ran and whether the TAP
// configuration exists.
struct EnableCase {
    const char* what;
    const char* value;
    bool starts;
};

class Enable : public OpenVpn, public ::testing::WithParamInterface<EnableCase> {};

// The first character decides: "0ff" begins with the digit zero and counts as off, while an empty
// value still starts the servers. When off, not a single command may run.
TEST_P(Enable, OnlyALeading0KeepsTheServersOff) {
    set_cfg("openvpn_enable", GetParam().value);
    rc_openvpn({"start"});
    EXPECT_EQ(!runner.commands.empty(), GetParam().starts);
    EXPECT_EQ(exists("/etc/server.conf"), GetParam().starts);
}

INSTANTIATE_TEST_SUITE_P(Table, Enable,
                         ::testing::Values(EnableCase{"on", "1", true}, EnableCase{"empty", "", true},
                                           EnableCase{"off", "0", false},
                                           EnableCase{"off_word", "0ff", false}),
                         sys::testing::case_name());

// An empty peanut_status means that no status file is laid down; an empty remote means that no
// address can be found and the configuration error has to appear.
struct RemoteCase {
    const char* what;
    Config config;
    std::string peanut_status;
    const char* remote;
};

class Remote : public OpenVpn, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(Remote, ClientsReachTheRouterByTheDdnsHostOrTheFixedAddress) {
    // Set before the row's own settings, so the fixture's fixed address is out of play unless the
    // row puts wan_mode back to a mode that has one.
    set_cfg("wan_mode", "dhcpc");
    for (const auto& [key, value] : GetParam().config) set_cfg(key, value);
    if (!GetParam().peanut_status.empty()) put("/tmp/ddns_peanuthull_status", GetParam().peanut_status);
    rc_openvpn({"start"});
    const std::string remote = GetParam().remote;
    // The line is written even without an address: an empty remote gives "remote  1194", with two
    // blanks.
    EXPECT_THAT(file_lines("/etc/client.conf"), Contains("remote " + remote + " 1194"));
    EXPECT_THAT(file_lines("/etc/client_phone.ovpn"), Contains("remote " + remote + " 1195"));
    const std::string out = console.take();
    // Checks both directions: the error text appears when the remote is empty and stays away when
    // there is one.
    EXPECT_EQ(out.find("OPENVPN configuration ERROR !!! please fix it!!!") != std::string::npos,
              remote.empty());
}

const Config kDdnsOn{{"ddns_enable", "1"}};
// Takes the base by value, so kDdnsOn stays unchanged for the other rows. The added pairs come
// last and are set last, so they win over an equal key. The views stay valid because the rows
// build them from string literals.
Config with(Config base, Config more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// The status file counts only if its third line is complete: "me.oray.net" without a line end
// gives no address. The "QuorVel" row joins host and domain with a dot. With DDNS on but no host
// name, the fixed address of the WAN mode is used. The refused rows hold text that would change
// the configuration: a line break would start a second directive, and further words would become
// arguments of "remote".
INSTANTIATE_TEST_SUITE_P(
    Table, Remote,
    ::testing::Values(
        RemoteCase{
            "dyndns",
            with(kDdnsOn, {{"ddns_service_provider", "dyndns"}, {"ddns_host_name", "home.dyndns.org"}}), "",
            "home.dyndns.org"},
        RemoteCase{
            "noip",
            with(kDdnsOn, {{"ddns_service_provider", "noipdns"}, {"ddns_noip_host_name", "me.no-ip.biz"}}),
            "", "me.no-ip.biz"},
        RemoteCase{"3322",
                   with(kDdnsOn, {{"ddns_service_provider", "qdns"}, {"ddns_3322_host_name", "me.3322.org"}}),
                   "", "me.3322.org"},
        RemoteCase{"peanut_third_line", with(kDdnsOn, {{"ddns_service_provider", "peanuthull"}}),
                   "0\nok\nme.oray.net\n", "me.oray.net"},
        RemoteCase{"peanut_without_line_end", with(kDdnsOn, {{"ddns_service_provider", "peanuthull"}}),
                   "0\nok\nme.oray.net", ""},
        RemoteCase{"maker_any_case",
                   with(kDdnsOn, {{"ddns_service_provider", "QuorVel"},
                                  {"QVL_DDNSHost", "myhome"},
                                  {"qvl_ddns_domain", "ddns.example.net"}}),
                   "", "myhome.ddns.example.net"},
        RemoteCase{"dyndns_empty_falls_to_fixed_ip",
                   with(kDdnsOn, {{"ddns_service_provider", "dyndns"}, {"wan_mode", "ip"}}), "",
                   "100.64.0.50"},
        RemoteCase{"ddns_on_ipoa", with(kDdnsOn, {{"wan_mode", "ipoa"}, {"ipoa_ipaddr", "100.64.0.60"}}), "",
                   "100.64.0.60"},
        RemoteCase{"off_fixed_ip", {{"wan_mode", "ip"}}, "", "100.64.0.50"},
        RemoteCase{"off_pppoe_fixed",
                   {{"wan_mode", "pppoe"}, {"wan_iptype", "Fixed"}, {"pppoe_ipaddr", "100.64.0.70"}},
                   "",
                   "100.64.0.70"},
        RemoteCase{"off_dhcp_none", {{"wan_iptype", "Dynamic"}}, "", ""},
        RemoteCase{
            "newline_in_host_refused",
            with(kDdnsOn, {{"ddns_service_provider", "dyndns"}, {"ddns_host_name", "a.org 1\nup /tmp/x"}}),
            "", ""},
        RemoteCase{"peanut_directive_refused", with(kDdnsOn, {{"ddns_service_provider", "peanuthull"}}),
                   "0\nok\nme.oray.net 1194 udp\n", ""}),
    sys::testing::case_name());

// The flags tap and tun tell which server still starts when the row's bad value is in place.
struct RefusedCase {
    const char* what;
    Config config;
    bool tap;
    bool tun;
};

class Refused : public OpenVpn, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, ABadValueLeavesItsServerOff) {
    for (const auto& [key, value] : GetParam().config) set_cfg(key, value);
    rc_openvpn({"start"});
    // Matches the whole command, including the two blanks after --config and the trailing "& ", so
    // another command that mentions the same file does not count.
    auto started = [&](const char* conf) {
        return std::find(runner.commands.begin(), runner.commands.end(),
                         std::string("/tmp/openvpn_app_qrvl --config  ") + conf + "& ") !=
               runner.commands.end();
    };
    EXPECT_EQ(started("/etc/server.conf"), GetParam().tap);
    EXPECT_EQ(exists("/etc/server.conf"), GetParam().tap);
    EXPECT_EQ(exists("/etc/client.conf"), GetParam().tap);
    EXPECT_EQ(started("/etc/server_phone.conf"), GetParam().tun);
    EXPECT_EQ(exists("/etc/client_phone.ovpn"), GetParam().tun);
    EXPECT_THAT(console.take(), HasSubstr("refused"));
}

// Port 70000 lies above 65535, the highest TCP or UDP port, and "1194 tcp" carries a second word.
// The LAN address "192.168.1" has only three parts; both servers take their network from it, so
// both stay off.
INSTANTIATE_TEST_SUITE_P(
    Table, Refused,
    ::testing::Values(
        RefusedCase{"tap_protocol_with_newline", {{"openvpn_tap_protocol", "udp\nup /tmp/x"}}, false, true},
        RefusedCase{"tap_port_word", {{"openvpn_tap_port", "1194 tcp"}}, false, true},
        RefusedCase{"tun_port_out_of_range", {{"openvpn_tun_port", "70000"}}, true, false},
        RefusedCase{"tun_protocol_icmp", {{"openvpn_tun_protocol", "icmp"}}, true, false},
        RefusedCase{"lan_address", {{"lan_ipaddr", "192.168.1"}}, false, false}),
    sys::testing::case_name());

// The field unwritten is the path that gets blocked; tap and tun tell which servers run all the
// same.
struct UnwrittenCase {
    const char* what;
    const char* unwritten;
    bool tap;
    bool tun;
};

class Unwritten : public OpenVpn, public ::testing::WithParamInterface<UnwrittenCase> {};

// A folder at the name: the configuration cannot be put there, as on a full file system.
TEST_P(Unwritten, AServerWhoseConfigurationCannotBeWrittenIsNotStarted) {
    // Has to come before the start, as the applet must find the folder already in its way; without
    // the folder the row would prove nothing.
    ASSERT_EQ(sys::mkdir_p(GetParam().unwritten), 0);
    // A configuration that cannot be written does not change the result: it stays 0, and only the
    // console line tells of it.
    EXPECT_EQ(rc_openvpn({"start"}), 0);
    // Counting instead of searching also catches a server started twice.
    EXPECT_EQ(std::ranges::count(runner.commands, "/tmp/openvpn_app_qrvl --config  /etc/server.conf& "),
              GetParam().tap ? 1 : 0);
    EXPECT_EQ(std::ranges::count(runner.commands, "/tmp/openvpn_app_qrvl --config  /etc/server_phone.conf& "),
              GetParam().tun ? 1 : 0);
    EXPECT_EQ(
        std::ranges::count(runner.commands, "/usr/sbin/ip route add to 192.168.2.0/24 table 101 dev tun0"),
        GetParam().tun ? 1 : 0);
    EXPECT_THAT(console.take(), HasSubstr(std::string("cannot write ") + GetParam().unwritten + "\n"));
}

// The last row shows the difference between the files: a blocked client.ovpn is reported, yet both
// servers start, because neither reads it.
INSTANTIATE_TEST_SUITE_P(Table, Unwritten,
                         ::testing::Values(UnwrittenCase{"tap_server", "/etc/server.conf", false, true},
                                           UnwrittenCase{"tun_server", "/etc/server_phone.conf", true, false},
                                           UnwrittenCase{"tap_client", "/etc/client.ovpn", true, true}),
                         sys::testing::case_name());

// ElementsAre demands exactly these two commands in this order: the processes are killed before
// tap0 is removed. The program file is put in place first, since the second command runs it.
TEST_F(OpenVpn, StopKillsBothServersAndRemovesTap0) {
    put("/tmp/openvpn_app_qrvl", "");
    EXPECT_EQ(rc_openvpn({"stop"}), 0);
    EXPECT_THAT(runner.commands,
                ElementsAre("/usr/bin/killall openvpn_app_qrvl", "/tmp/openvpn_app_qrvl --rmtun --dev tap0"));
}

// "load" is not in the action table, so the usage text is printed and -1 returned. The text goes
// to standard output, not to the console, so the capture has to begin before the applet runs.
TEST_F(OpenVpn, UsageAnswersMinus1) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(rc_openvpn({"load"}), -1);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                HasSubstr("openvpn [start|stop|restart|prepare]\n"));
}

// Has only the outer form of a PEM block, a begin and an end line around a short body; it is no
// usable certificate or key.
const std::string kPem = "-----BEGIN X-----\nAA\n-----END X-----\n";

// Packs all six files under their expected names into one image, which a case then lays on the
// flash device. The contents are equal because only the presence of the set matters here.
std::string whole_flash_set() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : {"ca.crt", "server.crt", "server.key", "client.crt", "client.key", "dh1024.pem"})
        files.emplace_back(name, kPem);
    return openvpn_cert_set_pack(files);
}

// The field use_flash is the value use_openvpn_mtd_file must hold afterwards: "1" for the set from
// flash, "0" for the built-in one.
struct PrepareCase {
    const char* what;
    bool flash_set;
    const char* cert_dir;
    Lines commands;
    const char* use_flash;
};

class Prepare : public OpenVpn, public ::testing::WithParamInterface<PrepareCase> {};

TEST_P(Prepare, FlashSetOrTheBuiltInSetFromItsSetting) {
    // Without this image the flash device offers no set, and prepare has to fall back to the
    // folder named by the setting.
    if (GetParam().flash_set) put("/dev/mtdblock25", whole_flash_set());
    set_cfg("openvpn_cert_dir", GetParam().cert_dir);
    EXPECT_EQ(rc_openvpn({"prepare"}), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(GetParam().commands));
    EXPECT_EQ(cfg("use_openvpn_mtd_file"), GetParam().use_flash);
}

// The folder "/etc/my vpn;x" must stay inside single quotes, so the shell hands blank and
// semicolon to cp as part of one path. "-r" does not begin with a slash and could be read as an
// option, so the default folder takes its place.
INSTANTIATE_TEST_SUITE_P(
    Table, Prepare,
    ::testing::Values(
        PrepareCase{
            "flash",
            true,
            "",
            {"/usr/sbin/cp -af /tmp/openvpn/keys/* /tmp/openvpn/", "/usr/sbin/rm -rf /tmp/openvpn/keys"},
            "1"},
        PrepareCase{"no_flash_default_dir",
                    false,
                    "",
                    {"/usr/sbin/rm -rf /tmp/openvpn", "/usr/sbin/cp -af '/usr/etc/openvpn' /tmp/openvpn"},
                    "0"},
        PrepareCase{"dir_setting_one_word",
                    false,
                    "/etc/my vpn;x",
                    {"/usr/sbin/rm -rf /tmp/openvpn", "/usr/sbin/cp -af '/etc/my vpn;x' /tmp/openvpn"},
                    "0"},
        PrepareCase{"relative_dir_refused",
                    false,
                    "-r",
                    {"/usr/sbin/rm -rf /tmp/openvpn", "/usr/sbin/cp -af '/usr/etc/openvpn' /tmp/openvpn"},
                    "0"}),
    sys::testing::case_name());

// The simulated runner copies nothing by itself, so the hook lays down the files when it sees the
// cp command. They start with mode 0644, and prepare has to bring both keys to 0600 after the
// copy; tightening them earlier would be undone by it.
TEST_F(OpenVpn, PrepareKeepsThePrivateKeysToTheOwner) {
    // What the copy of a built-in set with readable keys leaves.
    runner.on_run = [this](const std::string& command) {
        if (command.starts_with("/usr/sbin/cp -af ")) {
            put("/tmp/openvpn/server.key", kPem);
            put("/tmp/openvpn/client.key", kPem);
            put("/tmp/openvpn/ca.crt", kPem);
            for (const char* f :
                 {"/tmp/openvpn/server.key", "/tmp/openvpn/client.key", "/tmp/openvpn/ca.crt"})
                sys::chmod(f, 0644);
        }
    };
    rc_openvpn({"prepare"});
    for (const char* key : {"/tmp/openvpn/server.key", "/tmp/openvpn/client.key"}) {
        struct stat st {};
        ASSERT_EQ(sys::stat(key, &st), 0);
        // The mask drops the file type bits that st_mode also carries, leaving the permissions
        // alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << key;
    }
}

}  // namespace
