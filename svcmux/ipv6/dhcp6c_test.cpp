/*
 * Runs the client's starts and stops on a simulated device and compares the files written, the
 * commands issued and the console text with what is expected. The fixture describes a DHCP WAN on
 * eth3; a test changes settings or files first and then starts, because the configuration is
 * parsed inside the start helper. Rendered files are compared with golden texts in which the
 * interface and the address request are filled in.
 */
#include "svcmux/ipv6/dhcp6c.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/ipv6/ipv6_testing.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Deriving from the device lets test bodies call set_cfg, put and file_lines directly, and each
// test gets a new device because the framework builds a fixture per test.
class Dhcp6c : public ::testing::Test, public platform::testing::device {
  protected:
    Dhcp6c() : device{{"ip6_mode", "dhcp"}, {"wan_l2_ifname", "eth3"}} {
        // This MAC reappears as the last six bytes of the identity file.
        interfaces.set("eth3", {std::nullopt, std::nullopt, "00:11:22:33:44:55", true});
        sys::mkdir_p("/var");
    }

    // Calls __start_dhcp6c directly with a freshly parsed configuration, so only settings made
    // before this call count.
    int start() const {
        ip6_config config;
        ip6_config_parser(&config);
        return __start_dhcp6c(config);
    }
};

TEST_F(Dhcp6c, FullClientFilesAndTheIdentity) {
    EXPECT_EQ(start(), 0);
    EXPECT_THAT(
        file_lines("/etc/dhcp6c.conf"),
        ElementsAreArray(ipv6::testing::golden("dhcp6c_full.conf", {{"wan", "eth3"}, {"na", "ia-na 1, "}})));
    // The explicit size of 8 is needed because the literal contains zero bytes. The leading 06 00
    // is the length 6 in little-endian order.
    EXPECT_EQ(file("/var/dhcp6c_duid"), std::string("\x06\x00\x00\x11\x22\x33\x44\x55", 8));
    EXPECT_THAT(file_lines("/etc/dhcp6c_infoonly.script"),
                ElementsAreArray(ipv6::testing::golden("dhcp6c_infoonly.script")));
    EXPECT_THAT(runner.commands, ElementsAre("/usr/sbin/dhcp6c -c /etc/dhcp6c.conf eth3",
                                             "/usr/sbin/ln -sf /usr/sbin/dhcp6c /tmp/dhcp6c_infoonly"));
}

TEST_F(Dhcp6c, PrefixOnlyWhenNoAddressIsAsked) {
    set_cfg("ipv6_dhcpc_no_na", "1");
    // With the link's path already there, the ln command must not appear among the commands below.
    put("/tmp/dhcp6c_infoonly", "");
    EXPECT_EQ(start(), 0);
    std::vector<std::string> expected =
        ipv6::testing::golden("dhcp6c_full.conf", {{"wan", "eth3"}, {"na", ""}});
    expected.erase(expected.begin() + 6, expected.begin() + 8);  // no "id-assoc na" block
    EXPECT_THAT(file_lines("/etc/dhcp6c.conf"), ElementsAreArray(expected));
    EXPECT_THAT(runner.commands, ElementsAre("/usr/sbin/dhcp6c -c /etc/dhcp6c.conf eth3"));
}

TEST_F(Dhcp6c, PppoeWithAGlobalAddressAsksForThePrefixOnly) {
    set_cfg("ip6_mode", "pppoe");
    // The fourth field, 00, is the scope that counts as global; the interface name must be the PPP
    // one, ppp6.
    put("/proc/net/if_inet6", "fd000000000000000000000000000001 07 40 00 80     ppp6\n");
    EXPECT_EQ(start(), 0);
    EXPECT_THAT(file_lines("/etc/dhcp6c.conf"), Contains("\tsend ia-pd 11;"));
    EXPECT_THAT(file_lines("/etc/dhcp6c.conf"), Not(Contains("id-assoc na 1 {};")));
    EXPECT_EQ(runner.commands.front(), "/usr/sbin/dhcp6c -c /etc/dhcp6c.conf ppp6");
}

// One setting changed from the fixture's defaults, with the result and console text it must lead
// to.
struct Dhcp6RefusedCase {
    const char* what;
    const char* key;
    const char* value;
    int result;
    const char* console;
};

class Dhcp6cNotStarted : public Dhcp6c, public ::testing::WithParamInterface<Dhcp6RefusedCase> {};

TEST_P(Dhcp6cNotStarted, NoFileAndNoClient) {
    set_cfg(GetParam().key, GetParam().value);
    EXPECT_EQ(start(), GetParam().result);
    // No file proves that the refusal comes before the write, not merely before the launch.
    EXPECT_FALSE(exists("/etc/dhcp6c.conf"));
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_THAT(console.take(), HasSubstr(GetParam().console));
}

INSTANTIATE_TEST_SUITE_P(Cases, Dhcp6cNotStarted,
                         ::testing::Values(Dhcp6RefusedCase{"pppoa", "wan_mode", "pppoa", 0,
                                                            "NOT start dhcp6c since ipv4 wan mode is pppoa"},
                                           Dhcp6RefusedCase{"static_mode", "ip6_mode", "static", -1,
                                                            "unexpect ipv6 wan mode 5, do not start dhcp6c."},
                                           Dhcp6RefusedCase{"hostile_interface", "wan_l2_ifname",
                                                            "eth3;reboot", -1, "refused"}),
                         sys::testing::case_name());

// The identifier "0:0:0:1" must reach the if-id line. The single command and the missing identity
// file show what this start leaves out compared with the full one.
TEST_F(Dhcp6c, PrefixOnlyClientWithTheCustomIdentifier) {
    set_cfg("ip6_ifid_enable", "1");
    set_cfg("ip6_ifid", "0:0:0:1");
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(stateless_start_dhcp6c(config), 0);
    EXPECT_THAT(file_lines("/etc/dhcp6c.conf"),
                ElementsAreArray(ipv6::testing::golden("dhcp6c_prefix_only.conf", {{"wan", "eth3"}})));
    EXPECT_THAT(runner.commands, ElementsAre("/usr/sbin/dhcp6c -c /etc/dhcp6c.conf eth3"));
    EXPECT_FALSE(exists("/var/dhcp6c_duid"));
}

// The process listing shows no client at the first check, so one listing is enough and no kill
// follows.
TEST(Dhcp6cStop, NoClientOneListingAndNoKill) {
    platform::testing::device dev;
    EXPECT_EQ(stop_dhcp6c(), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAre("/usr/bin/killall dhcp6c", "/bin/ps"));
}

TEST(Dhcp6cStop, ClientThatStaysIsKilledAfterThreeChecks) {
    platform::testing::device dev;
    // The same listing answers every check, so the client never seems to leave.
    dev.runner.answer("/bin/ps",
                      "  PID USER  COMMAND\n  812 root  /usr/sbin/dhcp6c -c /etc/dhcp6c.conf eth3\n");
    EXPECT_EQ(stop_dhcp6c(), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAre("/usr/bin/killall dhcp6c", "/bin/ps", "/bin/ps", "/bin/ps",
                                                 "/bin/killall -9 dhcp6c"));
    // Three checks must span at least three seconds of the device's clock.
    EXPECT_GE(dev.clock.slept_us, 3000000u);
}

}  // namespace
