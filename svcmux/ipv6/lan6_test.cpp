/*
 * Checks when the LAN side restarts and how the prefix-only WAN address is added and removed. The
 * device's runner records commands without carrying them out, so tests compare command lines, and
 * a test that needs a command's effect supplies it through a hook. Files are placed on the device
 * first, then the functions of lan6 are called directly or through the applet.
 */
#include "svcmux/ipv6/lan6.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/ipv6/ipv6_testing.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// A prefix or DNS member without a value means the file does not exist. The copies are the cp
// commands expected after the removal of the old prefix file.
struct ChangeCase {
    const char* what;
    std::optional<std::string> prefix, prefix_new, dns, dns_new;
    int result;
    std::vector<std::string> copies;
};

class ChangeCheck : public ::testing::TestWithParam<ChangeCase> {};

// The command list is compared as a whole, so an extra copy fails as surely as a missing one.
TEST_P(ChangeCheck, FirstLinesDecide) {
    platform::testing::device dev;
    const ChangeCase& c = GetParam();
    dev.put("/var/ip6prefix.old", "fd00:9::/64\n");
    if (c.prefix) dev.put("/var/ip6prefix", *c.prefix);
    if (c.prefix_new) dev.put("/var/ip6prefix.new", *c.prefix_new);
    if (c.dns) dev.put("/var/ip6dns", *c.dns);
    if (c.dns_new) dev.put("/var/ip6dns.new", *c.dns_new);
    EXPECT_EQ(lan6_update_changed_files(), c.result);
    std::vector<std::string> expected = {"/bin/rm /var/ip6prefix.old"};
    expected.insert(expected.end(), c.copies.begin(), c.copies.end());
    EXPECT_EQ(dev.runner.commands, expected);
}

const std::optional<std::string> kNone;

// In dns_second_line_only the second server changes from fd00::54 to fd00::55, but both first
// lines read fd00::53, so the result is -1 and nothing is copied. With no current prefix, a new
// one counts as changed. With nothing new, the result is -1 even when the current file is missing
// too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeCheck,
    ::testing::Values(
        ChangeCase{"no_new_prefix_no_change", "fd00:1::/64\n", kNone, "fd00::53\n", "fd00::53\n", -1, {}},
        ChangeCase{"no_current_prefix_takes_the_new",
                   kNone,
                   "fd00:1::/64\n",
                   kNone,
                   kNone,
                   0,
                   {"/bin/cp /var/ip6prefix.new /var/ip6prefix"}},
        ChangeCase{"new_prefix",
                   "fd00:1::/64\n",
                   "fd00:2::/64\n",
                   kNone,
                   kNone,
                   0,
                   {"/bin/cp /var/ip6prefix.new /var/ip6prefix"}},
        ChangeCase{"dns_second_line_only",
                   "fd00:1::/64\n",
                   "fd00:1::/64\n",
                   "fd00::53\nfd00::54\n",
                   "fd00::53\nfd00::55\n",
                   -1,
                   {}},
        ChangeCase{"nothing_new_while_nothing_current", kNone, kNone, kNone, kNone, -1, {}},
        ChangeCase{"dns_changed",
                   "fd00:1::/64\n",
                   "fd00:1::/64\n",
                   "fd00::53\n",
                   "fd00::54\n",
                   0,
                   {"/bin/cp /var/ip6dns.new /var/ip6dns"}}),
    sys::testing::case_name());

// The prefix is the same in both files and there is no new DNS file, so the removal of the old
// prefix file is the only command.
TEST(Lan6Restart, UnchangedSaysSoAndRestartsNothing) {
    platform::testing::device dev;
    dev.put("/var/ip6prefix", "fd00:1::/64\n");
    dev.put("/var/ip6prefix.new", "fd00:1::/64\n");
    EXPECT_EQ(restart_lan6(), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAre("/bin/rm /var/ip6prefix.old"));
    EXPECT_THAT(dev.console.take(),
                HasSubstr("no need to restart ipv6 wan service since config same as last time"));
}

TEST(Lan6Restart, ChangedPrefixRestartsTheLanSide) {
    platform::testing::device dev{{"ip6_mode", "dhcp"}, {"wan_l2_ifname", "eth3"}};
    // Carries out the recorded copy, since the LAN side reads the prefix from the current file.
    // Without it there would be no prefix for the FORWARD rule checked below.
    dev.runner.on_run = [&dev](const std::string& command) {
        if (command == "/bin/cp /var/ip6prefix.new /var/ip6prefix")
            dev.put("/var/ip6prefix", dev.file("/var/ip6prefix.new"));
    };
    dev.put("/var/ip6prefix.new", "fd00:1:2:3::/64 pltime 100 vltime 200\n");
    dev.put("/proc/net/if_inet6", ipv6::testing::kLanLinkLocal);
    EXPECT_EQ(ipv6::testing::rc_ipv6({"lan6_restart", "start"}), 0);
    EXPECT_THAT(dev.runner.commands, Contains("/usr/sbin/dhcp6s -c /etc/dhcp6s.conf group1"));
    EXPECT_THAT(dev.runner.commands, Contains("/usr/sbin/radvd -C /etc/radvd.conf &"));
    EXPECT_THAT(dev.runner.commands,
                Contains("ip6tables -t filter -A FORWARD -i group1 -s fd00:1:2:3::/64 -j ACCEPT"));
}

class NoAddress : public ::testing::Test, public platform::testing::device {
  protected:
    NoAddress() : device{{"ip6_mode", "dhcp"}, {"wan_l2_ifname", "eth3"}, {"ipv6_dhcpc_no_na", "1"}} {
        // The MAC from which the host half of the expected addresses is made.
        interfaces.set("eth3", {std::nullopt, std::nullopt, "00:11:22:33:44:55", true});
    }

    // Parses at the time of the call, so a test has to change its settings first.
    ip6_config record() const {
        ip6_config config;
        ip6_config_parser(&config);
        return config;
    }
};

// The host half comes from the MAC 00:11:22:33:44:55: the first byte has its 0x02 bit flipped to
// 02, and ff:fe goes in the middle, giving 0211:22ff:fe33:4455. Put after the four prefix groups
// 2001:db8:1:2, that is the address expected here.
TEST_F(NoAddress, Slash64PrefixGivesTheWanItsAddressAndTheUndoFile) {
    put("/var/ip6prefix", "2001:db8:1:2::/64 pltime 10 vltime 20\n");
    const ip6_config config = record();
    handle_no_na_but_only_pd(&config);
    EXPECT_THAT(runner.commands,
                ElementsAre("/usr/bin/ip -6 addr add 2001:db8:1:2:0211:22ff:fe33:4455/64 dev eth3"));
    EXPECT_EQ(file("/tmp/ipv6_dhcpc_no_na_addr"),
              "/usr/bin/ip -6 addr del 2001:db8:1:2:0211:22ff:fe33:4455/64 dev eth3");
    struct stat st {};
    ASSERT_EQ(sys::stat("/tmp/ipv6_dhcpc_no_na_addr", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Drops the add command so that the list below holds just the undo. The file outlives its run,
    // so the second call issues the same command again.
    runner.commands.clear();
    lan6_del_no_na_addr();
    lan6_del_no_na_addr();
    EXPECT_THAT(runner.commands,
                ElementsAre("/usr/bin/ip -6 addr del 2001:db8:1:2:0211:22ff:fe33:4455/64 dev eth3",
                            "/usr/bin/ip -6 addr del 2001:db8:1:2:0211:22ff:fe33:4455/64 dev eth3"));
}

// A null prefix leaves the prefix file out; a null console means no message is checked.
struct NoAddressCase {
    const char* what;
    const char* mode;
    const char* prefix;
    const char* console;
};

class NoAddressRefused : public NoAddress, public ::testing::WithParamInterface<NoAddressCase> {};

// Every case must stop before the address is added, so there is neither a command nor an undo
// file.
TEST_P(NoAddressRefused, NothingAdded) {
    set_cfg("ip6_mode", GetParam().mode);
    put("/tmp/ipv6_wizard.out", "dhcp\n");
    if (GetParam().prefix) put("/var/ip6prefix", GetParam().prefix);
    const ip6_config config = record();
    handle_no_na_but_only_pd(&config);
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_FALSE(exists("/tmp/ipv6_dhcpc_no_na_addr"));
    if (GetParam().console) {
        EXPECT_THAT(console.take(), HasSubstr(GetParam().console));
    }
}

// The /56 has no fourth group written out, and fd00::/64 shortens its groups with "::", so neither
// text gives an address. The prefix followed by ";reboot" ends with the same message and never
// reaches a command. Auto mode returns at the first check, as only DHCP and PPPoE are handled.
INSTANTIATE_TEST_SUITE_P(Cases, NoAddressRefused,
                         ::testing::Values(NoAddressCase{"slash56", "dhcp", "2001:db8:1::/56",
                                                         "caclulate_ipv6_addr_from_prefix_and_mac fail"},
                                           NoAddressCase{"no_prefix", "dhcp", nullptr, "get_pd fail"},
                                           NoAddressCase{"auto_mode_never", "auto", "2001:db8:1:2::/64",
                                                         nullptr},
                                           NoAddressCase{"prefix_not_written_out", "dhcp", "fd00::/64",
                                                         "caclulate_ipv6_addr_from_prefix_and_mac fail"},
                                           NoAddressCase{"hostile_prefix", "dhcp", "fd00::/64;reboot",
                                                         "caclulate_ipv6_addr_from_prefix_and_mac fail"}),
                         sys::testing::case_name());

// Anyone may create files in /tmp: an undo file that is not our own closed file is removed unrun.
TEST_F(NoAddress, ForeignUndoFileIsRemovedUnrun) {
    put("/tmp/ipv6_dhcpc_no_na_addr", "/sbin/reboot");
    // Being writable by others is what gets the file refused; the command in it must not reach the
    // runner.
    sys::chmod("/tmp/ipv6_dhcpc_no_na_addr", 0666);
    lan6_del_no_na_addr();
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_FALSE(exists("/tmp/ipv6_dhcpc_no_na_addr"));
}

// 6rd counts as a tunnel without any detection. The INPUT policy tells the two paths apart: ACCEPT
// comes from stopping the firewall, and DROP must not appear.
TEST(Lan6Start, TunnelModesStopTheFirewall) {
    platform::testing::device dev{{"ip6_mode", "6rd"}, {"wan_l2_ifname", "eth3"}};
    ip6_config config;
    ip6_config_parser(&config);
    EXPECT_EQ(__start_lan6(config), 0);
    EXPECT_THAT(dev.runner.commands, Not(Contains("ip6tables -t filter -P INPUT DROP")));
    EXPECT_THAT(dev.runner.commands, Contains("ip6tables -t filter -P INPUT ACCEPT"));
    EXPECT_THAT(dev.console.take(),
                HasSubstr("wan mode is 6to4/6rd, or wan is auto detect and detection is 6to4/6rd"));
}

}  // namespace
