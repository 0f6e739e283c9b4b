/*
 * Runs the firewall commands on a simulated device and compares the iptables lines they write, and
 * the records they leave in the runtime store, with exact expectations. Tables of cases cover
 * which settings open what, and the single tests issue two or more commands in a row to show that
 * a delete works from the records and not from the current settings. script() holds the lines of
 * the latest command alone, so each check after a second command sees only that command's work.
 * The pure builder of the remote management rules is also tested directly, without a device.
 */
#include "svcmux/firewall/fw_remote.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/factory/factory_testing.h"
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

using settings = std::vector<std::pair<const char*, const char*>>;

using fw::testing::with_program;

// WAN 1 up (10.0.0.2 on eth3) for group 1 (192.168.1.1).
class Openings : public ::testing::Test, public fw::testing::firewall_device {
  protected:
    // The group commands carry no event of their own, so the WAN's state is put in the runtime
    // store before each test.
    Openings() { set_rt("firewall", "wan_event_", 1, "1"); }

    // Only the named keys are set; the others keep what the fixture gave them, which is how a case
    // shows a default.
    void apply(const settings& values) {
        for (const auto& [key, value] : values) set_cfg(key, value);
    }
};

// ---- remote management -------------------------------------------------------------------------------

struct RemoteCase {
    // The expected script is the whole output in order, so an extra or misplaced line fails the
    // case too. The two records are checked separately because an add without complete sources
    // fills the second alone.
    const char* what;
    settings values;
    fw::testing::lines script;
    const char* record;  // remote_
    const char* hook;    // remote_hook_
};

class Remote : public Openings, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(Remote, WritesTheAllowedSourcesAndRecordsThem) {
    const RemoteCase& c = GetParam();
    apply(c.values);
    // The command returns 0 in every case of the table, also when a setting is refused and nothing
    // is written.
    EXPECT_EQ(rc_firewall({"remote"}), 0);
    EXPECT_THAT(script(), ElementsAreArray(c.script));
    EXPECT_EQ(rt("firewall", "remote_", 1), c.record);
    EXPECT_EQ(rt("firewall", "remote_hook_", 1), c.hook);
}

// Every case that writes anything starts with these two lines, so a case that stops early expects
// exactly this pair.
const char* const kNewChain = "-t nat -N REMOTE_NAT_1";
const char* const kHook = "-t nat -A REMOTE_NAT -d 10.0.0.2 -j REMOTE_NAT_1";

// The cases keep three kinds of failure apart. A missing address leaves the chain and hook with
// only remote_hook_ set, a malformed address or port leaves no line and no record, and an unknown
// type writes the accept and both records but no DNAT line. with_program puts the iptables path
// before each line.
const RemoteCase kRemoteCases[] = {
    {"off", {}, {}, "", ""},
    {"on with no type and no port: any source on 8443",
     {{"fw_remote", "1"}},
     with_program(
         {kNewChain, kHook, "-t nat -A REMOTE_NAT_1 -p tcp --dport 8443 -j DNAT --to 192.168.1.1",
          "-A REMOTE_FILTER -d 192.168.1.1 -p tcp --dport 8443 -m conntrack --ctstate DNAT -j ACCEPT"}),
     "192.168.1.1:10.0.0.2:8443",
     "10.0.0.2"},
    {"one address",
     {{"fw_remote", "1"},
      {"fw_remote_type", "1"},
      {"fw_remote_single", "100.64.0.20"},
      {"fw_remote_port", "8080"}},
     with_program(
         {kNewChain, kHook,
          "-t nat -A REMOTE_NAT_1 -p tcp --dport 8080 -s 100.64.0.20 -j DNAT --to 192.168.1.1",
          "-A REMOTE_FILTER -d 192.168.1.1 -p tcp --dport 8080 -m conntrack --ctstate DNAT -j ACCEPT"}),
     "192.168.1.1:10.0.0.2:8080",
     "10.0.0.2"},
    {"a range",
     {{"fw_remote", "1"},
      {"fw_remote_type", "2"},
      {"fw_remote_range_start", "100.64.0.10"},
      {"fw_remote_range_end", "100.64.0.30"}},
     with_program(
         {kNewChain, kHook,
          "-t nat -A REMOTE_NAT_1 -p tcp --dport 8443 -m iprange --src-range 100.64.0.10-100.64.0.30 -j DNAT "
          "--to "
          "192.168.1.1",
          "-A REMOTE_FILTER -d 192.168.1.1 -p tcp --dport 8443 -m conntrack --ctstate DNAT -j ACCEPT"}),
     "192.168.1.1:10.0.0.2:8443",
     "10.0.0.2"},
    {"a list with entries 2 and 7, in order, a hostile entry skipped",
     {{"fw_remote", "1"},
      {"fw_remote_type", "4"},
      {"fw_remote_list1_ip7", "100.64.0.77"},
      {"fw_remote_list1_ip2", "100.64.0.22"},
      {"fw_remote_list1_ip5", "100.64.0.5;reboot"}},
     with_program(
         {kNewChain, kHook,
          "-t nat -A REMOTE_NAT_1 -p tcp --dport 8443 -s 100.64.0.22 -j DNAT --to 192.168.1.1",
          "-t nat -A REMOTE_NAT_1 -p tcp --dport 8443 -s 100.64.0.77 -j DNAT --to 192.168.1.1",
          "-A REMOTE_FILTER -d 192.168.1.1 -p tcp --dport 8443 -m conntrack --ctstate DNAT -j ACCEPT"}),
     "192.168.1.1:10.0.0.2:8443",
     "10.0.0.2"},
    {"an unknown type: no source at all",
     {{"fw_remote", "1"}, {"fw_remote_type", "9"}},
     with_program(
         {kNewChain, kHook,
          "-A REMOTE_FILTER -d 192.168.1.1 -p tcp --dport 8443 -m conntrack --ctstate DNAT -j ACCEPT"}),
     "192.168.1.1:10.0.0.2:8443",
     "10.0.0.2"},
    {"one address missing: the hook alone, recorded apart",
     {{"fw_remote", "1"}, {"fw_remote_type", "1"}},
     with_program({kNewChain, kHook}),
     "",
     "10.0.0.2"},
    {"a range without its end: the hook alone",
     {{"fw_remote", "1"}, {"fw_remote_type", "2"}, {"fw_remote_range_start", "100.64.0.10"}},
     with_program({kNewChain, kHook}),
     "",
     "10.0.0.2"},
    {"a hostile address: nothing",
     {{"fw_remote", "1"}, {"fw_remote_type", "1"}, {"fw_remote_single", "$(reboot)"}},
     {},
     "",
     ""},
    {"a port out of range: nothing", {{"fw_remote", "1"}, {"fw_remote_port", "70000"}}, {}, "", ""},
    {"no LAN address: nothing", {{"fw_remote", "1"}, {"lan_ipaddr", ""}}, {}, "", ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, Remote, ::testing::ValuesIn(kRemoteCases), sys::testing::case_name());

class RemoteFlag : public Openings, public ::testing::WithParamInterface<flag_case> {};

// Remote management is on when `fw_remote` reads as the number 1.
TEST_P(RemoteFlag, OpensTheWanPortForTheNumberOne) {
    // Only the switch is set, so type and port take their defaults and an accepted value must give
    // the full record with port 8443.
    set_cfg("fw_remote", GetParam().value);
    rc_firewall({"remote"});
    EXPECT_EQ(rt("firewall", "remote_", 1), GetParam().on ? "192.168.1.1:10.0.0.2:8443" : "");
    // The script is checked as well as the record, so a value that reads as off must not leave
    // even the chain and hook behind.
    EXPECT_EQ(script().empty(), !GetParam().on);
}

// The values separate a numeric reading from other ways to read a switch: " 1" and "01" are the
// number 1, "10" would pass a test of the first character alone, and "t" would pass one that takes
// words for true.
const flag_case kRemoteFlags[] = {
    {"one", "1", true},           {"zero", "0", false},   {"empty", "", false},
    {"two", "2", false},          {"ten", "10", false},   {"blank one", " 1", true},
    {"leading zero", "01", true}, {"word t", "t", false}, {"word f", "f", false},
};
INSTANTIATE_TEST_SUITE_P(Values, RemoteFlag, ::testing::ValuesIn(kRemoteFlags), sys::testing::case_name());

// The add built from its settings: a hook per WAN-side address, the DNATs only with complete sources.
struct RemoteRulesCase {
    // The expected rules here are bare, without the program's path, because they come from the
    // builder and never pass through the script writer.
    const char* what;
    std::vector<std::string> addresses;
    fw::remote_sources sources;
    std::vector<std::string> rules;
};

class RemoteRules : public ::testing::TestWithParam<RemoteRulesCase> {};

// Group 1, the LAN address and port 8080 are the same for all cases; only the WAN-side addresses
// and the sources vary.
TEST_P(RemoteRules, HooksThenSourcesThenTheAccept) {
    const RemoteRulesCase& c = GetParam();
    EXPECT_THAT(fw::remote_add_rules(1, c.addresses, "192.168.1.1", "8080", c.sources),
                ElementsAreArray(c.rules));
}

// Two addresses and two sources show that the builder does not pair them up: one chain, two hooks,
// two DNAT lines and one accept make six lines, not four DNAT lines. The last case has two
// addresses as well, to show that incomplete sources still get every hook.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteRules,
    ::testing::Values(
        RemoteRulesCase{"wan_and_intranet_two_sources",
                        {"10.0.0.2", "172.16.0.2"},
                        {true, {"-s 100.64.0.22", "-m iprange --src-range 100.64.0.10-100.64.0.30"}},
                        sys::testing::golden_lines("svcmux/firewall/testdata/remote_add_two_sources.txt")},
        RemoteRulesCase{"any_source",
                        {"10.0.0.2"},
                        {true, {""}},
                        {"-t nat -N REMOTE_NAT_1", "-t nat -A REMOTE_NAT -d 10.0.0.2 -j REMOTE_NAT_1",
                         "-t nat -A REMOTE_NAT_1 -p tcp --dport 8080 -j DNAT --to 192.168.1.1",
                         "-A REMOTE_FILTER -d 192.168.1.1 -p tcp --dport 8080 -m conntrack --ctstate DNAT -j "
                         "ACCEPT"}},
        RemoteRulesCase{"incomplete_sources_stop_after_the_hooks",
                        {"10.0.0.2", "172.16.0.2"},
                        {false, {}},
                        {"-t nat -N REMOTE_NAT_1", "-t nat -A REMOTE_NAT -d 10.0.0.2 -j REMOTE_NAT_1",
                         "-t nat -A REMOTE_NAT -d 172.16.0.2 -j REMOTE_NAT_1"}}),
    sys::testing::case_name());

// A refused list entry does not stop the add, so the console message, with the key and the raw
// value, is what tells the user that the entry was dropped.
TEST_F(Openings, RemoteNamesARefusedSourceOnTheConsole) {
    apply({{"fw_remote", "1"}, {"fw_remote_type", "4"}, {"fw_remote_list1_ip3", "1.2.3.4 -j ACCEPT"}});
    rc_firewall({"remote"});
    EXPECT_THAT(console.take(), HasSubstr("fw_remote_list1_ip3 \"1.2.3.4 -j ACCEPT\" refused"));
}

TEST_F(Openings, RemoteFollowsANewWanAddress) {
    apply({{"fw_remote", "1"}});
    rc_firewall({"wan", "1", "up"});
    interfaces.set_ipv4("eth3", "10.0.0.9", "255.255.255.0");
    rc_firewall({"remote"});
    EXPECT_THAT(
        script(),
        ElementsAreArray(with_program(
            {"-t nat -D REMOTE_NAT -d 10.0.0.2 -j REMOTE_NAT_1", "-t nat -F REMOTE_NAT_1",
             "-t nat -X REMOTE_NAT_1",
             "-D REMOTE_FILTER -d 192.168.1.1 -p tcp --dport 8443 -m conntrack --ctstate DNAT -j ACCEPT",
             kNewChain, "-t nat -A REMOTE_NAT -d 10.0.0.9 -j REMOTE_NAT_1",
             "-t nat -A REMOTE_NAT_1 -p tcp --dport 8443 -j DNAT --to 192.168.1.1",
             "-A REMOTE_FILTER -d 192.168.1.1 -p tcp --dport 8443 -m conntrack --ctstate DNAT -j ACCEPT"})));
    EXPECT_EQ(rt("firewall", "remote_", 1), "192.168.1.1:10.0.0.9:8443");
}

// An add that stopped after the hook leaves no remote_ record; the hook still goes with the next
// delete, so repeated ups do not pile hooks up.
TEST_F(Openings, RemoteHookWithoutSourcesGoesWithTheNextDelete) {
    // Type 1 without its address is the setting that stops after the hook.
    apply({{"fw_remote", "1"}, {"fw_remote_type", "1"}});
    rc_firewall({"wan", "1", "up"});
    rc_firewall({"wan", "1", "up"});
    const auto lines = script();
    // The second up has one hook to remove, the one from the first up. The count is exact so that
    // a hook deleted twice fails as well.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "/usr/sbin/iptables -t nat -D REMOTE_NAT -d 10.0.0.2 -j REMOTE_NAT_1"),
              1);
    EXPECT_THAT(lines, Contains("/usr/sbin/iptables -t nat -X REMOTE_NAT_1"));
    // The accept was never written, so a delete for it would name a rule that does not exist.
    EXPECT_THAT(lines, Not(Contains(HasSubstr("-D REMOTE_FILTER"))));
    // The second up wrote the hook again. With the feature now off, this pass has to remove it and
    // clear its record without adding another.
    set_cfg("fw_remote", "0");
    rc_firewall({"wan", "1", "up"});
    EXPECT_THAT(script(), Contains("/usr/sbin/iptables -t nat -D REMOTE_NAT -d 10.0.0.2 -j REMOTE_NAT_1"));
    EXPECT_THAT(script(), Not(Contains(HasSubstr("-A REMOTE_NAT"))));
    EXPECT_EQ(rt("firewall", "remote_hook_", 1), "");
}

// The router's own servers listen on group 1: a WAN of group 2 opens nothing to them.
TEST_F(Openings, RemoteAndUsbForGroupTwoWriteNothing) {
    // WAN 1 is moved to group 2, and that group gets a LAN address of its own, so a missing
    // address cannot be the reason that nothing is written.
    apply({{"fw_remote", "1"},
           {"ftp_server_wan_enable", "1"},
           {"groupn", "2"},
           {"wan_group", "2"},
           {"lan_ipaddr2", "192.168.2.1"}});
    // The two group commands test the check on the group number, and the WAN event further down
    // tests the one on the WAN's group. The event writes rules of other families too, so there the
    // test looks for the two NAT chains and not for an empty script.
    rc_firewall({"remote", "2"});
    EXPECT_THAT(script(), IsEmpty());
    rc_firewall({"usb", "2"});
    EXPECT_THAT(script(), IsEmpty());
    rc_firewall({"wan", "1", "up"});
    EXPECT_THAT(script(), Not(Contains(HasSubstr("REMOTE_NAT"))));
    EXPECT_THAT(script(), Not(Contains(HasSubstr("USB_NAT"))));
}

TEST_F(Openings, RemoteDownDeletesAndAddsNothing) {
    apply({{"fw_remote", "1"}});
    rc_firewall({"wan", "1", "up"});
    rc_firewall({"wan", "1", "down"});
    // The up has left a full record, so the down must delete the accept as well as the hook.
    EXPECT_THAT(script(), Contains(HasSubstr("-D REMOTE_FILTER -d 192.168.1.1")));
    // The settings still say on; it is the event alone that holds back the add.
    EXPECT_THAT(script(), Not(Contains(HasSubstr("-A REMOTE"))));
    EXPECT_EQ(rt("firewall", "remote_", 1), "");
}

// Russian PPPoE: the provider's network on eth3.5 at 172.16.0.2 reaches remote management too.
TEST_F(Openings, RemoteDualAccessHooksTheIntranetAddress) {
    // The region, the PPPoE mode and the named interface are set together, so that the device
    // counts as having an intranet link beside its WAN.
    factory::testing::set_region("RU");
    apply({{"fw_remote", "1"}, {"wan_mode", "pppoe"}, {"intranet_ifname", "eth3.5"}});
    interfaces.set_ipv4("eth3.5", "172.16.0.2", "255.255.0.0");
    rc_firewall({"remote"});
    EXPECT_THAT(script(), Contains("/usr/sbin/iptables -t nat -A REMOTE_NAT -d 172.16.0.2 -j REMOTE_NAT_1"));
    EXPECT_EQ(rt("firewall", "remote_intranet_", 1), "172.16.0.2");
    // The second run deletes the intranet hook from its own record, remote_intranet_, since the
    // main record holds the WAN address alone.
    rc_firewall({"remote"});
    EXPECT_THAT(script(), Contains("/usr/sbin/iptables -t nat -D REMOTE_NAT -d 172.16.0.2 -j REMOTE_NAT_1"));
}

// ---- remote LAN access -------------------------------------------------------------------------------

struct AccLanCase {
    // There is no record field here: the record is checked in the separate test that adds and then
    // deletes.
    const char* what;
    settings values;
    fw::testing::lines script;
};

class AccLan : public Openings, public ::testing::WithParamInterface<AccLanCase> {};

TEST_P(AccLan, OpensTheLanAddressWithoutNat) {
    apply(GetParam().values);
    // Without a number the command walks every group, and the device has one.
    rc_firewall({"acc_lan"});
    EXPECT_THAT(script(), ElementsAreArray(GetParam().script));
}

// Each later case changes a single setting of the first and expects no line at all, so each
// condition is shown to stop the add by itself. "true" counts as NAT on because the switch is read
// by its first character, and the port has no default, unlike the one of remote management.
const AccLanCase kAccLanCases[] = {
    {"NAT off, port 8080",
     {{"fw_nat", "0"}, {"fw_acc_lan", "1"}, {"fw_acc_port", "8080"}},
     with_program({"-t nat -N REMOTE_ACC_LAN_1", "-t nat -A REMOTE_NAT -d 192.168.1.1 -j REMOTE_ACC_LAN_1",
                   "-t nat -A REMOTE_ACC_LAN_1 -p tcp --dport 8080 -j DNAT --to 192.168.1.1:80",
                   "-A REMOTE_FILTER -d 192.168.1.1 -p tcp --dport 80 -j ACCEPT"})},
    {"NAT on", {{"fw_nat", "1"}, {"fw_acc_lan", "1"}, {"fw_acc_port", "8080"}}, {}},
    {"NAT true word", {{"fw_nat", "true"}, {"fw_acc_lan", "1"}, {"fw_acc_port", "8080"}}, {}},
    {"switched off", {{"fw_nat", "0"}, {"fw_acc_lan", "0"}, {"fw_acc_port", "8080"}}, {}},
    {"no port", {{"fw_nat", "0"}, {"fw_acc_lan", "1"}}, {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, AccLan, ::testing::ValuesIn(kAccLanCases), sys::testing::case_name());

TEST_F(Openings, AccLanWithNatOnOnlyDeletes) {
    apply({{"fw_nat", "0"}, {"fw_acc_lan", "1"}, {"fw_acc_port", "8080"}});
    rc_firewall({"acc_lan", "1"});
    // Turning NAT on makes the settings read as off, so the four deletes can only come from the
    // address recorded by the first command.
    set_cfg("fw_nat", "1");
    rc_firewall({"acc_lan", "1"});
    EXPECT_THAT(script(), ElementsAreArray(
                              with_program({"-t nat -D REMOTE_NAT -d 192.168.1.1 -j REMOTE_ACC_LAN_1",
                                            "-t nat -F REMOTE_ACC_LAN_1", "-t nat -X REMOTE_ACC_LAN_1",
                                            "-D REMOTE_FILTER -d 192.168.1.1 -p tcp --dport 80 -j ACCEPT"})));
    EXPECT_EQ(rt("firewall", "acc_lan_", 1), "");
}

// ---- USB storage access ------------------------------------------------------------------------------

struct UsbCase {
    // The records of the two servers are separate fields because each server is opened and
    // recorded independently of the other.
    const char* what;
    settings values;
    fw::testing::lines script;
    const char* ftp;
    const char* http;
};

class Usb : public Openings, public ::testing::WithParamInterface<UsbCase> {};

TEST_P(Usb, OpensTheStorageServers) {
    const UsbCase& c = GetParam();
    apply(c.values);
    rc_firewall({"usb"});
    EXPECT_THAT(script(), ElementsAreArray(c.script));
    EXPECT_EQ(rt("firewall", "usb_ftp_", 1), c.ftp);
    EXPECT_EQ(rt("firewall", "usb_http_", 1), c.http);
}

// With FTP on WAN port 2121 the record keeps 2121 while the accept names 21, so a delete can
// rebuild both lines from the one record. A port set to 0 is refused and not replaced by the
// default 443.
const UsbCase kUsbCases[] = {
    {"off", {}, {}, "", ""},
    {"both with default ports, FTP first",
     {{"ftp_server_wan_enable", "1"}, {"http_server_wan_enable", "1"}},
     with_program({"-t nat -A USB_NAT -d 10.0.0.2 -p tcp --dport 21 -j DNAT --to 192.168.1.1:21",
                   "-A USB_FILTER -d 192.168.1.1 -p tcp --dport 21 -j ACCEPT",
                   "-t nat -A USB_NAT -d 10.0.0.2 -p tcp --dport 443 -j DNAT --to 192.168.1.1",
                   "-A USB_FILTER -d 192.168.1.1 -p tcp --dport 443 -j ACCEPT"}),
     "10.0.0.2:192.168.1.1:21",
     "10.0.0.2:192.168.1.1:443"},
    {"FTP on its own WAN port",
     {{"ftp_server_wan_enable", "1"}, {"ftp_server_wan_port", "2121"}},
     with_program({"-t nat -A USB_NAT -d 10.0.0.2 -p tcp --dport 2121 -j DNAT --to 192.168.1.1:21",
                   "-A USB_FILTER -d 192.168.1.1 -p tcp --dport 21 -j ACCEPT"}),
     "10.0.0.2:192.168.1.1:2121",
     ""},
    {"HTTP on a refused port", {{"http_server_wan_enable", "1"}, {"http_server_wan_port", "0"}}, {}, "", ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, Usb, ::testing::ValuesIn(kUsbCases), sys::testing::case_name());

TEST_F(Openings, UsbDeletesFtpThenHttpFromTheRecords) {
    apply({{"ftp_server_wan_enable", "1"}, {"http_server_wan_enable", "1"}});
    rc_firewall({"usb"});
    // Both servers are switched off before the second command, so the settings no longer ask for
    // any rule and the four lines come from the records, FTP before HTTP as in the add.
    apply({{"ftp_server_wan_enable", "0"}, {"http_server_wan_enable", "0"}});
    rc_firewall({"usb", "1"});
    EXPECT_THAT(script(), ElementsAreArray(with_program(
                              {"-t nat -D USB_NAT -d 10.0.0.2 -p tcp --dport 21 -j DNAT --to 192.168.1.1:21",
                               "-D USB_FILTER -d 192.168.1.1 -p tcp --dport 21 -j ACCEPT",
                               "-t nat -D USB_NAT -d 10.0.0.2 -p tcp --dport 443 -j DNAT --to 192.168.1.1",
                               "-D USB_FILTER -d 192.168.1.1 -p tcp --dport 443 -j ACCEPT"})));
}

// ---- cwmp --------------------------------------------------------------------------------------------

struct CwmpCase {
    // Both settings are set in every case, the empty port included, so no case relies on what the
    // fixture holds.
    const char* what;
    const char* enable;
    const char* port;
    fw::testing::lines script;
};

class Cwmp : public Openings, public ::testing::WithParamInterface<CwmpCase> {};

TEST_P(Cwmp, InsertsTheConnectionRequestPortFirst) {
    set_cfg("cwmp_enable", GetParam().enable);
    set_cfg("cwmp_cpeport", GetParam().port);
    rc_firewall({"cwmp"});
    EXPECT_THAT(script(), ElementsAreArray(GetParam().script));
}

// An empty port and 0 both fall back to 8840, while 65536 is above the range and opens nothing:
// the fallback covers numbers below 1 only. The "true" case also shows that the switch accepts a
// word.
const CwmpCase kCwmpCases[] = {
    {"port set", "1", "7547", with_program({"-I INPUT -d 10.0.0.2 -p tcp --dport 7547 -j ACCEPT"})},
    {"port empty", "1", "", with_program({"-I INPUT -d 10.0.0.2 -p tcp --dport 8840 -j ACCEPT"})},
    {"port zero", "true", "0", with_program({"-I INPUT -d 10.0.0.2 -p tcp --dport 8840 -j ACCEPT"})},
    {"port out of range", "1", "65536", {}},
    {"off", "0", "7547", {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, Cwmp, ::testing::ValuesIn(kCwmpCases), sys::testing::case_name());

TEST_F(Openings, CwmpDeletesWhatItRecorded) {
    set_cfg("cwmp_enable", "1");
    rc_firewall({"cwmp"});
    // No port was set, so the record shows the default that was really opened, and the delete
    // below has to name the same number.
    EXPECT_EQ(rt("firewall", "cwmp_", 1), "10.0.0.2:8840");
    set_cfg("cwmp_enable", "0");
    rc_firewall({"cwmp"});
    // The whole script is this one line, so the switched-off run deletes and inserts nothing.
    EXPECT_THAT(script(),
                ElementsAre("/usr/sbin/iptables -D INPUT -d 10.0.0.2 -p tcp --dport 8840 -j ACCEPT"));
    EXPECT_EQ(rt("firewall", "cwmp_", 1), "");
}

// The port is left at its default, so the number searched for is the one that the cwmp command
// would have opened. A start of the firewall must leave that rule to the separate command.
TEST_F(Openings, NoEnginePassRunsCwmp) {
    set_cfg("cwmp_enable", "1");
    rc_firewall({"start"});
    EXPECT_THAT(script(), Not(Contains(HasSubstr("--dport 8840"))));
}

}  // namespace
