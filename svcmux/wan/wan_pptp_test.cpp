/*
 * Checks the PPTP start on a simulated device, from the option file and its access rights to the
 * two kinds of intranet and the refusal of bad values. PptpWan sets up WAN 1 with a DHCP intranet,
 * and single tests add a fixed address or replace one value before they take a record. Some tests
 * call create_pptp_config or start_pptpd directly, while the intranet tests enter through
 * start_pptp_main.
 */
#include "svcmux/wan/wan_pptp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/wan/wan.h"
#include "svcmux/wan/wan_ppp.h"
#include "svcmux/wan/wan_testing.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Settings = wan::testing::settings;

namespace {

// Joins the lines with a break between them and none at the end, so "a" and "b" give "a\nb". A
// comparison with the result therefore also checks that the option file does not end in a line
// break.
std::string golden_text(const std::string& path) {
    std::string text;
    for (const std::string& line : sys::testing::golden_lines(path))
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

class PptpWan : public ::testing::Test, public wan::testing::wan_device {
  protected:
    void SetUp() override {
        g_auto_start = 0;
        // User name and password contain a quote, a backslash and a percent sign to exercise the
        // quoting. wan_dod "1" with an idle time of 10 makes the connection on demand, which gives
        // "idle 600 demand" in the file.
        configure({{"wan_wanAcType", "Ethernet"},
                   {"wan_mode", "pptpc"},
                   {"wan_enable", "1"},
                   {"wan_mtu", "1400"},
                   {"wan_dod", "1"},
                   {"wan_l2_ifname", "eth3"},
                   {"pptpc_user", "b\"o\\b %x"},
                   {"pptpc_password", "p\"w\\d %y"},
                   {"pptpc_server", "10.0.0.1"},
                   {"pptpc_idletime", "10"}});
    }

    static wanParams record() { return configured_record(); }
};

// Quotes and backslashes escaped inside the quotes, '%' kept single, the idle time in seconds with
// "demand" whatever asked for the start, and no line end after "noccp".
TEST_F(PptpWan, OptionFileIsOwnerOnlyAndHasTheBoardsLines) {
    wanParams wpar = record();
    ASSERT_EQ(create_pptp_config(wpar), 0);
    EXPECT_EQ(file("/etc/option.pptp"), golden_text("svcmux/wan/testdata/option_pptp_wan1.txt"));
    struct stat st {};
    ASSERT_EQ(sys::stat("/etc/option.pptp", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// With a fixed address there is no lease to wait for, so one call has to set up the intranet and
// start the tunnel.
TEST_F(PptpWan, FixedIntranetBuildsTable30AndSnatThenStartsTheTunnel) {
    configure({{"pptpc_fix_ip", "192.168.50.10"},
               {"pptpc_subnet_mask", "255.255.255.0"},
               {"pptpc_gateway", "192.168.50.1"}});
    wanParams wpar = record();
    EXPECT_EQ(start_pptp_main(wpar), 0);
    std::vector<std::string> expected = sys::testing::golden_lines(
        "svcmux/wan/testdata/fixed_intranet.txt",
        {{"address", "192.168.50.10"}, {"gateway", "192.168.50.1"}, {"network", "192.168.50.0/24"}});
    // Appended to the same list, so the comparison also proves that the intranet commands come
    // before those of the tunnel.
    for (const std::string& line :
         sys::testing::golden_lines("svcmux/wan/testdata/start_pptp_fixed_wan1.txt"))
        expected.push_back(line);
    EXPECT_THAT(runner.commands, ElementsAreArray(expected));
    EXPECT_EQ(file("/tmp/gateway"), "192.168.50.1\n");
    EXPECT_EQ(rt("wan", "pppd_cmd_", 1), "/var/w/pppd_1 file /etc/option.pptp");
    EXPECT_EQ(rt("wan", "wanif_", 1), "ppp1");
}

TEST_F(PptpWan, DhcpIntranetStartsTheClientAndItsScriptStartsTheTunnel) {
    wanParams wpar = record();
    EXPECT_EQ(start_pptp_main(wpar), 0);
    EXPECT_THAT(runner.commands,
                Contains("/var/w/udhcpc_1 -i eth3 -s /etc/udhcpc.pptpc.script -w 1 -o /tmp/w/info_1&"));
    // No address has been leased yet, so the tunnel must not start in this stage.
    EXPECT_THAT(runner.commands, Not(Contains("/var/w/start_ppp_1 1 &")));
    // Separates the stages; the checks after the next call then see only what the second one did.
    runner.commands.clear();
    // Plays the part of the client's script, which calls this once it has an address.
    EXPECT_EQ(wan::testing::rc_wan({"pptp", "1"}), 0);
    EXPECT_THAT(runner.commands, Contains("/var/w/start_ppp_1 1 &"));
    // The client that runs the script has to survive the start of the tunnel, or the lease under
    // it would no longer be renewed.
    EXPECT_THAT(runner.commands, Not(Contains("/usr/bin/killall udhcpc_1")));
}

// The marker must be used up by the start, or the next start would dial again because of it.
TEST_F(PptpWan, IdleMarkerDialsFiveSecondsLater) {
    put("/tmp/brs_trigger_wan_idle", "");
    wanParams wpar = record();
    EXPECT_EQ(start_pptpd(wpar), 0);
    EXPECT_FALSE(exists("/tmp/brs_trigger_wan_idle"));
    EXPECT_THAT(runner.commands, Contains("/usr/sbin/sleep 5 && /usr/sbin/killall -SIGUSR1 pppd_1 &"));
}

// The option file holds the password: the WAN's stop removes it; another WAN's leaves it.
TEST_F(PptpWan, StopRemovesTheOptionFileOfItsWanOnly) {
    wanParams wpar = record();
    ASSERT_EQ(create_pptp_config(wpar), 0);
    // A different WAN with a different connection type. Since the option file has one path for the
    // device, the stop must decide by the record whether the file is its own.
    wanParams other;
    other.idWan = 2;
    other.conType = WAN_CON_PPPOE;
    stop_ppp(other);
    EXPECT_TRUE(exists("/etc/option.pptp"));
    stop_ppp(wpar);
    EXPECT_FALSE(exists("/etc/option.pptp"));
}

// One bad value and a piece of the console message that must name it.
struct PptpRefusal {
    const char* name;
    Settings settings;
    const char* console;
};

class PptpRefused : public PptpWan, public ::testing::WithParamInterface<PptpRefusal> {};

TEST_P(PptpRefused, NoOptionFileAndNoTunnel) {
    configure(GetParam().settings);
    wanParams wpar = record();
    // start_pptpd is called directly, so the refusal is tested without an intranet in front of it.
    EXPECT_EQ(start_pptpd(wpar), -1);
    EXPECT_FALSE(exists("/etc/option.pptp"));
    EXPECT_THAT(runner.commands, Not(Contains("/var/w/start_ppp_1 1 &")));
    const std::string out = console.take();
    EXPECT_THAT(out, HasSubstr(GetParam().console));
    // The password case begins with this word; its message must not repeat the value.
    EXPECT_THAT(out, Not(HasSubstr("hunter2")));
}

// The option file takes one option per line, so a line break inside a value would begin a new
// option, and a blank after the server could add one on the same line. Each case tries this with
// another value.
INSTANTIATE_TEST_SUITE_P(
    Cases, PptpRefused,
    ::testing::Values(
        PptpRefusal{"ServerWithAnOption", {{"pptpc_server", "1.2.3.4 connect /tmp/x"}}, "PPTP server"},
        PptpRefusal{"MtuWithAnOption", {{"wan_mtu", "1400\nplugin /tmp/x.so"}}, "PPP MTU"},
        PptpRefusal{"LineBreakInUserName", {{"pptpc_user", "bob\nconnect /tmp/x"}}, "user name"},
        PptpRefusal{"LineBreakInPassword",
                    {{"pptpc_password", "hunter2\nplugin /tmp/x.so"}},
                    "PPP password refused"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
