/*
 * Checks which port-map and trigger entries get added, edited or deleted when a group's addresses
 * differ from the remembered snapshot, and that the snapshot then holds the new ones. Some tests
 * call cnapt_conf_apply directly and compare the logged library calls, order included; the others
 * send events through rc_firewall and read the resulting table from /var/cnapt/table. Settings and
 * runtime values go into the device fixture first, because the apply receives only a group number
 * and must look up the rest.
 */
#include "svcmux/firewall/fw_napt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/napt/napt_testing.h"
#include "svcmux/firewall/fw_testing.h"

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using platform::testing::flag_case;

// A forward of WAN port 8080 to port 80 of 192.168.1.10, stored with single ports; a trigger of any host.
const char* const kForwardRecords =
    "1\x02web\x02TCP\x02"
    "8080\x02"
    "80\x02"
    "192.168.1.10\x01"
    "0\x02off\x02UDP\x02"
    "53\x02"
    "53\x02"
    "192.168.1.11";
// Literals are split after \x02 wherever the next character is a hex digit, the "a" of "any"
// included; joined, it would become part of the escape. The single port 6000 is expected as
// 6000-6000, the stored range as 7000-7010.
const char* const kTriggers =
    "1\x02game\x02"
    "any\x02tcp\x02"
    "6000\x02udp\x02"
    "7000-7010";

// What group 1's last apply is supposed to have left behind; three empty strings stand for a group
// never applied.
struct Snapshot {
    const char* lan_ip;
    const char* lan_mask;
    const char* wan_ip;
};

// The calls must match exactly and in order, so an empty list demands that the library is not
// called at all.
struct ApplyCase {
    const char* what;
    Snapshot before;
    const char* lan_ip;  // group 1's address now
    std::vector<std::string> calls;
};

class NaptApply : public ::testing::TestWithParam<ApplyCase>, public fw::testing::firewall_device {};

TEST_P(NaptApply, CallsTheLibraryForWhatChanged) {
    const ApplyCase& c = GetParam();
    set_cfg("fw_remote", "1");
    set_cfg("port_forward_rules", kForwardRecords);
    set_cfg("port_trigger_rules", kTriggers);
    set_cfg("port_trigger_timeout", "30");
    set_cfg("lan_ipaddr", c.lan_ip);
    set_rt("firewall", "cnapt_lanip_", 1, c.before.lan_ip);
    set_rt("firewall", "cnapt_lanmask_", 1, c.before.lan_mask);
    set_rt("firewall", "cnapt_wanip_", 1, c.before.wan_ip);
    napt::testing::call_log log;
    cnapt_conf_apply(1);
    EXPECT_THAT(log.take(), ElementsAreArray(c.calls));
    // Checked even when no call is expected: the next apply takes the old entry texts from these
    // values, so a stale one would make it edit or delete entries the table does not hold.
    EXPECT_EQ(rt("firewall", "cnapt_lanip_", 1), c.lan_ip);
    EXPECT_EQ(rt("firewall", "cnapt_wanip_", 1), "10.0.0.2");
    EXPECT_EQ(rt("firewall", "cnapt_lanmask_", 1), "255.255.255.0");
}

const ApplyCase kApplyCases[] = {
    {"first apply",
     {"", "", ""},
     "192.168.1.1",
     {"cpm_add ls:1:tcp:192.168.1.1:8443-8443:10.0.0.2:8443-8443",
      "cpm_add pf:1:TCP:192.168.1.10:80-80:any:8080-8080", "cpt_add 1:tcp:any:6000-6000:udp:7000-7010:30"}},
    {"nothing changed", {"192.168.1.1", "255.255.255.0", "10.0.0.2"}, "192.168.1.1", {}},
    {"new WAN address: edits only",
     {"192.168.1.1", "255.255.255.0", "10.0.0.9"},
     "192.168.1.1",
     {"cpm_edit ls:1:tcp:192.168.1.1:8443-8443:10.0.0.2:8443-8443 "
      "ls:1:tcp:192.168.1.1:8443-8443:10.0.0.9:8443-8443",
      "cpm_edit pf:1:TCP:192.168.1.10:80-80:any:8080-8080 pf:1:TCP:192.168.1.10:80-80:any:8080-8080"}},
    {"new LAN subnet",
     {"192.168.0.1", "255.255.255.0", "10.0.0.2"},
     "192.168.1.1",
     {"cnapt_flush_bypriv 192.168.0.1 255.255.255.0",
      "cpm_edit ls:1:tcp:192.168.1.1:8443-8443:10.0.0.2:8443-8443 "
      "ls:1:tcp:192.168.0.1:8443-8443:10.0.0.2:8443-8443",
      "cpm_del pf:1:TCP:any:80-80:any:8080-8080", "cpm_add pf:1:TCP:192.168.1.10:80-80:any:8080-8080",
      "cpt_del 1:tcp:any:6000-6000:udp:7000-7010:30", "cpt_add 1:tcp:any:6000-6000:udp:7000-7010:30"}},
    {"snapshot without WAN address: local services added again",
     {"192.168.1.1", "255.255.255.0", ""},
     "192.168.1.1",
     {"cpm_add ls:1:tcp:192.168.1.1:8443-8443:10.0.0.2:8443-8443",
      "cpm_edit pf:1:TCP:192.168.1.10:80-80:any:8080-8080 pf:1:TCP:192.168.1.10:80-80:any:8080-8080"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, NaptApply, ::testing::ValuesIn(kApplyCases), sys::testing::case_name());

class Napt : public ::testing::Test, public fw::testing::firewall_device {};

class RemoteEntryFlag : public Napt, public ::testing::WithParamInterface<flag_case> {};

// Remote management gets its entry when `fw_remote` reads as a number other than 0.
TEST_P(RemoteEntryFlag, AddsTheEntryForANumberOtherThanZero) {
    set_cfg("fw_remote", GetParam().value);
    napt::testing::call_log log;
    cnapt_conf_apply(1);
    const std::vector<std::string> entry = {"cpm_add ls:1:tcp:192.168.1.1:8443-8443:10.0.0.2:8443-8443"};
    EXPECT_THAT(log.take(), ElementsAreArray(GetParam().on ? entry : std::vector<std::string>{}));
}

// "two" would fail a test for exactly 1, " 1" a test of the first character, and "t" would pass
// the first-character test that other switches such as fw_nat use.
const flag_case kRemoteEntryFlags[] = {
    {"one", "1", true},  {"zero", "0", false},      {"empty", "", false},   {"two", "2", true},
    {"ten", "10", true}, {"blank one", " 1", true}, {"word t", "t", false}, {"word f", "f", false},
};
INSTANTIATE_TEST_SUITE_P(Values, RemoteEntryFlag, ::testing::ValuesIn(kRemoteEntryFlags),
                         sys::testing::case_name());

// FTP maps outer port 2121 to the router's port 21, and the empty HTTP port falls back to 443. The
// cwmp and OpenVPN entries have the WAN address on both sides, the other two the LAN address
// inside.
TEST_F(Napt, LocalServicesWithTheirPortsAndDefaults) {
    set_cfg("cwmp_enable", "1");
    set_cfg("ftp_server_wan_enable", "1");
    set_cfg("ftp_server_wan_port", "2121");
    set_cfg("http_server_wan_enable", "1");
    set_cfg("http_server_wan_port", "");
    set_cfg("openvpn_enable", "1");
    set_cfg("openvpn_tun_protocol", "udp");
    // Must be refused whole, not cut to "tcp": the log holds no TCP entry for OpenVPN, and the
    // console names the rejected value.
    set_cfg("openvpn_tap_protocol", "tcp;reboot");
    napt::testing::call_log log;
    cnapt_conf_apply(1);
    EXPECT_THAT(log.take(), ElementsAreArray({"cpm_add ls:1:tcp:10.0.0.2:8840-8840:10.0.0.2:8840-8840",
                                              "cpm_add ls:1:tcp:192.168.1.1:21-21:10.0.0.2:2121-2121",
                                              "cpm_add ls:1:tcp:192.168.1.1:443-443:10.0.0.2:443-443",
                                              "cpm_add ls:1:udp:10.0.0.2:12973-12973:10.0.0.2:12973-12973"}));
    EXPECT_THAT(console.take(), HasSubstr("OpenVPN protocol \"tcp;reboot\" refused"));
}

TEST_F(Napt, GroupWithoutWanGetsThePlaceholderAndNoLocalServices) {
    // Switched on so that the missing local-service entry can only come from the missing WAN.
    set_cfg("fw_remote", "1");
    set_cfg("lan_ipaddr3", "192.168.3.1");
    set_cfg("lan_netmask3", "255.255.255.0");
    set_cfg("port_forward_rules",
            "1\x02x\x02UDP\x02"
            "9000-9001\x02"
            "9000-9001\x02"
            "192.168.3.20");
    napt::testing::call_log log;
    cnapt_conf_apply(3);
    EXPECT_THAT(log.take(), ElementsAreArray({"cpm_add pf:1:UDP:192.168.3.20:9000-9001:any:9000-9001"}));
    // The placeholder ends in the group number. Being non-empty, it also keeps the next apply from
    // taking the group for one never applied.
    EXPECT_EQ(rt("firewall", "cnapt_wanip_", 3), "0.0.0.3");
}

TEST_F(Napt, FlushThenUpAddsEverythingAgain) {
    set_cfg("fw_remote", "1");
    set_cfg("port_forward_rules", kForwardRecords);
    rc_firewall({"wan", "1", "up"});
    const std::string table = file("/var/cnapt/table");
    EXPECT_EQ(table,
              "cpm ls:1:tcp:192.168.1.1:8443-8443:10.0.0.2:8443-8443\n"
              "cpm pf:1:TCP:192.168.1.10:80-80:any:8080-8080\n");
    rc_firewall({"cnapt", "flush"});
    EXPECT_EQ(file("/var/cnapt/table"), "");
    // All four have to be empty, or the following up would compare against old values and not add
    // every entry to the emptied table.
    for (const char* key : {"cnapt_lanip_", "cnapt_lanmask_", "cnapt_wanip_", "cnapt_intranet_wanip_"})
        EXPECT_EQ(rt("firewall", key, 1), "") << key;
    rc_firewall({"wan", "1", "up"});
    EXPECT_EQ(file("/var/cnapt/table"), table);
    take_commands();
}

TEST_F(Napt, DownEditsToThePlaceholderAndUpEditsBack) {
    set_cfg("fw_remote", "1");
    rc_firewall({"wan", "1", "up"});
    // The address goes away before the event is sent, since the apply reads the device's state at
    // that moment.
    interfaces.remove("eth3");
    set_rt("wan", "uptime_", 1, "0");
    rc_firewall({"wan", "1", "down"});
    // One line exactly: the entry was rewritten to group 1's placeholder, neither removed nor
    // joined by a second one.
    EXPECT_EQ(file("/var/cnapt/table"), "cpm ls:1:tcp:192.168.1.1:8443-8443:0.0.0.1:8443-8443\n");
    interfaces.set_ipv4("eth3", "10.0.0.2", "255.255.255.0");
    set_rt("wan", "uptime_", 1, "100");
    rc_firewall({"wan", "1", "up"});
    EXPECT_EQ(file("/var/cnapt/table"), "cpm ls:1:tcp:192.168.1.1:8443-8443:10.0.0.2:8443-8443\n");
    take_commands();
}

TEST_F(Napt, OtherWordsOfTheActionDoNothing) {
    set_cfg("fw_remote", "1");
    rc_firewall({"wan", "1", "up"});
    // A beginning of "flush" must not count as the word, and the next call, with no word at all,
    // must not read past the arguments.
    rc_firewall({"cnapt", "flus"});
    rc_firewall({"cnapt"});
    EXPECT_THAT(file("/var/cnapt/table"), HasSubstr("8443"));
    EXPECT_THAT(script(), IsEmpty());
    take_commands();
}

// A trigger port stored as a range is written as that range, never as the stored field twice.
TEST_F(Napt, TriggerPortRangeIsWrittenOnce) {
    set_cfg("port_trigger_rules",
            "1\x02r\x02"
            "192.168.1.10\x02tcp\x02"
            "6000-6010\x02udp\x02"
            "7000");
    // An empty timeout ends up as 0 in the entry text.
    set_cfg("port_trigger_timeout", "");
    napt::testing::call_log log;
    cnapt_conf_apply(1);
    EXPECT_THAT(log.take(), ElementsAreArray({"cpt_add 1:tcp:192.168.1.10:6000-6010:udp:7000-7000:0"}));
}

}  // namespace
