/*
 * Checks how a WAN's stored settings turn into a wanParams record, and how a WAN number turns into
 * an AP-client band. A table row seeds the configuration and the runtime store, one read_wanParams
 * call fills a record, and the row's field paths are looked up in that record and compared as
 * text. Absent and empty texts are kept apart throughout, because the reader leaves unused parts
 * absent. Stores and console are reached through a device object that each test creates before it
 * touches either. Tests outside the tables cover refusal of bad ids, reuse of a record, and what
 * the trace prints.
 */
#include "svcmux/wan/wan_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/sys/testing.h"
#include "platform/store/nvram.h"
#include "platform/testing/device.h"

using platform::testing::device;

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;
// Stands for nullopt in expectations, so that a missing text and a stored empty one compare as
// different. A setting whose real value was this same word could not be told from an absent one.
constexpr const char* kAbsent = "<absent>";

// Deliberately unlike wan::str, which turns an absent text into "" and would hide the difference
// these tests look for.
std::string text_of(const wan_text& t) {
    return t ? *t : kAbsent;
}

// A field of the record by its path, as a caller would read it.
std::string field(const wanParams& w, const std::string& path) {
    // Built once, on the first call, and shared by all later calls. Numbers go through to_string,
    // so a row expects decimal text: WAN_CON_DHCPC, 0x10, is written "16". A field needs an entry
    // here before a row can name it.
    static const std::map<std::string, std::function<std::string(const wanParams&)>> kFields = {
        {"conType", [](const wanParams& p) { return std::to_string(p.conType); }},
        {"wan_mode", [](const wanParams& p) { return text_of(p.wan_mode); }},
        {"wan_enable", [](const wanParams& p) { return std::to_string(p.wan_enable); }},
        {"wanAcType", [](const wanParams& p) { return text_of(p.wanAcType); }},
        {"link_enable", [](const wanParams& p) { return text_of(p.link_enable); }},
        {"dsl.adsl_mode", [](const wanParams& p) { return text_of(p.L2.dsl.adsl_mode); }},
        {"dsl.atm_qos", [](const wanParams& p) { return text_of(p.L2.dsl.atm_qos); }},
        {"dsl.dslLinkType", [](const wanParams& p) { return text_of(p.L2.dsl.dslLinkType); }},
        {"dsl.vpi", [](const wanParams& p) { return std::to_string(p.L2.dsl.vpi); }},
        {"dsl.vci", [](const wanParams& p) { return std::to_string(p.L2.dsl.vci); }},
        {"dsl.encap", [](const wanParams& p) { return text_of(p.L2.dsl.encap); }},
        {"dsl.mac_nv", [](const wanParams& p) { return text_of(p.L2.dsl.mac_nv); }},
        {"dsl.vlan_pri", [](const wanParams& p) { return std::to_string(p.L2.dsl.vlan_pri); }},
        {"eth.mac_nv", [](const wanParams& p) { return text_of(p.L2.eth.mac_nv); }},
        {"eth.vlan_enable", [](const wanParams& p) { return std::to_string(p.L2.eth.vlan_enable); }},
        {"eth.vlan_id", [](const wanParams& p) { return std::to_string(p.L2.eth.vlan_id); }},
        {"eth.vlan_pri", [](const wanParams& p) { return std::to_string(p.L2.eth.vlan_pri); }},
        {"ip.account_name", [](const wanParams& p) { return text_of(p.L3.ip.account_name); }},
        {"ip.addrType", [](const wanParams& p) { return text_of(p.L3.ip.addrType); }},
        {"ip.ip", [](const wanParams& p) { return text_of(p.L3.ip.ip); }},
        {"ip.mask", [](const wanParams& p) { return text_of(p.L3.ip.mask); }},
        {"ip.gw", [](const wanParams& p) { return text_of(p.L3.ip.gw); }},
        {"ip.mac", [](const wanParams& p) { return text_of(p.L3.ip.mac); }},
        {"ip.mtu", [](const wanParams& p) { return text_of(p.L3.ip.mtu); }},
        {"ppp.Enable", [](const wanParams& p) { return text_of(p.L3.ppp.Enable); }},
        {"ppp.Username", [](const wanParams& p) { return text_of(p.L3.ppp.Username); }},
        {"ppp.Password", [](const wanParams& p) { return text_of(p.L3.ppp.Password); }},
        {"ppp.X_DV_FixedIPAddress", [](const wanParams& p) { return text_of(p.L3.ppp.X_DV_FixedIPAddress); }},
        {"ppp.MaxMRUSize", [](const wanParams& p) { return text_of(p.L3.ppp.MaxMRUSize); }},
        {"ppp.TransportType", [](const wanParams& p) { return text_of(p.L3.ppp.TransportType); }},
        {"ppp.PPPoEServiceName", [](const wanParams& p) { return text_of(p.L3.ppp.PPPoEServiceName); }},
        {"ppp.ConnectionTrigger", [](const wanParams& p) { return text_of(p.L3.ppp.ConnectionTrigger); }},
        {"ppp.PPPLCPEcho", [](const wanParams& p) { return text_of(p.L3.ppp.PPPLCPEcho); }},
        {"pptp.Username", [](const wanParams& p) { return text_of(p.L3.pptp.Username); }},
        {"pptp.Server_ip", [](const wanParams& p) { return text_of(p.L3.pptp.Server_ip); }},
        {"pptp.Gw_ip", [](const wanParams& p) { return text_of(p.L3.pptp.Gw_ip); }},
        {"pptp.ConnectionTrigger", [](const wanParams& p) { return text_of(p.L3.pptp.ConnectionTrigger); }},
        {"pptp.mtu", [](const wanParams& p) { return text_of(p.L3.pptp.mtu); }},
        {"dns.FixDnsEnable", [](const wanParams& p) { return text_of(p.DNS.FixDnsEnable); }},
        {"dns.FixDns1", [](const wanParams& p) { return text_of(p.DNS.FixDns1); }},
        {"dns.FixDns2", [](const wanParams& p) { return text_of(p.DNS.FixDns2); }},
    };
    // A path missing from the table throws, which gtest reports as a failure by default. A
    // misspelt path in a row therefore cannot pass unnoticed.
    auto it = kFields.find(path);
    if (it == kFields.end()) throw std::invalid_argument("no field " + path);
    return it->second(w);
}

// One row of input and expected output. Only the listed fields are compared, so a row says nothing
// about fields it leaves out.
struct ReaderCase {
    const char* what;
    // Serves as the record's idWan and as the index of the runtime entries. It is not applied to
    // the configuration keys: a row for WAN 2 has to spell the suffix itself, as in "wan_mode2",
    // while keys of WAN 1 carry none.
    int wan;
    // Passed straight to read_wanParams: 0 reads the configuration, 1 the runtime store. Both
    // stores are seeded either way, so a row can give them different values and show which one was
    // used.
    int nv;
    Keys config;   // configuration key -> value
    Keys runtime;  // runtime name of section "wan" (index = wan) -> value
    Keys expect;   // field path -> text, kAbsent for an absent text
};

class ReaderTest : public ::testing::TestWithParam<ReaderCase> {};

// Seeds both stores, reads once, then compares field by field. The stores must be filled before
// the read, since the record is a copy and does not follow later changes.
TEST_P(ReaderTest, RecordAsCallersSeeIt) {
    device dev;
    const ReaderCase& c = GetParam();
    // Pairs are written in list order, so when a key occurs twice the later value stands. Rows
    // built by with() rely on this to override a base setting.
    for (const auto& [key, value] : c.config) nvram_set(key.c_str(), value.c_str());
    for (const auto& [name, value] : c.runtime) nv_set("wan", name.c_str(), c.wan, value.c_str());
    wanParams w;
    // The id is an input of the reader and has to be set first; the default of 0 would be refused
    // with -1.
    w.idWan = c.wan;
    // Stops the test on failure, because after a refusal the record still holds its defaults and
    // the field comparisons below would only add noise.
    ASSERT_EQ(read_wanParams(w, c.nv), 0);
    // The reader replaces the old contents of the record, so the id the caller put in has to
    // survive that.
    EXPECT_EQ(w.idWan, c.wan);
    for (const auto& [path, expected] : c.expect) EXPECT_EQ(field(w, path), expected) << path;
}

// A complete PPPoE setup for WAN 1, shared by many rows. It leaves wan_dod unset, which is why the
// plain row expects a "Manual" trigger despite the idle time of 5.
const Keys kPppoe = {{"wan_mode", "pppoe"},        {"wan_wanAcType", "Ethernet"}, {"pppoe_username", "alice"},
                     {"pppoe_password", "s3cret"}, {"pppoe_idle", "5"},           {"pppoe_service", "isp"},
                     {"wan_mtu", "1500"}};

// Takes the base by value and appends to that copy, so the shared list stays unchanged. Duplicates
// are kept and resolved when the keys are stored: with(kPppoe, {{"pppoe_idle", "0"}}) holds the
// idle key twice, first "5" and then "0", and the test runs with "0".
Keys with(Keys base, const Keys& more) {
    for (const auto& kv : more) base.push_back(kv);
    return base;
}

// Mode word to type code, then the cases where the stored mode is overruled. The match is
// case-sensitive, so "PPPoE" gives 0 and no ppp part is filled. An unset mode reads as a present,
// empty text. In access-point mode or as a WDS repeater the default WAN becomes "bridge" even
// though PPPoE is stored, and its PPP fields stay absent. Both conditions count: WAN 2 keeps dhcpc
// when the default WAN is 1, and a plain router keeps pppoe.
INSTANTIATE_TEST_SUITE_P(
    Modes, ReaderTest,
    ::testing::Values(
        ReaderCase{"pptpc", 1, 0, {{"wan_mode", "pptpc"}}, {}, {{"conType", "1"}}},
        ReaderCase{"pppoe", 1, 0, {{"wan_mode", "pppoe"}}, {}, {{"conType", "2"}}},
        ReaderCase{"l2tp", 1, 0, {{"wan_mode", "l2tp"}}, {}, {{"conType", "3"}}},
        ReaderCase{"pppoa", 1, 0, {{"wan_mode", "pppoa"}}, {}, {{"conType", "4"}}},
        ReaderCase{"ipoa", 1, 0, {{"wan_mode", "ipoa"}}, {}, {{"conType", "8"}}},
        ReaderCase{"dhcpc", 1, 0, {{"wan_mode", "dhcpc"}}, {}, {{"conType", "16"}}},
        ReaderCase{
            "bridge", 1, 0, {{"wan_mode", "bridge"}}, {}, {{"conType", "32"}, {"ppp.Enable", kAbsent}}},
        ReaderCase{"ip", 1, 0, {{"wan_mode", "ip"}}, {}, {{"conType", "128"}}},
        ReaderCase{"upper_case_PPPoE",
                   1,
                   0,
                   {{"wan_mode", "PPPoE"}},
                   {},
                   {{"conType", "0"}, {"ppp.Enable", kAbsent}}},
        ReaderCase{"no_mode", 1, 0, {}, {}, {{"conType", "0"}, {"wan_mode", ""}, {"link_enable", "TRUE"}}},
        ReaderCase{
            "access_point_default_wan_is_bridge",
            1,
            0,
            with(kPppoe, {{"default_wan", "1"}, {"wifi_ap_mode", "1"}}),
            {},
            {{"wan_mode", "bridge"}, {"conType", "32"}, {"ppp.Enable", kAbsent}, {"ppp.Username", kAbsent}}},
        ReaderCase{"wds_repeater_default_wan_is_bridge",
                   1,
                   0,
                   with(kPppoe, {{"default_wan", "1"}, {"wifi_wds", "1"}, {"wifi_wds_apmode", "repeater"}}),
                   {},
                   {{"wan_mode", "bridge"}, {"conType", "32"}}},
        ReaderCase{"access_point_other_wan_keeps_its_mode",
                   2,
                   0,
                   {{"default_wan", "1"}, {"wifi_ap_mode", "1"}, {"wan_mode2", "dhcpc"}},
                   {},
                   {{"wan_mode", "dhcpc"}, {"conType", "16"}}},
        ReaderCase{"router_default_wan_keeps_its_mode",
                   1,
                   0,
                   with(kPppoe, {{"default_wan", "1"}}),
                   {},
                   {{"wan_mode", "pppoe"}, {"ppp.Username", "alice"}}}),
    sys::testing::case_name());

// Values the reader derives rather than copies. PPPoA limits the MRU to 1492, so an MTU of 1500
// becomes 1492 while 1400 stays, and PPPoE keeps 1500. The trigger needs two keys: wan_dod 1 with
// idle 5 is "OnDemand", wan_dod 1 with idle 0 is "AlwaysOn", and wan_dod 0 or unset is "Manual"
// whatever the idle time. A fixed address is filled only when the type is fixed ("F" or "Fixed")
// and the address is not empty; otherwise it is absent, not "".
INSTANTIATE_TEST_SUITE_P(
    Ppp, ReaderTest,
    ::testing::Values(
        ReaderCase{"pppoe_fields",
                   1,
                   0,
                   kPppoe,
                   {},
                   {{"ppp.Enable", "TRUE"},
                    {"ppp.Username", "alice"},
                    {"ppp.Password", "s3cret"},
                    {"ppp.MaxMRUSize", "1500"},
                    {"ppp.TransportType", "pppoe"},
                    {"ppp.PPPoEServiceName", "isp"},
                    {"ppp.PPPLCPEcho", "10"},
                    {"ppp.X_DV_FixedIPAddress", kAbsent},
                    {"ip.mtu", kAbsent}}},
        ReaderCase{
            "pppoa_caps_mru",
            1,
            0,
            {{"wan_mode", "pppoa"}, {"pppoa_username", "bob"}, {"wan_mtu", "1500"}, {"pppoe_service", "isp"}},
            {},
            {{"ppp.MaxMRUSize", "1492"}, {"ppp.Username", "bob"}, {"ppp.PPPoEServiceName", kAbsent}}},
        ReaderCase{"pppoa_keeps_smaller_mru",
                   1,
                   0,
                   {{"wan_mode", "pppoa"}, {"wan_mtu", "1400"}},
                   {},
                   {{"ppp.MaxMRUSize", "1400"}}},
        ReaderCase{"dod_idle_zero_always_on",
                   1,
                   0,
                   with(kPppoe, {{"wan_dod", "1"}, {"pppoe_idle", "0"}}),
                   {},
                   {{"ppp.ConnectionTrigger", "AlwaysOn"}}},
        ReaderCase{"dod_idle_five_on_demand",
                   1,
                   0,
                   with(kPppoe, {{"wan_dod", "1"}}),
                   {},
                   {{"ppp.ConnectionTrigger", "OnDemand"}}},
        ReaderCase{"dod_off_manual",
                   1,
                   0,
                   with(kPppoe, {{"wan_dod", "0"}}),
                   {},
                   {{"ppp.ConnectionTrigger", "Manual"}}},
        ReaderCase{"dod_empty_manual", 1, 0, kPppoe, {}, {{"ppp.ConnectionTrigger", "Manual"}}},
        ReaderCase{"fixed_type_without_address",
                   1,
                   0,
                   with(kPppoe, {{"wan_iptype", "F"}, {"pppoe_ipaddr", ""}}),
                   {},
                   {{"ppp.X_DV_FixedIPAddress", kAbsent}}},
        ReaderCase{"fixed_type_with_address",
                   1,
                   0,
                   with(kPppoe, {{"wan_iptype", "Fixed"}, {"pppoe_ipaddr", "100.64.1.2"}}),
                   {},
                   {{"ppp.X_DV_FixedIPAddress", "100.64.1.2"}}},
        ReaderCase{"dynamic_type_ignores_address",
                   1,
                   0,
                   with(kPppoe, {{"wan_iptype", "D"}, {"pppoe_ipaddr", "100.64.1.2"}}),
                   {},
                   {{"ppp.X_DV_FixedIPAddress", kAbsent}}}),
    sys::testing::case_name());

// PPTP and L2TP land in the same pptp part but come from keys with different prefixes. Both rows
// store a user under each prefix, "carol" for pptpc and "dave" for l2tp, so reading the wrong set
// would show up at once. The trigger follows wan_dod here as well: set with idle 5 it is
// "OnDemand", unset it is "Manual".
INSTANTIATE_TEST_SUITE_P(Tunnels, ReaderTest,
                         ::testing::Values(ReaderCase{"pptp_from_pptpc_keys",
                                                      1,
                                                      0,
                                                      {{"wan_mode", "pptpc"},
                                                       {"pptpc_user", "carol"},
                                                       {"pptpc_server", "vpn.isp.example"},
                                                       {"pptpc_gateway", "10.1.0.1"},
                                                       {"pptpc_idletime", "5"},
                                                       {"wan_dod", "1"},
                                                       {"wan_mtu", "1400"},
                                                       {"l2tp_user", "dave"}},
                                                      {},
                                                      {{"pptp.Username", "carol"},
                                                       {"pptp.Server_ip", "vpn.isp.example"},
                                                       {"pptp.Gw_ip", "10.1.0.1"},
                                                       {"pptp.ConnectionTrigger", "OnDemand"},
                                                       {"pptp.mtu", "1400"}}},
                                           ReaderCase{"l2tp_from_l2tp_keys",
                                                      1,
                                                      0,
                                                      {{"wan_mode", "l2tp"},
                                                       {"pptpc_user", "carol"},
                                                       {"l2tp_user", "dave"},
                                                       {"l2tp_server", "10.2.0.9"}},
                                                      {},
                                                      {{"pptp.Username", "dave"},
                                                       {"pptp.Server_ip", "10.2.0.9"},
                                                       {"pptp.ConnectionTrigger", "Manual"}}}),
                         sys::testing::case_name());

// Which keys feed the IP part and which layer-2 variant gets filled. Static IP and IPoA rows store
// both address sets to show that each reads its own. A VLAN priority keeps its low three bits: 9
// is binary 1001, which leaves 001, or 1. Encapsulation "1" becomes "VC" and "0" becomes "LLC",
// while the link type follows the mode. An APCLI WAN fills neither variant. WAN 2 adds its number
// to the key, so "wan_dns12" is the first DNS server of WAN 2; the DSL mode is the exception and
// stays unsuffixed.
INSTANTIATE_TEST_SUITE_P(
    IpAndLayer2, ReaderTest,
    ::testing::Values(
        ReaderCase{"static_ip",
                   1,
                   0,
                   {{"wan_mode", "ip"},
                    {"fix_ipaddr", "203.0.113.5"},
                    {"fix_netmask", "255.255.255.0"},
                    {"fix_gateway", "203.0.113.1"},
                    {"wan_macaddr", "00:11:22:33:44:55"},
                    {"wan_account", "host"},
                    {"ipoa_ipaddr", "198.51.100.7"}},
                   {},
                   {{"ip.ip", "203.0.113.5"},
                    {"ip.mask", "255.255.255.0"},
                    {"ip.gw", "203.0.113.1"},
                    {"ip.mac", "00:11:22:33:44:55"},
                    {"ip.account_name", "host"},
                    {"ip.addrType", "ip"}}},
        ReaderCase{"ipoa_reads_its_own_keys_and_no_mac",
                   1,
                   0,
                   {{"wan_mode", "ipoa"},
                    {"ipoa_ipaddr", "198.51.100.7"},
                    {"fix_ipaddr", "203.0.113.5"},
                    {"wan_macaddr", "00:11:22:33:44:55"}},
                   {},
                   {{"ip.ip", "198.51.100.7"}, {"ip.mac", kAbsent}}},
        ReaderCase{"ethernet_vlan_priority_kept_to_three_bits",
                   1,
                   0,
                   {{"wan_mode", "dhcpc"},
                    {"wan_wanAcType", "Ethernet"},
                    {"wan_vlan_enable", "1"},
                    {"wan_vlan_id", "835"},
                    {"wan_vlan_pri", "9"},
                    {"wan_def_mac", "00:aa:bb:cc:dd:ee"}},
                   {},
                   {{"eth.vlan_enable", "1"},
                    {"eth.vlan_id", "835"},
                    {"eth.vlan_pri", "1"},
                    {"eth.mac_nv", "00:aa:bb:cc:dd:ee"},
                    {"dsl.vpi", "0"},
                    {"dsl.adsl_mode", kAbsent}}},
        ReaderCase{"dsl_fields",
                   1,
                   0,
                   {{"wan_mode", "pppoe"},
                    {"wan_wanAcType", "DSL"},
                    {"wan_vpi", "8"},
                    {"wan_vci", "35"},
                    {"wan_encap", "1"},
                    {"atm_qos", "UBR"},
                    {"wan_vlan_pri", "9"}},
                   {},
                   {{"dsl.vpi", "8"},
                    {"dsl.vci", "35"},
                    {"dsl.encap", "VC"},
                    {"dsl.atm_qos", "UBR"},
                    {"dsl.dslLinkType", "PPPoE"},
                    {"dsl.vlan_pri", "1"},
                    {"dsl.adsl_mode", ""},
                    {"eth.mac_nv", kAbsent}}},
        ReaderCase{"dsl_llc_and_eoa",
                   1,
                   0,
                   {{"wan_mode", "dhcpc"}, {"wan_wanAcType", "DSL"}, {"wan_encap", "0"}},
                   {},
                   {{"dsl.encap", "LLC"}, {"dsl.dslLinkType", "EoA"}}},
        ReaderCase{"apcli_has_no_layer2_part",
                   2,
                   0,
                   {{"wan_mode2", "dhcpc"}, {"wan_wanAcType2", "APCLI"}, {"wan_vlan_id2", "7"}},
                   {},
                   {{"eth.vlan_id", "0"}, {"eth.mac_nv", kAbsent}, {"dsl.vci", "0"}}},
        ReaderCase{"wan2_reads_suffixed_keys_but_one_dsl_mode",
                   2,
                   0,
                   {{"wan_mode", "pppoe"},
                    {"wan_mode2", "dhcpc"},
                    {"wan_enable2", "1"},
                    {"wan_wanAcType2", "DSL"},
                    {"wan_vpi", "1"},
                    {"wan_vpi2", "8"},
                    {"wan_dslmode", "ADSL2+"},
                    {"wan_dslmode2", "ignored"},
                    {"wan_mtu2", "1480"},
                    {"wan_fix_dns2", "1"},
                    {"wan_dns12", "9.9.9.9"}},
                   {},
                   {{"wan_mode", "dhcpc"},
                    {"wan_enable", "1"},
                    {"dsl.vpi", "8"},
                    {"dsl.adsl_mode", "ADSL2+"},
                    {"ip.mtu", "1480"},
                    {"dns.FixDnsEnable", "1"},
                    {"dns.FixDns1", "9.9.9.9"}}},
        ReaderCase{"fixed_dns",
                   1,
                   0,
                   {{"wan_fix_dns", "1"}, {"wan_dns1", "1.1.1.1"}, {"wan_dns2", "8.8.8.8"}},
                   {},
                   {{"dns.FixDnsEnable", "1"}, {"dns.FixDns1", "1.1.1.1"}, {"dns.FixDns2", "8.8.8.8"}}}),
    sys::testing::case_name());

// With nv 1 the sources are mixed, and these rows pin down which field comes from where. Mode,
// access type, enable flag and VLAN settings come from the runtime store, while the MTU, the
// default MAC and the whole PPTP part still come from the configuration. The PPP part stays absent
// although the type code is 2. A VPI of 8 in the configuration reads as 0, because the runtime
// store has no such number. When nothing was started the mode is empty, even with dhcpc
// configured.
INSTANTIATE_TEST_SUITE_P(
    Runtime, ReaderTest,
    ::testing::Values(
        ReaderCase{
            "mode_and_access_type_from_runtime",
            1,
            1,
            {{"wan_mode", "pppoe"}, {"wan_wanAcType", "DSL"}, {"wan_enable", "0"}, {"wan_mtu", "1400"}},
            {{"wan_mode_", "dhcpc"},
             {"wan_actype_", "Ethernet"},
             {"wan_enable_", "1"},
             {"wan_vlan_enable_", "1"}},
            {{"wan_mode", "dhcpc"},
             {"wanAcType", "Ethernet"},
             {"wan_enable", "1"},
             {"conType", "16"},
             {"eth.vlan_enable", "1"},
             {"ip.mtu", "1400"},
             {"ip.ip", kAbsent},
             {"ip.account_name", kAbsent}}},
        ReaderCase{"nothing_started",
                   1,
                   1,
                   {{"wan_mode", "dhcpc"}},
                   {},
                   {{"wan_mode", ""}, {"wanAcType", ""}, {"conType", "0"}, {"wan_enable", "0"}}},
        ReaderCase{"runtime_ppp_part_stays_empty",
                   1,
                   1,
                   kPppoe,
                   {{"wan_mode_", "pppoe"}},
                   {{"conType", "2"},
                    {"ppp.Enable", kAbsent},
                    {"ppp.Username", kAbsent},
                    {"ppp.Password", kAbsent}}},
        ReaderCase{"runtime_pptp_part_from_configuration",
                   1,
                   1,
                   {{"wan_mode", "pptpc"}, {"pptpc_user", "carol"}, {"pptpc_server", "10.3.0.1"}},
                   {{"wan_mode_", "pptpc"}},
                   {{"pptp.Username", "carol"}, {"pptp.Server_ip", "10.3.0.1"}}},
        ReaderCase{"runtime_dsl_reads_runtime_numbers",
                   1,
                   1,
                   {{"wan_vpi", "8"}, {"wan_def_mac", "00:aa:bb:cc:dd:ee"}, {"atm_qos", "UBR"}},
                   {{"wan_mode_", "pppoe"}, {"wan_actype_", "DSL"}},
                   {{"dsl.vpi", "0"},
                    {"dsl.mac_nv", "00:aa:bb:cc:dd:ee"},
                    {"dsl.atm_qos", kAbsent},
                    {"dsl.encap", kAbsent}}}),
    sys::testing::case_name());

TEST(Reader, WanZeroOrNegativeIsRefusedAndTheRecordKept) {
    device dev;
    // A usable mode is stored so that a reader which went ahead in spite of the id would overwrite
    // the "kept" mark below and be noticed.
    nvram_set("wan_mode", "dhcpc");
    for (int id : {0, -1}) {
        wanParams w;
        w.idWan = id;
        // Marks the record before the call. A refusal has to come before any clearing or filling,
        // or this text would be lost.
        w.wan_mode = "kept";
        EXPECT_EQ(read_wanParams(w, 0), -1);
        EXPECT_EQ(w.idWan, id);
        EXPECT_EQ(text_of(w.wan_mode), "kept");
    }
}

// Reads a PPPoE setup and then a DHCP one into the same record. Without a reset at the start of
// the second read, the first read's PPP fields would linger beside the new IP part.
TEST(Reader, SecondReadReplacesTheWholeRecord) {
    device dev;
    for (const auto& [k, v] : kPppoe) nvram_set(k.c_str(), v.c_str());
    wanParams w;
    w.idWan = 1;
    ASSERT_EQ(read_wanParams(w, 0), 0);
    ASSERT_EQ(text_of(w.L3.ppp.Username), "alice");
    nvram_set("wan_mode", "dhcpc");
    ASSERT_EQ(read_wanParams(w, 0), 0);
    // The user name is still in the configuration at this point, so its absence shows that the old
    // part was cleared and not refilled for the new type.
    EXPECT_EQ(text_of(w.L3.ppp.Username), kAbsent);
    // Comes from the wan_mtu key of the PPPoE setup, which is still stored. The same key that fed
    // the PPP part's MRU now fills the IP part.
    EXPECT_EQ(text_of(w.L3.ip.mtu), "1500");
}

// With the verbose marker every field is traced, yet no password ever reaches the console.
TEST(Reader, TraceShowsFieldsButNeverAPassword) {
    device dev;
    // The marker counts by its presence alone; its content is empty here. It has to exist before
    // the reads whose trace is examined.
    dev.put("/tmp/rc_debug", "");
    nvram_set("pppoe_password", "ppp-Secret-1");
    nvram_set("pptpc_password", "pptp-Secret-2");
    nvram_set("l2tp_password", "l2tp-Secret-3");
    nvram_set("pppoe_username", "alice");
    // Each of these modes takes its password from a key of its own, so each has to be traced once.
    // The output of the three reads collects on the console and is taken together after the loop.
    for (const char* mode : {"pppoe", "pptpc", "l2tp"}) {
        nvram_set("wan_mode", mode);
        wanParams w;
        w.idWan = 1;
        ASSERT_EQ(read_wanParams(w, 0), 0);
        // Proves that a password was really read. Otherwise the checks below would also pass for a
        // reader that never loaded one. L2TP fills the pptp part, so two fields cover the three
        // modes.
        ASSERT_TRUE(w.L3.ppp.Password || w.L3.pptp.Password);
    }
    std::string out = dev.console.take();
    EXPECT_THAT(out, ::testing::HasSubstr("Username=alice\n"));
    // The field's label still has to appear in the trace; only its value is held back.
    EXPECT_THAT(out, ::testing::HasSubstr("Password="));
    EXPECT_THAT(out, ::testing::HasSubstr("end of read_wanParams on wan1\n"));
    // The bare word "Secret" is common to all three values, so it also catches a password printed
    // only in part, such as one cut off at either end.
    for (const char* secret : {"ppp-Secret-1", "pptp-Secret-2", "l2tp-Secret-3", "Secret"})
        EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr(secret)));
}

// Without the marker the closing line is still printed, but no field values are. A user name is
// stored so that there is something the trace would have shown.
TEST(Reader, QuietWithoutTheMarker) {
    device dev;
    nvram_set("wan_mode", "pppoe");
    nvram_set("pppoe_username", "alice");
    wanParams w;
    w.idWan = 1;
    ASSERT_EQ(read_wanParams(w, 0), 0);
    std::string out = dev.console.take();
    // Only the end of the output is fixed, which leaves room for other lines before it. The next
    // check rules out the user name anywhere in the output.
    EXPECT_THAT(out, ::testing::EndsWith("end of read_wanParams on wan1\n"));
    EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("alice")));
}

// One WAN number with the band expected for it. The last member says whether the call must also
// print its warning about an unknown number.
struct BandCase {
    int wan;
    int band;
    bool unknown;
};

class ApcliBandTest : public ::testing::TestWithParam<BandCase> {};

TEST_P(ApcliBandTest, BandOfAnApClientWan) {
    // Created before the call so that the line printed by wanid2apcliband can be read back from
    // its console.
    device dev;
    const BandCase& c = GetParam();
    EXPECT_EQ(wanid2apcliband(c.wan), c.band);
    std::string out = dev.console.take();
    std::string line = "wanid:" + std::to_string(c.wan) + ", band:" + std::to_string(c.band) + "\n";
    // The result line is printed for unknown numbers too, and comes last. For WAN 4 the output
    // holds the warning first and then "wanid:4, band:0".
    EXPECT_THAT(out, ::testing::EndsWith(line));
    // Compares presence with expectation in both directions: the warning must appear for unknown
    // numbers and must not appear for known ones.
    EXPECT_EQ(out.find("!!!!!!!!!!unknown wanid, " + std::to_string(c.wan) + "\n") != std::string::npos,
              c.unknown);
}

// The three known numbers, then unknown ones on either side of 2 and 3. WAN 1 is a valid WAN for
// the reader but has no AP-client band, so it gives 0 with a warning, just like 0 and 4.
INSTANTIATE_TEST_SUITE_P(Wans, ApcliBandTest,
                         ::testing::Values(BandCase{2, 1, false}, BandCase{3, 2, false},
                                           BandCase{100, 3, false}, BandCase{1, 0, true},
                                           BandCase{0, 0, true}, BandCase{4, 0, true}));

}  // namespace
