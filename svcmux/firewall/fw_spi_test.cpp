/*
 * Runs the rc_firewall applet on a simulated device and checks what a pass leaves behind: rule
 * lines, kernel switch files, runtime records, console text and commands run. A test puts its
 * settings or table in place, runs the applet and then reads the results. The records stay in the
 * store between passes of one test, and a second pass builds its deletes from them. The SPI tests
 * come first; the UPnP tests reuse the same fixture and feed a map table through init or bring the
 * WAN up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "svcmux/firewall/firewall.h"
#include "svcmux/firewall/fw_testing.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using platform::testing::flag_case;

using fw::testing::with_program;

constexpr const char* kSpiEnable = "/proc/net/spi_enable";
constexpr const char* kFirewallBlock = "/proc/net/firewall_block";
constexpr const char* kEchoChargen = "/proc/net/echo_chargen_config";
constexpr const char* kClamp = "/proc/net/clamp_total_session_for_one_src";
constexpr const char* kPortScan = "/proc/net/psd_udp_tcp_vanilla_port_scan";

// WAN 1 up (eth3, 10.0.0.2) for group 1, the default WAN, with the platform's switch files.
class Spi : public ::testing::Test, public fw::testing::firewall_device {
  protected:
    Spi() {
        set_rt("firewall", "wan_event_", 1, "1");
        // The files gather one line per write, so starting them empty lets a test compare their
        // whole content.
        for (const char* path : {kSpiEnable, kFirewallBlock, kEchoChargen, kClamp, kPortScan}) put(path, "");
    }
    // Empties the files but leaves the dos_ record, so the next pass still has something to undo
    // and its writes are seen alone.
    void clear_files() {
        for (const char* path : {kSpiEnable, kFirewallBlock, kEchoChargen, kClamp, kPortScan}) put(path, "");
    }
};

// Must stay above kSpiCases: both are filled at start-up, in the order of definition within the
// file, and detect_and_echo_chargen copies this list while the cases are built.
const fw::testing::lines kEchoChargenAdds = with_program(
    {"-A FWD_SPI -p udp --sport 19 --dport 7 -j SKIPLOG", "-A FWD_SPI -p udp --sport 7 --dport 19 -j SKIPLOG",
     "-A FWD_SPI -p tcp --sport 19 --dport 7 -j SKIPLOG",
     "-A FWD_SPI -p tcp --sport 7 --dport 19 -j SKIPLOG"});

struct SpiCase {
    const char* what;
    const char* fw_spi;
    const char* default_wan;
    const char* dmz;
    fw::testing::lines script;
    std::string spi_enable;
    std::string firewall_block;
    const char* record;
    // Also tells whether the kernel switches are expected, since both happen only for the default
    // WAN.
    bool syslogd;
};

class SpiSetting : public Spi, public ::testing::WithParamInterface<SpiCase> {};

TEST_P(SpiSetting, WritesItsRulesAndSwitches) {
    const SpiCase& c = GetParam();
    set_cfg("fw_spi", c.fw_spi);
    set_cfg("default_wan", c.default_wan);
    set_cfg("fw_dmz_enable", c.dmz);
    EXPECT_EQ(rc_firewall({"spi"}), 0);
    EXPECT_THAT(script(), ElementsAreArray(c.script));
    EXPECT_EQ(file(kSpiEnable), c.spi_enable);
    EXPECT_EQ(file(kFirewallBlock), c.firewall_block);
    // The DMZ mark needs both the setting and the default WAN; the last case has the setting alone
    // and expects an empty file.
    EXPECT_EQ(file(kEchoChargen), c.dmz[0] == '1' && c.syslogd ? "dmz\n" : "");
    EXPECT_EQ(rt("firewall", "dos_", 1), c.record);
    EXPECT_EQ(
        std::count(runner.commands.begin(), runner.commands.end(), "/usr/sbin/svcmux/rc_syslogd restart"),
        c.syslogd ? 1 : 0);
}

fw::testing::lines detect_and_echo_chargen() {
    fw::testing::lines out =
        with_program({"-A DOS_DETECT -i eth3 -j DOS",
                      "-A FWD_SPI -i group1 -p icmp --icmp-type port-unreachable -j DROP"});
    out.insert(out.end(), kEchoChargenAdds.begin(), kEchoChargenAdds.end());
    return out;
}

// The value 2 separates the two tests of fw_spi: it is not 1, so no detection rule and no name in
// the record, yet it is not 0, so echo and chargen pass and spi=enable is written. With
// default_wan 0, WAN 1 is not the default and only its detection rules remain.
const SpiCase kSpiCases[] = {
    {"on", "1", "1", "0", detect_and_echo_chargen(), "switch=on\nwan_if=eth3\nlan_if=group1\nspi=enable\n",
     "", "1:1:eth3", true},
    {"two: no detection, echo and chargen passed", "2", "1", "0", kEchoChargenAdds,
     "switch=on\nwan_if=eth3\nlan_if=group1\nspi=enable\n", "", "2:1:", true},
    {"off", "0", "1", "0", {}, "switch=on\nwan_if=eth3\nlan_if=group1\nspi=disable\n", "", "0:1:", true},
    {"on with the DMZ", "1", "1", "1", detect_and_echo_chargen(),
     "switch=on\nwan_if=eth3\nlan_if=group1\nspi=enable\n", "dmz\n", "1:1:eth3", true},
    {"not the default WAN: no switch", "1", "0", "1",
     with_program({"-A DOS_DETECT -i eth3 -j DOS",
                   "-A FWD_SPI -i group1 -p icmp --icmp-type port-unreachable -j DROP"}),
     "", "", "1:0:eth3", false},
};
INSTANTIATE_TEST_SUITE_P(Cases, SpiSetting, ::testing::ValuesIn(kSpiCases), sys::testing::case_name());

class DmzFlag : public Spi, public ::testing::WithParamInterface<flag_case> {};

// The kernel's tables learn of the DMZ when `fw_dmz_enable` begins with '1'.
TEST_P(DmzFlag, MarksTheKernelTablesByTheFirstCharacter) {
    // SPI stays off to show that the DMZ mark does not depend on it.
    set_cfg("fw_spi", "0");
    set_cfg("default_wan", "1");
    set_cfg("fw_dmz_enable", GetParam().value);
    rc_firewall({"spi"});
    EXPECT_EQ(file(kEchoChargen), GetParam().on ? "dmz\n" : "");
    EXPECT_EQ(file(kFirewallBlock), GetParam().on ? "dmz\n" : "");
}

// Only the first character counts: 10 is on, while a blank before the 1 turns it off.
const flag_case kDmzFlags[] = {
    {"one", "1", true},  {"zero", "0", false},       {"empty", "", false},   {"ten", "10", true},
    {"two", "2", false}, {"blank one", " 1", false}, {"word t", "t", false}, {"word f", "f", false},
};
INSTANTIATE_TEST_SUITE_P(Values, DmzFlag, ::testing::ValuesIn(kDmzFlags), sys::testing::case_name());

TEST_F(Spi, SecondRunClearsTheTablesAndDeletesWhatItRecorded) {
    set_cfg("fw_spi", "1");
    rc_firewall({"spi"});
    clear_files();
    // Turned off between the passes, so the six deletes can come only from the record 1:1:eth3 and
    // no add follows.
    set_cfg("fw_spi", "0");
    rc_firewall({"spi"});
    EXPECT_THAT(
        script(),
        ElementsAreArray(with_program({"-D DOS_DETECT -i eth3 -j DOS",
                                       "-D FWD_SPI -i group1 -p icmp --icmp-type port-unreachable -j DROP",
                                       "-D FWD_SPI -p udp --sport 19 --dport 7 -j SKIPLOG",
                                       "-D FWD_SPI -p udp --sport 7 --dport 19 -j SKIPLOG",
                                       "-D FWD_SPI -p tcp --sport 19 --dport 7 -j SKIPLOG",
                                       "-D FWD_SPI -p tcp --sport 7 --dport 19 -j SKIPLOG"})));
    for (const char* path : {kFirewallBlock, kClamp, kPortScan, kEchoChargen})
        EXPECT_EQ(file(path), "clear\n") << path;
    EXPECT_EQ(file(kSpiEnable), "switch=on\nwan_if=eth3\nlan_if=group1\nspi=disable\n");
    EXPECT_EQ(rt("firewall", "dos_", 1), "0:1:");
}

// The clear of the firewall-block table comes before the notices of the same pass.
TEST_F(Spi, TellsTheInboundPortsAfterTheClear) {
    set_cfg("fw_spi", "1");
    // \x01 parts the records and \x02 the fields. The literals are split because a hex escape
    // takes in all hex digits that follow: \x02 directly before 5000, or \x01 before the D of DNS,
    // would not end where it should.
    set_cfg("fw_services", std::string("WEB\x02T\x02") + "80-80" + "\x01" + "DNS\x02U\x02" + "53-53" +
                               "\x01" + "ANY\x02" + "B\x02" + "5000-5001");
    // Four rules: WEB enabled, DNS disabled, ANY enabled, and NONE enabled but naming no listed
    // service. Only WEB and ANY give a notice.
    set_cfg("fw_in_rules", std::string("1\x02WEB\x02") + "0\x02" + "0.0.0.0\x02" + "0.0.0.0\x02" + "0" +
                               "\x01" + "0\x02" + "DNS\x02" + "0\x02" + "0.0.0.0\x02" + "0.0.0.0\x02" + "0" +
                               "\x01" + "1\x02" + "ANY\x02" + "0\x02" + "0.0.0.0\x02" + "0.0.0.0\x02" + "0" +
                               "\x01" + "1\x02" + "NONE\x02" + "0\x02" + "0.0.0.0\x02" + "0.0.0.0\x02" + "0");
    rc_firewall({"spi"});
    // The first pass is there to leave a record; without one the second would write no clear.
    clear_files();
    rc_firewall({"spi"});
    EXPECT_EQ(file(kFirewallBlock), "clear\nadd 0:0 0:80-80 tcp lan\nadd 0:0 0:5000-5001 tcp/udp lan\n");
}

TEST_F(Spi, WanUpRunsTheSyslogRestartOnce) {
    rc_firewall({"wan", "1", "up"});
    EXPECT_EQ(
        std::count(runner.commands.begin(), runner.commands.end(), "/usr/sbin/svcmux/rc_syslogd restart"), 1);
    EXPECT_EQ(file(kSpiEnable), "switch=on\nwan_if=eth3\nlan_if=group1\nspi=disable\n");
}

TEST_F(Spi, HostileInterfaceNameReachesNoSwitch) {
    set_cfg("fw_spi", "1");
    // Written as it stands, this name would put a second line, spi=disable, into the switch file.
    // No name reaches spi_add, so it returns before its first write.
    set_rt("wan", "wanif_", 1, "eth3\nspi=disable");
    rc_firewall({"spi"});
    EXPECT_THAT(script(), IsEmpty());
    EXPECT_EQ(file(kSpiEnable), "");
    EXPECT_THAT(runner.commands, Not(Contains("/usr/sbin/svcmux/rc_syslogd restart")));
}

// ---- UPnP --------------------------------------------------------------------------------------------

struct UpnpCase {
    const char* what;
    // Lines of protocol, outer port, client, inner port, description and enabled flag, parted by
    // colons; a further field may follow.
    const char* table;
    fw::testing::lines maps;  // the lines of the maps, after the DoS chain
};

class Upnp : public Spi, public ::testing::WithParamInterface<UpnpCase> {};

TEST_P(Upnp, InitRestoresTheEnabledMaps) {
    put("/tmp/upnptab", GetParam().table);
    rc_firewall({"init"});
    fw::testing::lines maps;
    // The blank after the name keeps out MINIUPNPD_W and rules that merely jump to the chain at
    // the end of the line.
    for (const std::string& line : script())
        if (line.find("MINIUPNPD ") != std::string::npos) maps.push_back(line);
    EXPECT_THAT(maps, ElementsAreArray(GetParam().maps));
}

// Each accepted line gives a DNAT rule on the outer port and an ACCEPT on the client's own port.
// The flag 2 counts as enabled; a refused line yields no rule and does not stop the lines after
// it.
const UpnpCase kUpnpCases[] = {
    {"an enabled line", "TCP:8000:192.168.1.10:80:lab map:1:0\n",
     with_program({"-t nat -A MINIUPNPD -p tcp --dport 8000 -j DNAT --to 192.168.1.10:80",
                   "-A MINIUPNPD -p tcp -d 192.168.1.10 --dport 80 -j ACCEPT"})},
    {"two lines in order", "UDP:5353:192.168.1.11:53:a:1\nTCP:8000:192.168.1.10:80:b:2\n",
     with_program({"-t nat -A MINIUPNPD -p udp --dport 5353 -j DNAT --to 192.168.1.11:53",
                   "-A MINIUPNPD -p udp -d 192.168.1.11 --dport 53 -j ACCEPT",
                   "-t nat -A MINIUPNPD -p tcp --dport 8000 -j DNAT --to 192.168.1.10:80",
                   "-A MINIUPNPD -p tcp -d 192.168.1.10 --dport 80 -j ACCEPT"})},
    {"disabled", "TCP:8000:192.168.1.10:80:lab map:0:0\n", {}},
    {"a hostile client", "TCP:8000:192.168.1.10;reboot:80:x:1\n", {}},
    {"a hostile protocol", "tcp -j ACCEPT:8000:192.168.1.10:80:x:1\n", {}},
    {"a port beyond 16 bits", "TCP:70000:192.168.1.10:80:x:1\n", {}},
    {"too few fields", "TCP:8000:192.168.1.10:80:1\n", {}},
    {"an empty description", "TCP:8000:192.168.1.10:80::1\n", {}},
    {"a bad line skipped, the next kept", "TCP:8000:$(reboot):80:x:1\nTCP:8001:192.168.1.12:81:y:1\n",
     with_program({"-t nat -A MINIUPNPD -p tcp --dport 8001 -j DNAT --to 192.168.1.12:81",
                   "-A MINIUPNPD -p tcp -d 192.168.1.12 --dport 81 -j ACCEPT"})},
};
INSTANTIATE_TEST_SUITE_P(Cases, Upnp, ::testing::ValuesIn(kUpnpCases), sys::testing::case_name());

TEST_F(Spi, UpnpWithoutTableRestoresNothing) {
    rc_firewall({"init"});
    EXPECT_THAT(script(), Not(Contains(HasSubstr("MINIUPNPD "))));
}

TEST_F(Spi, UpnpHostileLineIsNamedOnTheConsole) {
    put("/tmp/upnptab", "TCP:8000:192.168.1.1;id:80:x:1\n");
    rc_firewall({"init"});
    EXPECT_THAT(console.take(), HasSubstr("upnptab client \"192.168.1.1;id\" refused"));
}

// A link at the name is not the daemon's table: what it points at is neither read nor named.
TEST_F(Spi, UpnpTableThroughALinkIsNotRead) {
    // The first line is a valid map and would give rules if read; the second holds root, which
    // would show on the console if a refused line were quoted.
    put("/etc/secret", "TCP:8000:192.168.1.10:80:secret words:1\nroot:x:0:0:root:/root:/bin/sh\n");
    put("/tmp/keep", "");
    ASSERT_EQ(::symlink((root.dir() + "/etc/secret").c_str(), (root.dir() + "/tmp/upnptab").c_str()), 0);
    rc_firewall({"init"});
    EXPECT_THAT(script(), Not(Contains(HasSubstr("MINIUPNPD "))));
    EXPECT_THAT(console.take(), Not(HasSubstr("root")));
}

TEST_F(Spi, UpnpHooksTheDefaultWanOnly) {
    set_cfg("default_wan", "1");
    rc_firewall({"wan", "1", "up"});
    EXPECT_THAT(script(),
                Contains("/usr/sbin/iptables -t nat -A MINIUPNPD_W -i eth3 -d 10.0.0.2 -j MINIUPNPD"));
    EXPECT_EQ(rt("firewall", "upnp_", 1), "eth3:10.0.0.2");
    set_cfg("default_wan", "0");
    rc_firewall({"wan", "1", "up"});
    EXPECT_THAT(script(),
                Contains("/usr/sbin/iptables -t nat -D MINIUPNPD_W -i eth3 -d 10.0.0.2 -j MINIUPNPD"));
    EXPECT_THAT(script(), Not(Contains(HasSubstr("-A MINIUPNPD_W"))));
    EXPECT_EQ(rt("firewall", "upnp_", 1), "");
}

}  // namespace
