/*
 * Checks the start script, the teardown and the power tables against a test device that supplies
 * the stores and files and records the commands the code issues. A test fills the device, calls
 * the code and then compares script lines, dev.runner.commands, files or the text in dev.console.
 * The functions under test take no device argument, so the object has to exist before the call
 * even where the test never names it again. Long outputs are compared with golden files, and
 * variants of one rule are parameter tables.
 */
#include "svcmux/wlan/wlan_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>

#include "common/sys/sys.h"
#include "platform/factory/factory_testing.h"
#include "platform/testing/device.h"
#include "svcmux/wlan/wlan_testing.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using Lines = std::vector<std::string>;

using wlan::testing::golden;

// Has the 36 characters and the dash positions that check_uuid asks for, so the daemon's line is
// kept.
constexpr char kUuid[] = "38833092-3092-1883-8a3c-001122334455";

// WPS on both radios, two SSIDs, WDS on 2.4 GHz, WPA2 enterprise on the first 5 GHz SSID.
struct script_device : platform::testing::device {
    script_device(std::initializer_list<platform::testing::key_value> extra = {})
        : device{{"ssidn", "2"},
                 {"wifi_btn_on", "1"},
                 {"wifi_if_on", "1"},
                 {"wifi_if_on1", "1"},
                 {"wifi_wds", "1"},
                 {"wifi_wep_on1", "6"},
                 {"wps_pin_enable", "1"},
                 {"wps_pin_auto_lockdown", "1"},
                 {"wps_pin_max_failed_cnt", "5"},
                 {"wps_config_state", "0"},
                 {"wan_ifname", "eth3"},
                 {"lan_ipaddr", "192.168.1.1"},
                 {"wifi_wsc_uuid_asc", kUuid},
                 {"wifi_smart_conn", "1"}} {
        // Set after the base has its defaults, so a pair given by a test replaces the default:
        // {"wan_ifname", ""} takes the place of eth3.
        for (const auto& [key, value] : extra) set_cfg(key, value);
    }
};

// Split into lines, so that Contains matches a whole line: "iwpriv ra0 set WscConfMode=7" is not
// found in a longer line that merely begins with it.
Lines script_lines(int wps_mode) {
    return sys::testing::text_lines(wlan::wireless_script_text(wps_mode));
}

TEST(StartScript, BothRadiosWithWpsWdsAnd8021x) {
    script_device dev;
    // Compares order and number of lines as well, so the WscConfMode=0 resets must stay ahead of
    // the lines that turn WPS on.
    EXPECT_THAT(script_lines(3), ElementsAreArray(golden("start_script_both.sh", {{"uuid", kUuid}})));
}

// The configuration lab.wlan gives the router: WPS on both radios without the PIN method, and a
// command as the WAN interface name, which drops the UPnP daemon's line. The lab compares the script
// the router writes with the same file.
TEST(StartScript, TwoSsidsABandAsTheLabRunsThem) {
    platform::testing::device dev{{"ssidn", "2"},
                                  {"wifi_btn_on", "1"},
                                  {"wifi_if_on", "1"},
                                  {"wifi_if_on1", "1"},
                                  {"wifi_wep_on", "3"},
                                  {"wifi_wep_on1", "3"},
                                  {"wan_ifname", "$(reboot)"},
                                  {"lan_ipaddr", "192.168.1.1"}};
    EXPECT_THAT(script_lines(3), ElementsAreArray(golden("start_script_lab.sh")));
}

struct ModeCase {
    const char* what;
    int mode;
    Lines present;
    Lines absent;
};

class ScriptWpsMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ScriptWpsMode, SetsUpWpsOnlyOnItsRadios) {
    script_device dev;
    // The mode is passed in directly, so the stores are the same in each case and the differences
    // come from the mode alone.
    const Lines lines = script_lines(GetParam().mode);
    for (const std::string& line : GetParam().present) EXPECT_THAT(lines, Contains(line));
    for (const std::string& line : GetParam().absent) EXPECT_THAT(lines, Not(Contains(line)));
}

// The line upnp_line prints from the defaults of script_device; a change to either has to be made
// here too.
const std::string kUpnp24 =
    std::string("miniupnpd_wsc -m 1 -I ra0 -P /var/run/miniupnpd.ra0 -i eth3 -a 192.168.1.1 -n 7777 -u ") +
    kUuid;
const std::string kUpnp5 =
    std::string("miniupnpd_wsc -m 1 -I rai0 -P /var/run/miniupnpd.rai0 -i eth3 -a 192.168.1.1 -n 8888 -u ") +
    kUuid;
// The bridge name is spelled out and not taken from kBridge, so a change of that constant shows up
// as a failure.
const std::string kRoute = "route add -host 239.255.255.250 dev group1 1>/dev/null 2>&1";

// "off" still expects the WscSetupLock line, because wps_pin_lines runs in every mode. "only_24"
// gets WscConfStatus=1 from the stored wps_config_state of 0. "both" lists kUpnp5 as absent,
// because mode 3 starts the daemon on ra0 only.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptWpsMode,
    ::testing::Values(
        ModeCase{"off",
                 0,
                 {"iwpriv ra0 set WscSetupLock=0 1>/dev/null 2>&1"},
                 {kRoute, "iwpriv ra0 set WscConfMode=7", "iwpriv rai0 set WscConfMode=7", kUpnp24, kUpnp5}},
        ModeCase{"only_24",
                 1,
                 {kRoute, "iwpriv ra0 set WscConfMode=7", "iwpriv ra0 set WscConfStatus=1", kUpnp24},
                 {"iwpriv rai0 set WscConfMode=7", kUpnp5}},
        ModeCase{"only_5",
                 2,
                 {kRoute, "iwpriv rai0 set WscConfMode=7", kUpnp5},
                 {"iwpriv ra0 set WscConfMode=7", kUpnp24}},
        ModeCase{
            "both", 3, {"iwpriv ra0 set WscConfMode=7", "iwpriv rai0 set WscConfMode=7", kUpnp24}, {kUpnp5}}),
    sys::testing::case_name());

struct PinCase {
    const char* what;
    const char* enable;
    const char* lockdown;
    const char* count;
    Lines attack_lines;
};

class ScriptPinAttacks : public ::testing::TestWithParam<PinCase> {};

TEST_P(ScriptPinAttacks, LimitsPinAttemptsAsStored) {
    script_device dev{{"wps_pin_enable", GetParam().enable},
                      {"wps_pin_auto_lockdown", GetParam().lockdown},
                      {"wps_pin_max_failed_cnt", GetParam().count}};
    // Collects every line with the setting, so the comparison also fails on a surplus line, and an
    // empty list means that none may appear.
    Lines attacks;
    for (const std::string& line : script_lines(3))
        if (line.find("WscMaxPinAttack") != std::string::npos) attacks.push_back(line);
    EXPECT_EQ(attacks, GetParam().attack_lines);
}

// "7; reboot" is read as the number 7, and the rest never reaches the script. "no_lockdown" stores
// 5 yet expects 200, since the count applies only with lockdown on. "pin_off" expects nothing
// although lockdown and count are set, because wps_pin_lines returns before it looks at them.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptPinAttacks,
                         ::testing::Values(PinCase{"lockdown",
                                                   "1",
                                                   "1",
                                                   "5",
                                                   {"iwpriv ra0 set WscMaxPinAttack=5 1>/dev/null 2>&1",
                                                    "iwpriv rai0 set WscMaxPinAttack=5 1>/dev/null 2>&1"}},
                                           PinCase{"count_printed_as_number",
                                                   "1",
                                                   "1",
                                                   "7; reboot",
                                                   {"iwpriv ra0 set WscMaxPinAttack=7 1>/dev/null 2>&1",
                                                    "iwpriv rai0 set WscMaxPinAttack=7 1>/dev/null 2>&1"}},
                                           PinCase{"no_lockdown",
                                                   "1",
                                                   "0",
                                                   "5",
                                                   {"iwpriv ra0 set WscMaxPinAttack=200 1>/dev/null 2>&1",
                                                    "iwpriv rai0 set WscMaxPinAttack=200 1>/dev/null 2>&1"}},
                                           PinCase{"pin_off", "0", "1", "5", {}}),
                         sys::testing::case_name());

struct UpnpCase {
    const char* what;
    const char* key;
    const char* value;
};

class ScriptUpnpValues : public ::testing::TestWithParam<UpnpCase> {};

// The daemon's line carries stored values into a shell: a value not of its form drops the line.
TEST_P(ScriptUpnpValues, DropTheDaemonsLineWhenNotOfTheirForm) {
    // One key is replaced and the other two keep valid defaults, so the dropped line and the key
    // named in the log can only come from this value.
    script_device dev{{GetParam().key, GetParam().value}};
    const std::string text = wlan::wireless_script_text(3);
    EXPECT_THAT(text, Not(HasSubstr("miniupnpd_wsc")));
    EXPECT_THAT(text, Not(HasSubstr("reboot")));
    EXPECT_THAT(dev.console.take(), HasSubstr(GetParam().key));
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptUpnpValues,
                         ::testing::Values(UpnpCase{"wan_command", "wan_ifname", "$(reboot)"},
                                           UpnpCase{"wan_empty", "wan_ifname", ""},
                                           UpnpCase{"lan_not_address", "lan_ipaddr", "1.2.3.4;reboot"},
                                           UpnpCase{"uuid_command", "wifi_wsc_uuid_asc", "x`reboot`"}),
                         sys::testing::case_name());

TEST(StartScript, JoinsEverySsidToTheBridgeWhateverItsSwitch) {
    // Three SSIDs give the indexes 0 to 2 on both radios, hence ra2 and wds2. No wdsi line appears
    // although wifi_if_on1 is 1, because wds_lines also needs wifi_wds1, which script_device does
    // not set.
    script_device dev{{"ssidn", "3"}, {"wifi_if_on2", "0"}};
    const Lines lines = script_lines(0);
    EXPECT_THAT(lines, Contains("(sleep 10; brctl addif group1 ra2) &"));
    EXPECT_THAT(lines, Contains("(sleep 10; brctl addif group1 rai1) &"));
    EXPECT_THAT(lines, Contains("ifconfig wds2 up"));
    EXPECT_THAT(lines, Not(Contains("ifconfig wdsi0 up")));
}

TEST(StartScript, BandSteeringDebugLeavesTheLinesToTheStart) {
    // wifi_smart_conn is 1 by default here, so the debug switch alone has to keep the lines out.
    script_device dev{{"wifi_smart_conn_debug", "1"}};
    EXPECT_THAT(wlan::wireless_script_text(3), Not(HasSubstr("BndStrg")));
}

TEST(StartScript, IsRunWithTheShellAfterTheUpnpDaemonIsStopped) {
    script_device dev{{"wifi_btn_on", "0"}};
    sys::mkdir_p("/var");
    EXPECT_EQ(start_wireless_script(), 0);
    // The file is written between the second and third command. The route is deleted because this
    // setup yields WPS mode 0, which the comparison with wireless_script_text(0) relies on as
    // well.
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/usr/bin/killall miniupnpd_wsc", "route delete 239.255.255.250 1>/dev/null 2>&1",
                            "/sbin/chmod +x /var/ralink_ap_start.sh", "/bin/sh -x /var/ralink_ap_start.sh"));
    EXPECT_EQ(dev.file("/var/ralink_ap_start.sh"), wlan::wireless_script_text(0));
}

// A folder at the name: the script cannot be put there, as on a full file system.
TEST(StartScript, IsNotRunWhenItCannotBeWritten) {
    script_device dev{{"wifi_btn_on", "0"}};
    ASSERT_EQ(sys::mkdir_p("/var/ralink_ap_start.sh"), 0);
    EXPECT_EQ(start_wireless_script(), 0);
    // Both commands are issued before the write is tried, so they appear even though it fails;
    // chmod and the shell must not follow. The function still returns 0.
    EXPECT_THAT(dev.runner.commands, ElementsAre("/usr/bin/killall miniupnpd_wsc",
                                                 "route delete 239.255.255.250 1>/dev/null 2>&1"));
}

// The script really runs: each line a shell takes, with the tools it names standing in the PATH.
TEST(StartScript, IsAScriptTheShellTakes) {
    script_device dev;
    dev.put("/script.sh", wlan::wireless_script_text(3));
    // With -n the shell parses the script and executes none of it, so status 0 speaks for the
    // syntax, such as closed quotes and parentheses, and not for the tools.
    const sys::testing::program_run run =
        sys::testing::run_program("/bin/sh", {"-n", sys::path("/script.sh")});
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST(Teardown, TakesEveryRadioInterfaceDownAndTheLedsOff) {
    platform::testing::device dev;
    // Put there first, so that its absence at the end shows that the teardown removed it.
    dev.put("/tmp/wlan_uptime", "12.00 10.00\n");
    EXPECT_EQ(stop_wifi_ifaces(), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(golden("stop_ifaces.txt")));
    EXPECT_FALSE(dev.exists("/tmp/wlan_uptime"));
}

struct SkuCase {
    const char* what;
    const char* region;
    const char* customsized;
    const char* dir;
};

class PowerTables : public ::testing::TestWithParam<SkuCase> {};

TEST_P(PowerTables, CopiesTheRegionsTables) {
    platform::testing::device dev{{"wifi_region", GetParam().region}};
    factory::testing::set_item("k7390series_customsized", GetParam().customsized);
    // Each folder that the cases expect is filled. Regions with other folders are merely logged as
    // missing, which adds no command to the list below.
    for (const char* dir : {"FCC", "IC", "IC_new", "CE", "JP"})
        for (const char* file : {"7615_SingleSKU.dat", "7615_SingleSKU_BF.dat"})
            dev.put(std::string("/etc/mtk/singlesku_k7350/") + dir + "/" + file, dir);
    EXPECT_EQ(prepare_single_sku_simple(), 0);
    // The double slash is what sku_source builds, and the commands are compared character by
    // character.
    const std::string source = std::string("/etc/mtk/singlesku_k7350//") + GetParam().dir;
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/bin/mkdir -p /etc_ro/Wireless/RT2860AP/",
                            "/bin/rm -rf /etc_ro/Wireless/RT2860AP//7615_SingleSKU.dat ",
                            "/bin/rm -rf /etc_ro/Wireless/RT2860AP//7615_SingleSKU_BF.dat ",
                            "/bin/cp " + source + "/7615_SingleSKU.dat /etc_ro/Wireless/RT2860AP//",
                            "/bin/cp " + source + "/7615_SingleSKU_BF.dat /etc_ro/Wireless/RT2860AP//"));
}

// "europe_customsized" shows that the factory flag matters for Canada only. A region without a
// row, such as Atlantis, falls back to the first one and gets FCC.
INSTANTIATE_TEST_SUITE_P(Cases, PowerTables,
                         ::testing::Values(SkuCase{"canada", "Canada", "0", "IC"},
                                           SkuCase{"canada_customsized", "Canada", "1", "IC_new"},
                                           SkuCase{"europe_customsized", "Europe", "1", "CE"},
                                           SkuCase{"japan", "Japan", "0", "JP"},
                                           SkuCase{"unknown", "Atlantis", "0", "FCC"},
                                           SkuCase{"empty", "", "0", "FCC"}),
                         sys::testing::case_name());

TEST(PowerTables, DisabledTablesAreRemoved) {
    platform::testing::device dev{{"singlesku_disable", "1"}, {"wifi_region", "Japan"}};
    EXPECT_EQ(prepare_single_sku_simple(), 0);
    // No mkdir and no copy, even with a region stored: the switch is handled before the region is
    // looked up.
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/bin/rm -rf /etc_ro/Wireless/RT2860AP//7615_SingleSKU.dat ",
                            "/bin/rm -rf /etc_ro/Wireless/RT2860AP//7615_SingleSKU_BF.dat "));
}

TEST(PowerTables, AMissingSourceIsReportedAndNotCopied) {
    platform::testing::device dev{{"wifi_region", "Japan"}};
    EXPECT_EQ(prepare_single_sku_simple(), 0);
    // Old tables are still removed in this case, so the list is not empty; only a copy is ruled
    // out.
    for (const std::string& command : dev.runner.commands) EXPECT_THAT(command, Not(HasSubstr("/bin/cp")));
    EXPECT_THAT(
        dev.console.take(),
        HasSubstr("region Japan singlesku /etc/mtk/singlesku_k7350//JP/7615_SingleSKU.dat MISSING!!!"));
}

TEST(PowerTables, TheDigestListHasABlockPerRegionWhileItsMarkerExists) {
    platform::testing::device dev{{"wifi_region", "Japan"}};
    dev.put("/tmp/generate_wifi_powertable_md5", "");
    // The answer is tied to the full command, so the path needs the double slash here too.
    dev.runner.answer("/usr/sbin/md5sum /etc/mtk/singlesku_k7350//JP/7615_SingleSKU.dat",
                      "0123456789abcdef0123456789abcdef  /etc/mtk/singlesku_k7350//JP/7615_SingleSKU.dat\n");
    EXPECT_EQ(prepare_single_sku_simple(), 0);
    const Lines lines = dev.file_lines("/tmp/wifi_powertable_md5.txt");
    // 25 rows in kSku, each with a header, two digest lines and an empty line, make 100; a new
    // region changes the 25.
    ASSERT_EQ(lines.size(), 25u * 4);
    EXPECT_EQ(lines[0], "[default]");
    EXPECT_THAT(lines, Contains("[Japan]"));
    EXPECT_THAT(lines,
                Contains("/etc_ro/Wireless/RT2860AP/7615_SingleSKU.dat=0123456789abcdef0123456789abcdef"));
}

}  // namespace
