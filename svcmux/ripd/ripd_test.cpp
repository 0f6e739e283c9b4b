/*
 * Runs the RIP configuration writer and the daemon start and stop against a fake device. The
 * fixture fills in settings, interface addresses and the two /tmp files the writer reads, and each
 * test changes one of them before the call. Results are read back from the written files, the
 * recorded commands, the console text and the fake clock. Whole files are compared with golden
 * texts, smaller changes with single lines.
 */
#include "svcmux/ripd/ripd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Lines = std::vector<std::string>;

namespace {

using sys::testing::text_lines;

// Values put into the golden files. They have to agree with the fixture below: the same password,
// interface names and addresses, and the target listed in /tmp/sroute.
const sys::testing::golden_values kValues{{"password", "zelmo"},     {"lan", "group1"},
                                          {"wan", "eth3"},           {"lan_ip", "192.168.1.1"},
                                          {"wan_ip", "100.64.0.50"}, {"private", "10.9.9.0/24"}};

// Group 1 at 192.168.1.1/24 with NAT, its WAN 1 up on eth3; RIP version 2 multicast both ways.
class Rip : public ::testing::Test, public platform::testing::device {
  protected:
    // Keys without a number belong to group 1; a second group takes the same keys with a 2 at the
    // end, as in lan_if2.
    Rip()
        : device{{"groupn", "1"},
                 {"wan_num", "1"},
                 {"wan_group", "1"},
                 {"fw_nat", "1"},
                 {"lan_if", "group1"},
                 {"lan_ipaddr", "192.168.1.1"},
                 {"lan_netmask", "255.255.255.0"},
                 {"rt_rip_version", "2M"},
                 {"rt_rip_direction", "b"},
                 {"rip_vty_password", "zelmo"}} {
        set_rt("wan", "wanif_", 1, "eth3");
        interfaces.set_ipv4("group1", "192.168.1.1", "255.255.255.0");
        interfaces.set_ipv4("eth3", "100.64.0.50", "255.255.255.0");
        // The WAN side counts as up because this file exists; without it eth3 drops out of the RIP
        // configuration.
        put("/tmp/wan_uptime", "1");
        // Target, group and gateway, the line format start_static_route writes.
        put("/tmp/sroute", "10.9.9.0/24 1 192.168.1.9\n");
    }

    // Permission bits only, the file type being masked off. A failed stat fails the test and gives
    // 0, since st starts zeroed.
    mode_t mode_of(const std::string& file) {
        struct stat st {};
        EXPECT_EQ(sys::stat(file, &st), 0);
        return st.st_mode & 07777;
    }
};

TEST_F(Rip, StartWritesBothFilesAndStartsTheDaemons) {
    start_rip_daemon();
    EXPECT_THAT(runner.commands, ElementsAre("/usr/sbin/zebra -d -P 0 -f /etc/zebra.conf",
                                             "/usr/sbin/ripd -r -d -f /etc/ripd.conf"));
    EXPECT_THAT(text_lines(file("/etc/zebra.conf")),
                ElementsAreArray(sys::testing::golden_lines("svcmux/ripd/testdata/zebra.conf", kValues)));
    EXPECT_THAT(text_lines(file("/etc/ripd.conf")),
                ElementsAreArray(sys::testing::golden_lines("svcmux/ripd/testdata/ripd.conf", kValues)));
    // Both texts are built with the vty password, so only the owner may read them.
    EXPECT_EQ(mode_of("/etc/zebra.conf"), 0600u);
    EXPECT_EQ(mode_of("/etc/ripd.conf"), 0600u);
}

TEST_F(Rip, WithoutTheWanUpOnlyTheLanSide) {
    sys::unlink("/tmp/wan_uptime");
    create_rip_daemon_cfg();
    EXPECT_THAT(file("/etc/ripd.conf"), Not(HasSubstr("eth3")));
    EXPECT_THAT(file("/etc/zebra.conf"), HasSubstr("interface group1\n"));
}

// The missing list is reported as -1, yet ripd.conf is still written: its first ten lines, up to
// the distribute lists, match the full golden file.
TEST_F(Rip, AMissingPrivateListCutsTheFileAfterTheDistributeLists) {
    sys::unlink("/tmp/sroute");
    EXPECT_EQ(create_rip_daemon_cfg(), -1);
    Lines want = sys::testing::golden_lines("svcmux/ripd/testdata/ripd.conf", kValues);
    want.resize(10);
    EXPECT_THAT(text_lines(file("/etc/ripd.conf")), ElementsAreArray(want));
}

// Group 2 is complete but for direction "0". Neither its interface nor its access list private2
// may show up, while group 1 keeps its own settings.
TEST_F(Rip, AGroupWithDirectionZeroWritesNothing) {
    set_cfg("groupn", "2");
    set_cfg("wan_num", "2");
    set_cfg("wan_group2", "2");
    set_cfg("lan_if2", "group2");
    set_cfg("rt_rip_version2", "2");
    set_cfg("rt_rip_direction2", "0");
    interfaces.set_ipv4("group2", "192.168.2.1", "255.255.255.0");
    start_rip_daemon();
    EXPECT_THAT(file("/etc/zebra.conf") + file("/etc/ripd.conf"), Not(HasSubstr("group2")));
    EXPECT_THAT(file("/etc/ripd.conf"), Not(HasSubstr("private2")));
}

TEST_F(Rip, VersionOneWidensToTheClass) {
    set_cfg("rt_rip_version", "1");
    put("/tmp/sroute", "10.1.0.0/16 1 192.168.1.9\n10.2.3.4/32 1 192.168.1.9\n");
    create_rip_daemon_cfg();
    EXPECT_THAT(
        file("/etc/ripd.conf"),
        HasSubstr("\taccess-list private1 deny 10.1.0.0/8\n\taccess-list private1 deny 10.2.3.4/32\n"));
}

struct WidenCase {
    const char* what;
    const char* target;
    const char* rip1;
};

class Rip1Targets : public ::testing::TestWithParam<WidenCase> {};

TEST_P(Rip1Targets, Widened) {
    EXPECT_EQ(ripd::rip1_target(GetParam().target), GetParam().rip1);
}

constexpr WidenCase kWidens[] = {
    {"class A", "10.1.0.0/16", "10.1.0.0/8"},
    {"class B", "172.16.4.0/24", "172.16.4.0/16"},
    {"class C kept", "192.168.1.0/24", "192.168.1.0/24"},
    {"host kept", "10.2.3.4/32", "10.2.3.4/32"},
    {"shorter kept", "10.0.0.0/7", "10.0.0.0/7"},
    {"class D kept", "224.1.0.0/16", "224.1.0.0/16"},
};
INSTANTIATE_TEST_SUITE_P(Cases, Rip1Targets, ::testing::ValuesIn(kWidens), sys::testing::case_name());

struct DirectionCase {
    const char* what;
    const char* direction;
    const char* version;
    const char* lines;
};

class RipDirections : public Rip, public ::testing::WithParamInterface<DirectionCase> {};

// With the WAN down, the node of group1 is the last part of the file, so the text from there to
// the end can be compared whole. If the node were missing, find would return npos and substr would
// throw, failing the test.
TEST_P(RipDirections, InterfaceNode) {
    set_cfg("rt_rip_direction", GetParam().direction);
    set_cfg("rt_rip_version", GetParam().version);
    sys::unlink("/tmp/wan_uptime");
    create_rip_daemon_cfg();
    const std::string text = file("/etc/ripd.conf");
    EXPECT_EQ(text.substr(text.find("interface group1\n")), GetParam().lines);
}

// The table number is 100 plus the group. The multicast line needs both an 'M' in the version and
// a direction that sends: "i" with "2M" has none.
constexpr DirectionCase kDirections[] = {
    {"receive only", "i", "2M",
     "interface group1\ninterface table 101\n\tip rip receive version 1 2\n\tno ip rip send version\n"},
    {"send only", "o", "2M",
     "interface group1\ninterface table 101\n\tno ip rip receive version\n\tip rip send version "
     "2M\n\tmulticast\n"},
    {"both without multicast", "b", "1",
     "interface group1\ninterface table 101\n\tip rip receive version 1 2\n\tip rip send version 1\n"},
};
INSTANTIATE_TEST_SUITE_P(Cases, RipDirections, ::testing::ValuesIn(kDirections), sys::testing::case_name());

struct QuietCase {
    const char* what;
    const char* version;
    const char* direction;
};

class RipQuiet : public Rip, public ::testing::WithParamInterface<QuietCase> {};

// The fixture has a single group, so switching it off leaves no group to run RIP for and no daemon
// is started.
TEST_P(RipQuiet, NoDaemons) {
    set_cfg("rt_rip_version", GetParam().version);
    set_cfg("rt_rip_direction", GetParam().direction);
    start_rip_daemon();
    EXPECT_THAT(runner.commands, IsEmpty());
}

constexpr QuietCase kQuiet[] = {{"version zero", "0", "b"}, {"direction n", "2", "n"}};
INSTANTIATE_TEST_SUITE_P(Cases, RipQuiet, ::testing::ValuesIn(kQuiet), sys::testing::case_name());

// A line break inside a setting would begin a new line of the configuration. Such a version leaves
// the group without interface nodes, such a password reaches neither file, and the console does
// not repeat it either.
TEST_F(Rip, HostileSettingsStayOutOfTheFiles) {
    set_cfg("rt_rip_version", "2\nrouter");
    set_cfg("rip_vty_password", "x\nline vty");
    create_rip_daemon_cfg();
    EXPECT_THAT(file("/etc/ripd.conf") + file("/etc/zebra.conf"), Not(HasSubstr("vty")));
    EXPECT_THAT(file("/etc/ripd.conf"), Not(HasSubstr("interface ")));
    EXPECT_THAT(console.take(), Not(HasSubstr("line vty")));
}

TEST_F(Rip, StopIsPoliteThenForced) {
    stop_rip_daemon();
    EXPECT_THAT(runner.commands,
                ElementsAre("killall ripd", "killall zebra", "killall -9 ripd", "killall -9 zebra"));
    // The wait between the polite and the forced kill is counted by the fake clock; the division
    // accepts one second or more, but less than two.
    EXPECT_EQ(clock.slept_us / 1000000, 1u);
}

TEST(RipApplet, UsageOnlyWithoutAction) {
    platform::testing::device dev;
    EXPECT_EQ(sys::testing::call_applet(ripd_main, "rc_ripd", {}), -1);
    // An unknown word gives 0 because ripd_main drops the result of run_action.
    EXPECT_EQ(sys::testing::call_applet(ripd_main, "rc_ripd", {"bogus"}), 0);
}

}  // namespace
