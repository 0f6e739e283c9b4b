/*
 * Runs whole WAN actions through rc_wan on a fake device and checks what they leave behind: shell
 * commands, runtime keys, files and console text. The fixture's SetUp writes a configuration with
 * one enabled DHCP WAN on Ethernet, and a test overrides the keys it needs before it acts. Tests
 * about a running WAN restart it first and empty the recorded commands, so that their expectations
 * see only the second action. A few tests skip rc_wan and hand a record they filled themselves to
 * a single function. Refused and ignored actions are checked as closely as successful ones, since
 * rc_wan often returns 0 for them too.
 */
#include "svcmux/wan/wan_ctl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/sys/testing.h"
#include "platform/store/store.h"
#include "platform/testing/device.h"
#include "svcmux/wan/wan_con.h"
#include "svcmux/wan/wan_testing.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Commands = std::vector<std::string>;

namespace {

// Compared element by element, so an added, missing or reordered command fails the test. The file
// is read during static initialisation, before any test body runs.
const Commands kStartDhcpWan1 = sys::testing::golden_lines("svcmux/wan/testdata/start_dhcp_wan1.txt");

// GoogleTest builds a new fixture object for each test, so the recorded commands and console text
// held in the device base do not carry over from one test to the next.
class WanControl : public ::testing::Test, public platform::testing::device {
  protected:
    // The keys without a number belong to WAN 1; a second WAN has the same keys with a 2 at the
    // end, as WanApcliStart::SetUp shows.
    void SetUp() override {
        set_cfg("default_wan", "1");
        set_cfg("groupn", "1");
        set_cfg("wan_group", "1");
        set_cfg("wan_wanAcType", "Ethernet");
        set_cfg("wan_mode", "dhcpc");
        set_cfg("wan_enable", "1");
        set_cfg("wan_mtu", "1500");
        set_cfg("ip6_mode", "6rd");
        // A mounted /dev/sd device makes the USB check answer yes, which the restart test sees as
        // "usb mounted" on the console.
        put("/proc/mounts", "/dev/sda1 /mnt/usb vfat rw 0 0\n");
    }

    static int rc_wan(std::vector<const char*> args) { return wan::testing::rc_wan(std::move(args)); }

    // Hands over the commands run so far and leaves the list empty, so a test can separate a
    // preparing action from the one it checks.
    Commands take_commands() { return std::exchange(runner.commands, {}); }

    // Keeps a key that was never written apart from one written as empty: a stop leaves "" in the
    // lists, while a start that was refused leaves "<absent>".
    std::string runtime(const char* name, int n) const {
        return has_rt("wan", name, n) ? rt("wan", name, n) : "<absent>";
    }
};

TEST_F(WanControl, RestartOfADhcpWanStartsItsClientUnderItsName) {
    EXPECT_EQ(rc_wan({"restart", "1"}), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(kStartDhcpWan1));
    // The number after a list key is a place in the list, not a WAN: the value is the WAN's
    // number. The AP-client test finds "2" under the same index 1.
    EXPECT_EQ(runtime("wancon_totalins_", 1), "1");
    EXPECT_EQ(runtime("wancon_ipins_", 1), "1");
    EXPECT_EQ(runtime("wan_mode_", 1), "dhcpc");
    EXPECT_EQ(runtime("wan_enable_", 1), "1");
    EXPECT_EQ(runtime("booted_", 1), "1");
    EXPECT_EQ(runtime("addrtype_", 1), "dhcpc");
    EXPECT_EQ(runtime("wanif_", 1), "eth3");
    EXPECT_EQ(cfg("wan_ifname"), "eth3");
    const std::string out = console.take();
    EXPECT_THAT(out, HasSubstr("usb mounted\n"));
    EXPECT_THAT(out, HasSubstr("mode=<dhcpc>,link_enable=<TRUE>contype=<10>\n"));
}

// A restart has to undo the running WAN before it starts again: the old client is killed and the
// address cleared first, and the firewall rules of the WAN are taken away along the way.
TEST_F(WanControl, ASecondRestartStopsTheFirstClientAndListsTheWanOnce) {
    rc_wan({"restart", "1"});
    take_commands();
    EXPECT_EQ(rc_wan({"restart", "1"}), 0);
    const Commands ran = take_commands();
    // An ASSERT, not an EXPECT: with fewer than two commands the test must end here, because the
    // next lines index the vector.
    ASSERT_GE(ran.size(), 2u);
    EXPECT_EQ(ran[0], "/usr/bin/killall udhcpc_1");
    EXPECT_EQ(ran[1], "/sbin/ifconfig eth3 0.0.0.0");
    EXPECT_THAT(ran, Contains("/usr/sbin/svcmux/rc_firewall wan 1 deinit"));
    EXPECT_EQ(runtime("wancon_totalins_", 1), "1");
    EXPECT_EQ(runtime("wancon_ipins_", 1), "1");
}

// The client's process name carries the WAN's number, so killall can end one client and leave
// those of other WANs running.
TEST_F(WanControl, StopKillsOnlyItsOwnClientAndEmptiesTheLists) {
    rc_wan({"restart", "1"});
    take_commands();
    EXPECT_EQ(rc_wan({"stop", "1"}), 0);
    const Commands ran = take_commands();
    EXPECT_THAT(ran, Contains("/usr/bin/killall udhcpc_1"));
    for (const std::string& command : ran) EXPECT_THAT(command, Not(HasSubstr("udhcpc_2")));
    EXPECT_EQ(runtime("wancon_totalins_", 1), "");
    EXPECT_EQ(runtime("wancon_ipins_", 1), "");
    // The emptied mode matters after the stop as well: it is how a late "up" event for this WAN is
    // recognised and ignored.
    EXPECT_EQ(runtime("wan_mode_", 1), "");
    EXPECT_EQ(runtime("wan_enable_", 1), "0");
    EXPECT_EQ(runtime("wanif_", 1), "");
}

// The WAN's running client in a /proc of the test's own, which a signal command ends (a zombie not yet
// reaped) or not: a client waiting for its script's report to rc_wan (which waits for the WAN's lock)
// ends only when killed.
struct ClientStopCase {
    const char* what;
    const char* ending_command;  // the command after which the client is gone
    // The killall commands in the order they must run, with no others allowed.
    Commands expected;
};

class WanClientStop : public WanControl, public ::testing::WithParamInterface<ClientStopCase> {};

TEST_P(WanClientStop, TheStopReturnsWhenTheClientIsGone) {
    rc_wan({"restart", "1"});
    take_commands();
    // The process files lie below a directory of their own, so that the process lookup can be
    // pointed at them without moving the other fake files.
    const std::string proc = sys::path("/kernel");
    put("/kernel/proc/4242/comm", "udhcpc_1\n");
    // The letter after the name is the process state: S is a sleeping, living process.
    put("/kernel/proc/4242/stat", "4242 (udhcpc_1) S 1 4242 4242 0 -1\n");
    // The name begins with "udhcpc_1", so a prefix match would take it for WAN 1's client. It
    // never leaves state S, so in the first case such a match would still see a living client and
    // the extra "killall -9" would fail the test.
    put("/kernel/proc/4243/comm", "udhcpc_12\n");  // another WAN's client is left alone
    put("/kernel/proc/4243/stat", "4243 (udhcpc_12) S 1 4243 4243 0 -1\n");
    // Set after the restart, so that only the stop sees these processes.
    sys::set_kernel_root(proc);
    // Plays the client's reaction. In the first case the plain killall turns state S into Z and no
    // further signal may follow. In the second the client stays in S after the plain killall and
    // turns to Z only on "killall -9", so both commands are expected. Z has to count as gone,
    // since the entry of an unreaped process stays in /proc.
    runner.on_run = [&](const std::string& command) {
        if (command == GetParam().ending_command)
            put("/kernel/proc/4242/stat", "4242 (udhcpc_1) Z 1 4242 4242 0 -1\n");
    };
    EXPECT_EQ(rc_wan({"stop", "1"}), 0);
    // The stop runs other commands too; only the signals are compared.
    Commands signals;
    for (const std::string& command : take_commands())
        if (command.find("killall") != std::string::npos) signals.push_back(command);
    EXPECT_EQ(signals, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WanClientStop,
                         ::testing::Values(ClientStopCase{"EndsOnTheFirstSignal",
                                                          "/usr/bin/killall udhcpc_1",
                                                          {"/usr/bin/killall udhcpc_1"}},
                                           ClientStopCase{"WaitsForItsScript",
                                                          "/usr/bin/killall -9 udhcpc_1",
                                                          {"/usr/bin/killall udhcpc_1",
                                                           "/usr/bin/killall -9 udhcpc_1"}}),
                         sys::testing::case_name());

// The start still writes wan_enable_ as 0, so the runtime store shows the WAN as disabled, but the
// lists are not touched at all.
TEST_F(WanControl, ADisabledWanIsMarkedAndNotStarted) {
    set_cfg("wan_enable", "0");
    EXPECT_EQ(rc_wan({"start", "1"}), 0);
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_EQ(runtime("wan_enable_", 1), "0");
    EXPECT_EQ(runtime("wancon_totalins_", 1), "<absent>");
    EXPECT_THAT(console.take(), HasSubstr("wan 1 is disabled \n"));
}

// A number beyond the WANs is no error: the status is 0, unlike the -1 for a missing or negative
// number in the next test.
TEST_F(WanControl, StartOfWanFiveReadsTheRecordAndDoesNothing) {
    EXPECT_EQ(rc_wan({"start", "5"}), 0);
    EXPECT_THAT(runner.commands, IsEmpty());
}

TEST_F(WanControl, UpWithoutANumberIsAUsageError) {
    EXPECT_EQ(rc_wan({"up"}), -1);
    EXPECT_EQ(rc_wan({"restart", "-1"}), -1);
}

// An interface is recorded here and the mode is empty, so a recorded interface alone does not make
// a WAN count as started. The missing uptime_ shows that the event changed nothing.
TEST_F(WanControl, AnUpForAStoppedWanIsIgnored) {
    set_rt("wan", "wanif_", 1, "eth3");
    set_rt("wan", "wan_mode_", 1, "");
    EXPECT_EQ(rc_wan({"up", "1"}), 0);
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_EQ(runtime("uptime_", 1), "<absent>");
    EXPECT_THAT(console.take(), HasSubstr("wan1 is not started, the event is ignored\n"));
}

// The state after a start that got through layer 2 but not layer 3: access type and mode are
// recorded, the lists are not. The layer-3 stop works from the lists and finds nothing; the
// layer-2 stop works from wan_actype_ and still runs.
TEST_F(WanControl, StopOfAWanWhoseStartFailedStopsOnlyLayer2) {
    set_rt("wan", "wan_actype_", 1, "Ethernet");
    set_rt("wan", "wan_mode_", 1, "dhcpc");
    EXPECT_EQ(rc_wan({"stop", "1"}), 0);
    EXPECT_THAT(runner.commands, IsEmpty());
    const std::string out = console.take();
    EXPECT_THAT(out, HasSubstr("allWanL3 of TotalCon <> \n"));
    EXPECT_THAT(out, HasSubstr("stop l2 +++++++++++++++\n"));
}

// No client reports an address in this mode, so the start itself writes the status file and brings
// the WAN up. That is why uptime_ and gw_ are already there when rc_wan returns.
TEST_F(WanControl, StaticWanIsUpWhenTheStartReturns) {
    set_cfg("wan_mode", "ip");
    set_cfg("fix_ipaddr", "10.0.0.2");
    set_cfg("fix_netmask", "255.255.255.0");
    set_cfg("fix_gateway", "10.0.0.1");
    set_cfg("wan_fix_dns", "1");
    set_cfg("wan_dns1", "10.0.0.53");
    // The test gives the interface its address itself and does not count on the recorded ifconfig
    // command to do so.
    interfaces.set_ipv4("eth3", "10.0.0.2", "255.255.255.0");
    put("/proc/sys/net/ipv4/ip_forward", "1\n");
    EXPECT_EQ(rc_wan({"start", "1"}), 0);
    EXPECT_THAT(runner.commands, Contains("/sbin/ifconfig eth3 10.0.0.2 netmask 255.255.255.0"));
    EXPECT_EQ(file("/tmp/w/info_1"),
              "ip\nroute 10.0.0.1\ndns 10.0.0.53\nip 10.0.0.2\nsubnet 255.255.255.0\n");
    EXPECT_EQ(runtime("uptime_", 1), "100");
    EXPECT_EQ(runtime("gw_", 1), "10.0.0.1");
    EXPECT_EQ(runtime("wancon_ipins_", 1), "1");
}

struct static_case {
    const char* what;
    const char* ip;
    const char* mask;
    const char* gateway;
    // A part of the console text that must appear, not the whole of it.
    const char* console;
};

class WanStaticRefused : public WanControl, public ::testing::WithParamInterface<static_case> {};

// The refusal shows on the console and in the lists, not in the status, which is 0 as for a start
// that worked. The exact command list proves that no part of a bad value reached a shell command.
TEST_P(WanStaticRefused, NoAddressCommandRunsAndTheWanIsNotListed) {
    set_cfg("wan_mode", "ip");
    set_cfg("fix_ipaddr", GetParam().ip);
    set_cfg("fix_netmask", GetParam().mask);
    set_cfg("fix_gateway", GetParam().gateway);
    EXPECT_EQ(rc_wan({"start", "1"}), 0);
    // Layer 2 ran; nothing of layer 3 did.
    EXPECT_THAT(runner.commands, ElementsAre("/sbin/ifconfig eth3 up", "/sbin/ifconfig eth3 mtu 1500",
                                             "ifconfig eth3 up ", "/usr/sbin/svcmux/rc_hw_nat start"));
    EXPECT_EQ(runtime("wancon_totalins_", 1), "<absent>");
    EXPECT_FALSE(exists("/tmp/w/info_1"));
    EXPECT_THAT(console.take(), HasSubstr(GetParam().console));
}

const static_case kStaticRefused[] = {
    {"empty gateway", "10.0.0.2", "255.255.255.0", "",
     "invalid parameters: ip=<10.0.0.2> mask=<255.255.255.0> gw=<>\n"},
    {"shell text in the address", "10.0.0.2;reboot", "255.255.255.0", "10.0.0.1",
     "static address \"10.0.0.2;reboot\", mask \"255.255.255.0\" or gateway \"10.0.0.1\" refused"},
    {"a newline in the mask", "10.0.0.2", "255.255.255.0\nreboot", "10.0.0.1",
     "mask \"255.255.255.0?reboot\""},
    {"a mask with holes", "10.0.0.2", "255.0.255.0", "10.0.0.1", "mask \"255.0.255.0\""},
    {"a gateway not an address", "10.0.0.2", "255.255.255.0", "`reboot`", "gateway \"`reboot`\" refused"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WanStaticRefused, ::testing::ValuesIn(kStaticRefused),
                         sys::testing::case_name());

struct name_case {
    const char* what;
    const char* account;
    const char* domain;
    // The text between the status file's path and the closing "-g 101&", spaces included. Without
    // names a single space remains; with both, two spaces separate them.
    const char* options;
};

class WanDhcpNames : public WanControl, public ::testing::WithParamInterface<name_case> {};

// The names are free text from the configuration and end up in a shell command, so each must
// arrive quoted as a single word.
TEST_P(WanDhcpNames, ReachTheClientAsOneWordEach) {
    set_cfg("wan_account", GetParam().account);
    set_cfg("wan_domain", GetParam().domain);
    EXPECT_EQ(rc_wan({"start", "1"}), 0);
    EXPECT_THAT(runner.commands,
                Contains(std::string("/var/w/udhcpc_1 -i eth3 -s /etc/udhcpc.mpvc.script -w 1 -o "
                                     "/tmp/w/info_1 ") +
                         GetParam().options + " -g 101&"));
}

// Sixty-four characters are already too many: the option is dropped and the client starts without
// it. This string must stay above kNameCases, which keeps a pointer into it.
const std::string kLongName(64, 'a');

// Within double quotes the shell still interprets the quote, the backslash, $ and the backquote,
// so each gets a backslash: a"b\c$d`e becomes a\"b\\c\$d\`e. The space in "x y" needs none, as the
// quotes hold the word together.
const name_case kNameCases[] = {
    {"none", "", "", " "},
    {"plain", "home", "example.net", " -H \"home\"  -D \"example.net\""},
    {"shell characters", "a\"b\\c$d`e", "x y", " -H \"a\\\"b\\\\c\\$d\\`e\"  -D \"x y\""},
    {"a name too long is left out", kLongName.c_str(), "", " "},
};

INSTANTIATE_TEST_SUITE_P(Cases, WanDhcpNames, ::testing::ValuesIn(kNameCases), sys::testing::case_name());

// A bridged WAN has no client to wait for, so its start runs the "up" itself. The bridge is named
// after the group, here group1, and group_id_ falls back to 0 at the stop.
TEST_F(WanControl, BridgedWanJoinsItsGroupsBridge) {
    set_cfg("wan_mode", "bridge");
    EXPECT_EQ(rc_wan({"start", "1"}), 0);
    EXPECT_THAT(runner.commands, Contains("/sbin/brctl addif group1 eth3"));
    EXPECT_THAT(runner.commands, Contains("/usr/sbin/svcmux/rc_check_conn wan 1 up"));
    EXPECT_EQ(runtime("wancon_brins_", 1), "1");
    EXPECT_EQ(runtime("group_id_", 1), "1");
    take_commands();
    EXPECT_EQ(rc_wan({"stop", "1"}), 0);
    EXPECT_THAT(runner.commands, Contains("/sbin/brctl delif group1 eth3"));
    EXPECT_EQ(runtime("wancon_brins_", 1), "");
    EXPECT_EQ(runtime("group_id_", 1), "0");
}

// With no group there is no bridge name to build, so the stop prints a message, runs no brctl and
// still returns 0.
TEST_F(WanControl, BridgeStopWithoutARecordedGroupOnlySaysSo) {
    wanParams wpar;
    wpar.idWan = 1;
    EXPECT_EQ(stop_bridge(wpar), 0);
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_THAT(console.take(), HasSubstr("invalid idGroup = 0, wan_if =  \n"));
}

// start_ipoa checks the access type in the record for itself, so a direct call with an Ethernet
// record fails with -1 too.
TEST_F(WanControl, IpoaOnAnEthernetWanIsRefused) {
    wanParams wpar;
    wpar.idWan = 1;
    wpar.wanAcType = "Ethernet";
    EXPECT_EQ(start_ipoa(wpar), -1);
    EXPECT_THAT(console.take(), HasSubstr("link type should be DSL, but not Ethernet"));
}

// A DNS server without FixDnsEnable gives no dns line. Once it is enabled, the first server is
// written, while the second is dropped whole: its embedded newline would otherwise add a route
// line of its own. An empty gateway leaves out the route line.
TEST_F(WanControl, StatusFileOfAStaticAddressWithoutFixedDns) {
    wanParams wpar;
    wpar.idWan = 1;
    wpar.L3.ip.ip = "10.0.0.2";
    wpar.L3.ip.mask = "255.255.255.0";
    wpar.DNS.FixDns1 = "10.0.0.53";
    EXPECT_EQ(wan::info_ipcon_text("10.0.0.1", wpar),
              "ip\nroute 10.0.0.1\nip 10.0.0.2\nsubnet 255.255.255.0\n");
    wpar.DNS.FixDnsEnable = "1";
    wpar.DNS.FixDns2 = "10.0.0.54\nroute 6.6.6.6";
    EXPECT_EQ(wan::info_ipcon_text("", wpar), "ip\ndns 10.0.0.53\nip 10.0.0.2\nsubnet 255.255.255.0\n");
}

// WAN 1 becomes a bridged Ethernet WAN and WANs 2 and 3 bridged AP-client WANs. The missing flash
// copy shows that these values live only in the running configuration. The old monitor is killed
// and, unlike in the next test, not started again.
TEST_F(WanControl, InitInApcliBridgeModeKeepsTheBridgeDefaultsUncommittedAndNoLinkMonitor) {
    set_cfg("lan_bridge_enable", "1");
    EXPECT_EQ(rc_wan({"init"}), 0);
    EXPECT_THAT(runner.commands, ElementsAre("/bin/killall wanlinkd"));
    EXPECT_EQ(cfg("wan_preference"), "eth");
    EXPECT_EQ(cfg("wan_wanAcType"), "Ethernet");
    for (const char* key : {"wan_wanAcType2", "wan_wanAcType3"}) EXPECT_EQ(cfg(key), "APCLI") << key;
    for (const char* key : {"wan_enable", "wan_enable2", "wan_enable3"}) EXPECT_EQ(cfg(key), "1") << key;
    for (const char* key : {"wan_mode", "wan_mode2", "wan_mode3"}) EXPECT_EQ(cfg(key), "bridge") << key;
    EXPECT_FALSE(exists(store::flash_copy_file()));
    EXPECT_EQ(file("/tmp/apcli/calls"), "apcli_connect_init\napcli_connect_init\n");
}

// The flag marks that bridge mode was switched off. Both bridge modes are replaced, WAN 1 by dhcpc
// and WAN 2 by an empty mode, then the flag is cleared and the result is written to flash.
TEST_F(WanControl, InitAfterLeavingBridgeModeCommitsPlainDhcp) {
    set_cfg("apcli_updated_enable_to_disabe", "1");
    set_cfg("wan_mode2", "bridge");
    set_cfg("wan_mode", "bridge");
    EXPECT_EQ(rc_wan({"init"}), 0);
    EXPECT_THAT(runner.commands, ElementsAre("/bin/killall wanlinkd", "/bin/wanlinkd &"));
    EXPECT_EQ(cfg("wan_mode"), "dhcpc");
    EXPECT_EQ(cfg("wan_mode2"), "");
    EXPECT_EQ(cfg("wan_wanAcType"), "");
    EXPECT_EQ(cfg("apcli_updated_enable_to_disabe"), "0");
    EXPECT_TRUE(exists(store::flash_copy_file()));
    // Written by dsl_check_init, so it shows that the boot also started the DSL line.
    EXPECT_EQ(rt("wan", "dsl_init_", 1), "1");
    EXPECT_THAT(console.take(), HasSubstr("user turn off the bridge mode, force dhcpc mode\n"));
}

// The event is logged, but an Ethernet WAN does not depend on the DSL line: no command runs and
// the WAN stays in the list.
TEST_F(WanControl, DslLinkDownWithAnEthernetWanStopsNothing) {
    rc_wan({"restart", "1"});
    take_commands();
    EXPECT_EQ(rc_wan({"linkdown", "1"}), 0);
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_THAT(runner.syslog_lines, ElementsAre("04 00[DSL: Down] "));
    EXPECT_EQ(runtime("wancon_totalins_", 1), "1");
}

// The wait is 10 seconds on the fake clock. dsl_init_ is 1 before and after, so it alone proves
// little; linkup_ at 0 shows that the line was taken down in between.
TEST_F(WanControl, DslModeChangeWaitsAndStartsTheLineAgain) {
    set_rt("wan", "dsl_init_", 1, "1");
    EXPECT_EQ(rc_wan({"adslmode"}), 0);
    EXPECT_EQ(clock.slept_us, 10000000u);
    EXPECT_EQ(runtime("dsl_init_", 1), "1");
    EXPECT_EQ(runtime("linkup_", 1), "0");
}

// Adds a second WAN to the base configuration: DHCP over an AP-client link, in group 2. WAN 1
// stays configured, so these tests also show that the action touches just the WAN it names.
class WanApcliStart : public WanControl {
  protected:
    void SetUp() override {
        WanControl::SetUp();
        set_cfg("groupn", "2");
        set_cfg("wan_group2", "2");
        set_cfg("wan_wanAcType2", "APCLI");
        set_cfg("wan_mode2", "dhcpc");
        set_cfg("wan_enable2", "1");
    }
};

// WAN 2 belongs to band 1, hence start_once_1. The marker file records that the band was started
// once, and its absence is why no service stop is expected here.
TEST_F(WanApcliStart, FirstStartMarksTheBandAndStartsTheWan) {
    EXPECT_EQ(rc_wan({"apcli_start", "2"}), 0);
    ASSERT_GE(runner.commands.size(), 2u);
    EXPECT_EQ(runner.commands[0], "ifconfig group2 0.0.0.0");
    EXPECT_EQ(runner.commands[1], "/bin/echo > /tmp/apcli/start_once_1");
    EXPECT_THAT(runner.commands, Contains(HasSubstr("/var/w/udhcpc_2 -i apcli0 ")));
    EXPECT_THAT(file("/tmp/apcli/calls"), Not(HasSubstr("apcli_service_stop")));
    EXPECT_EQ(runtime("wancon_totalins_", 1), "2");
    EXPECT_THAT(console.take(), HasSubstr("not start apcli before, so no need apcli_service_stop"));
}

// With the marker present the service is stopped before the new start, and the marker is not
// written again.
TEST_F(WanApcliStart, ASecondStartStopsTheServiceFirst) {
    put("/tmp/apcli/start_once_1", "\n");
    EXPECT_EQ(rc_wan({"apcli_start", "2"}), 0);
    EXPECT_THAT(file("/tmp/apcli/calls"), HasSubstr("apcli_service_stop 1\n"));
    EXPECT_THAT(runner.commands, Not(Contains("/bin/echo > /tmp/apcli/start_once_1")));
}

// The 5 GHz uplink's survey is printed for the caller; no monitor of any band is left running and
// no WAN is started or stopped.
TEST_F(WanApcliStart, ScanListsTheBandsRemoteApsAndStopsEveryLinkMonitor) {
    // WAN 3 belongs to band 2, so survey_2 must be printed; survey_1 is there to show that the
    // other band's list is not.
    put("/tmp/apcli/survey_2", "Upstairs 36 -48\nNeighbour 44 -80\n");
    put("/tmp/apcli/survey_1", "Garden 6 -70\n");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(rc_wan({"apcli_scan", "3"}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Upstairs 36 -48\nNeighbour 44 -80\n");
    EXPECT_EQ(file("/tmp/apcli/calls"),
              "apcli_scan_init 2 3\napcli_scan 2 3 0\napcli_get_apclist 2 3\napcli_list_ap\n"
              "apcli_stop_apcli_link_monitor 1\napcli_stop_apcli_link_monitor 2\n"
              "apcli_stop_apcli_link_monitor 3\n");
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_EQ(runtime("wancon_totalins_", 1), "<absent>");
}

// The config and file pairs are laid over the WanApcliStart setup, so a row names just what makes
// its start fail.
struct apcli_refusal_case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> config;
    std::vector<std::pair<const char*, const char*>> files;
    const char* action;
    const char* n;
    // Commands that may run although no WAN starts, such as the restart of the radios.
    Commands commands;
    const char* console;
};

class WanApcliRefusals : public WanApcliStart, public ::testing::WithParamInterface<apcli_refusal_case> {};

// A refused start returns 0, so the untouched list and the console text are what tell it from a
// real one.
TEST_P(WanApcliRefusals, NothingStarts) {
    for (const auto& [key, value] : GetParam().config) set_cfg(key, value);
    for (const auto& [path, data] : GetParam().files) put(path, data);
    EXPECT_EQ(rc_wan({GetParam().action, GetParam().n}), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(GetParam().commands));
    EXPECT_EQ(runtime("wancon_totalins_", 1), "<absent>");
    EXPECT_THAT(console.take(), HasSubstr(GetParam().console));
}

// Just the first two rows expect a command: the radios restart in place of the connection. In the
// bridge-mode row the configured band is 5G, while WAN 2 is the 2G uplink, so the start is turned
// down.
const apcli_refusal_case kApcliRefusals[] = {
    {"radios must restart first",
     {},
     {{"/tmp/apcli/ready_1", "1"}},
     "apcli_start",
     "2",
     {"/usr/sbin/rc wlan restart"},
     "now try apcli_start on wan 2 (for 2G)"},
    {"the remote channel changed",
     {},
     {{"/tmp/apcli/scan_1", "1 1"}},
     "apcli_start",
     "2",
     {"/usr/sbin/rc wlan restart"},
     "update state from READY_FOR_CONNECT to NEED_RESTARTWIFI"},
    {"not ready",
     {},
     {{"/tmp/apcli/ready_1", "0"}},
     "apcli_start",
     "2",
     {},
     "not ready for start apcli connection, 0"},
    {"the other band in bridge mode",
     {{"lan_bridge_enable", "1"}, {"apcli_remoteap_band", "5G"}},
     {},
     "apcli_start",
     "2",
     {},
     "now only 5G configured, but want start the other band"},
    {"index 100 is for stop only", {}, {}, "apcli_start", "100", {}, "only apcli_stop has index 100"},
    {"wan 1 has no uplink", {}, {}, "apcli_start", "1", {}, "wan1 no apcli, wan2 2G, wan3 5G \n"},
    {"forced off",
     {{"apcli_force_off", "1"}},
     {},
     "apcli_start",
     "2",
     {},
     "apcli_force_off, for debug only\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WanApcliRefusals, ::testing::ValuesIn(kApcliRefusals),
                         sys::testing::case_name());

}  // namespace
