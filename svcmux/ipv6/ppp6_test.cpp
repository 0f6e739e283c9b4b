/*
 * Tests the IPv6 PPP session on a fixture that is itself the fake device, so the tests reach its
 * commands, console, clock and files directly. The fixture's keys describe a working separate
 * session, and the tables override some of them before start() parses the configuration. The
 * tables cover the exact pppd line, the refusals and the stop sequence; single tests cover the
 * password file, the wait after a failure, the link, the shared session and the link-up hook.
 */
#include "svcmux/ipv6/ppp6.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/ipv6/ip6_config.h"
#include "svcmux/ipv6/ipv6_testing.h"

using ipv6::testing::rc_ipv6;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Holds a double quote, a backslash, a blank and a command substitution, which matter to the
// option file or to a shell.
constexpr const char* kPassword = "pa\"ss\\ $(reboot)";

class Ppp6 : public ::testing::Test, public platform::testing::device {
  protected:
    // IPv4 over DHCP and a sharing flag of 0 would each lead to the separate session alone. The
    // service is empty and wan_mtu is not given, so the plain line has no service option and the
    // default mru.
    Ppp6()
        : device{{"wan_l2_ifname", "eth3"},       {"ip6_mode", "pppoe"},           {"wan_mode", "dhcpc"},
                 {"ip6_pppoe_username", "alice"}, {"ip6_pppoe_passwd", kPassword}, {"ip6_pppoe_service", ""},
                 {"ipv6ipv4ppp_one_session", "0"}} {}

    int start() {
        ip6_config config;
        ip6_config_parser(&config);
        // The result is kept aside so that the configuration can be freed before returning.
        const int result = start_ppp6(config);
        ip6_config_free(&config);
        return result;
    }

    // Keeps the commands that begin with the link's path, so the copy of the scripts and a
    // "/bin/killall pppd_ip6" are not counted as sessions.
    std::vector<std::string> pppd_lines() const {
        std::vector<std::string> lines;
        for (const std::string& command : runner.commands)
            if (command.starts_with("/tmp/pppd_ip6")) lines.push_back(command);
        return lines;
    }

    std::string link_target(const std::string& device_path) const {
        char buf[256] = {};
        // readlink reads the link itself without following it and adds no terminator, so the text
        // is built from the returned length. A missing link gives -1 and thus an empty text.
        const ssize_t n = ::readlink((root.dir() + device_path).c_str(), buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    }
};

struct LineCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> config;
    const char* line;
};

class PppdLine : public Ppp6, public ::testing::WithParamInterface<LineCase> {};

TEST_P(PppdLine, StartsTheSeparateSession) {
    for (const auto& [key, value] : GetParam().config) set_cfg(key, value);
    EXPECT_EQ(start(), 0);
    // Looked for separately, as pppd_lines leaves this command out.
    EXPECT_THAT(runner.commands, Contains("/bin/cp -af /usr/etc/ppp/ipv6* /etc/ppp/"));
    EXPECT_THAT(pppd_lines(), ElementsAre(GetParam().line));
}

// The lines are compared character by character, so the double blanks where the file or service
// option is left out belong to the expected text. In the hostile case the quote in a'b is written
// by closing the quoted text, adding an escaped quote and opening it again, which leaves the ';'
// inside the quotes.
INSTANTIATE_TEST_SUITE_P(
    Cases, PppdLine,
    ::testing::Values(
        LineCase{
            "mru_default_no_service",
            {},
            "/tmp/pppd_ip6 plugin /lib/rp-pppoe.so eth3 -ip +ipv6 unit 6 persist user 'alice' file "
            "/etc/ppp/ip6_secrets mru 1492 nodetach maxfail 0  lcp-echo-failure 6 lcp-echo-interval 10 &"},
        LineCase{
            "service_and_mtu",
            {{"ip6_pppoe_service", "ISP1"}, {"wan_mtu", "1480"}},
            "/tmp/pppd_ip6 plugin /lib/rp-pppoe.so eth3 -ip +ipv6 unit 6 persist user 'alice' file "
            "/etc/ppp/ip6_secrets mru 1480 nodetach maxfail 0 rp_pppoe_service 'ISP1' lcp-echo-failure 6 "
            "lcp-echo-interval 10 &"},
        LineCase{"no_password_no_file",
                 {{"ip6_pppoe_passwd", ""}},
                 "/tmp/pppd_ip6 plugin /lib/rp-pppoe.so eth3 -ip +ipv6 unit 6 persist user 'alice'  mru 1492 "
                 "nodetach maxfail 0  lcp-echo-failure 6 lcp-echo-interval 10 &"},
        LineCase{
            "hostile_names_one_word_each",
            {{"ip6_pppoe_username", "a'b;reboot"}, {"ip6_pppoe_service", "$(reboot)"}},
            "/tmp/pppd_ip6 plugin /lib/rp-pppoe.so eth3 -ip +ipv6 unit 6 persist user 'a'\\''b;reboot' file "
            "/etc/ppp/ip6_secrets mru 1492 nodetach maxfail 0 rp_pppoe_service '$(reboot)' lcp-echo-failure "
            "6 "
            "lcp-echo-interval 10 &"},
        // The shared session needs IPv4 over PPPoE as well.
        LineCase{
            "shared_session_over_dhcp_ipv4",
            {{"ipv6ipv4ppp_one_session", "1"}, {"pppoe_username", "alice"}, {"pppoe_password", "x"}},
            "/tmp/pppd_ip6 plugin /lib/rp-pppoe.so eth3 -ip +ipv6 unit 6 persist user 'alice' file "
            "/etc/ppp/ip6_secrets mru 1492 nodetach maxfail 0  lcp-echo-failure 6 lcp-echo-interval 10 &"}),
    sys::testing::case_name());

TEST_F(Ppp6, PasswordOnlyInItsOwnersFile) {
    EXPECT_EQ(start(), 0);
    // The quote and the backslash each get a backslash in front; the $(reboot) stays as it is,
    // since pppd reads this file and no shell does.
    EXPECT_EQ(file(ppp6::kSecrets), "password \"pa\\\"ss\\\\ $(reboot)\"\n");
    struct stat st {};
    ASSERT_EQ(::stat((root.dir() + ppp6::kSecrets).c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The arguments of a process can be seen in the process list, so the password must be in no
    // command, nor in the log.
    for (const std::string& command : runner.commands) EXPECT_THAT(command, Not(HasSubstr("pa\"ss")));
    EXPECT_THAT(console.take(), Not(HasSubstr("pa\"ss")));
}

struct RefusalCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> config;
    const char* console;
};

class Refused : public Ppp6, public ::testing::WithParamInterface<RefusalCase> {};

// A refused start returns 0 like a good one, so the refusal is shown by the missing pppd line, the
// missing password file and the console text.
TEST_P(Refused, NoSessionAndNoPasswordFile) {
    for (const auto& [key, value] : GetParam().config) set_cfg(key, value);
    EXPECT_EQ(start(), 0);
    EXPECT_THAT(pppd_lines(), IsEmpty());
    EXPECT_FALSE(exists(ppp6::kSecrets));
    EXPECT_THAT(console.take(), HasSubstr(GetParam().console));
}

// The cases end at different depths: the two IPv4 types in start_ppp6 itself, the empty user in
// set_pppd6_cmd and the others in checked_settings. The service of 283 characters is one over the
// limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        RefusalCase{"no_user", {{"ip6_pppoe_username", ""}}, "pppoe_username null"},
        RefusalCase{"pppoa_ipv4", {{"wan_mode", "pppoa"}}, "ipv4 wan pppoa, return"},
        RefusalCase{"ipoa_ipv4", {{"wan_mode", "ipoa"}}, "ipv4 wan ipoa, return"},
        RefusalCase{
            "wan_interface", {{"wan_l2_ifname", "eth3;reboot"}}, "WAN interface <eth3;reboot> refused"},
        RefusalCase{"password_line_break", {{"ip6_pppoe_passwd", "a\nb"}}, "PPP password refused"},
        RefusalCase{"mtu", {{"wan_mtu", "1500;reboot"}}, "PPP MTU \"1500;reboot\" refused"},
        RefusalCase{"service_longer_than_the_board_takes",
                    {{"ip6_pppoe_service", std::string(283, 's')}},
                    "longer than 282 characters, refused"}),
    sys::testing::case_name());

TEST_F(Ppp6, FailedAttemptWaitsThirtySecondsOnce) {
    put("/tmp/pppd.fail", "");
    EXPECT_EQ(start(), 0);
    EXPECT_FALSE(exists("/tmp/pppd.fail"));
    // The fixture's clock counts microseconds, so a wait of 30 seconds stands there as 30000000.
    EXPECT_EQ(clock.slept_us / 1000000, 30u);
    EXPECT_THAT(console.take(), HasSubstr("wait 30 secs to retry ppp connection"));
    // After the wait the same call goes on to start the session; it does not leave that to a later
    // one.
    EXPECT_EQ(pppd_lines().size(), 1u);
}

TEST_F(Ppp6, LinkAlwaysNamesThePlatformsPppd) {
    // A link cannot be created over an existing name, so this leftover would keep its old target
    // if link_pppd did not remove it first.
    sys::symlink("/bin/sh", "/tmp/pppd_ip6");
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(link_target("/tmp/pppd_ip6"), "/usr/sbin/pppd");
}

// The shared session hands each PPP WAN of the runtime store to the WAN manager, which refuses a
// record without its PPP part: no IPv6 pppd starts either way.
TEST_F(Ppp6, SharedSessionHandsTheRuntimeRecordToTheWanManager) {
    // Both this mode and the flag below are needed to reach the shared way. Of the three records
    // tried, only WAN 1 is filled in.
    set_cfg("wan_mode", "pppoe");
    set_cfg("ipv6ipv4ppp_one_session", "1");
    set_cfg("pppoe_username", "alice");
    set_rt("wan", "wan_enable_", 1, "1");
    set_rt("wan", "wan_mode_", 1, "pppoe");
    set_rt("wan", "wan_actype_", 1, "Ethernet");
    EXPECT_EQ(start(), 0);
    EXPECT_THAT(pppd_lines(), IsEmpty());
    // This text comes from the WAN manager, which shows that the record was handed over.
    EXPECT_THAT(console.take(), HasSubstr("invalid parameters: Enable=<> TranportType=<> wanAcType=<"));
}

// The listing is what each ps call answers, listings is how many such calls are expected, and
// killed tells whether the hard kill must follow.
struct StopCase {
    const char* what;
    const char* listing;
    size_t listings;
    bool killed;
};

class Stop : public Ppp6, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stop, EndsPppdAndLeavesNoLinkOrPassword) {
    // The answer is the same at each call, so a listed pppd never goes away, however often
    // stop_ppp6 looks.
    runner.answer("/bin/ps", GetParam().listing);
    sys::symlink("/usr/sbin/pppd", "/tmp/pppd_ip6");
    put(ppp6::kSecrets, "password \"x\"\n");
    EXPECT_EQ(stop_ppp6(), 0);
    // The order counts: the polite kill, then the looks at the process list, then the hard kill if
    // the case expects one.
    std::vector<std::string> expected = {"/bin/killall pppd_ip6"};
    expected.insert(expected.end(), GetParam().listings, "/bin/ps");
    if (GetParam().killed) expected.push_back("/bin/killall -9 pppd_ip6");
    EXPECT_EQ(runner.commands, expected);
    EXPECT_EQ(link_target("/tmp/pppd_ip6"), "");
    EXPECT_FALSE(exists(ppp6::kSecrets));
}

// With only init listed the first look is enough. With pppd still listed all 8 looks are used up
// and the hard kill follows.
INSTANTIATE_TEST_SUITE_P(Cases, Stop,
                         ::testing::Values(StopCase{"nothing_running", "  1 root init\n", 1, false},
                                           StopCase{"does_not_die", "  9 root /tmp/pppd_ip6 plugin\n", 8,
                                                    true}),
                         sys::testing::case_name());

TEST_F(Ppp6, LinkUpRestartsTheDhcpv6Client) {
    EXPECT_EQ(rc_ipv6({"ipv6pppup", "start"}), 0);
    // Nothing sets ipv6_ppp_stateless here, and the hook then takes the DHCPv6 branch with this
    // single command.
    EXPECT_THAT(runner.commands, ElementsAre("/usr/sbin/rc dhcp6c restart &"));
}

TEST_F(Ppp6, StatelessLinkUpStartsTheAddressDaemonOnThePppInterface) {
    set_cfg("ipv6_ppp_stateless", "1");
    EXPECT_EQ(rc_ipv6({"ipv6pppup", "start"}), 0);
    // Guards the two indexed reads below. Only these two commands are checked by position, as
    // start_radvd runs commands of its own after them.
    ASSERT_GE(runner.commands.size(), 2u);
    EXPECT_EQ(runner.commands[0], "/bin/echo 1 > /proc/sys/net/ipv6/conf/ppp6/accept_ra_pinfo");
    EXPECT_EQ(runner.commands[1], "/usr/sbin/ip6_autod ppp6");
    EXPECT_THAT(runner.commands, Contains(HasSubstr("/usr/sbin/radvd -C /etc/radvd.conf")));
    // The two ways exclude each other: the stateless one must not restart the DHCPv6 client as
    // well.
    EXPECT_THAT(runner.commands, Not(Contains("/usr/sbin/rc dhcp6c restart &")));
}

}  // namespace
