/*
 * Tests the building of the NAPT entries at two levels. The two rule builders get one record each,
 * and either the text they return or the refusal and its console message is compared. The steps
 * that load the table then run against a test device filled with settings, while a call log lists
 * the library calls, so that their order is checked too. Each test gets its own device from its
 * fixture, and the device has to hold its settings before the step under test runs.
 */
#include "tools/natrulesload/natrulesload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/factory/factory_testing.h"
#include "platform/napt/napt_testing.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/testing/device.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// A config_list record of the fields.
std::string record(std::initializer_list<std::string_view> fields) {
    std::string out;
    for (std::string_view f : fields) {
        // The separator is left out while the result is still empty, so the first field of a
        // record must not be empty. A later empty field keeps its place: the empty protocol in
        // "empty_protocol" leaves two separators side by side and the record still has six fields.
        if (!out.empty()) out += store::kFieldSeparator;
        out += f;
    }
    return out;
}

struct RuleCase {
    const char* what;
    std::string record;
    const char* text;  // nullptr: no entry
};

class ForwardRule : public ::testing::TestWithParam<RuleCase> {
  protected:
    // The builders report a refused record on the console, and the device is what catches that
    // text for the test.
    platform::testing::device dev;
};

TEST_P(ForwardRule, TextOfTheRecord) {
    const RuleCase& c = GetParam();
    const auto text = natrules::forward_rule(c.record);
    // A refusal has two halves, and both are checked: no text is returned, and the console names
    // the kind of record.
    if (c.text == nullptr) {
        EXPECT_FALSE(text.has_value());
        EXPECT_THAT(dev.console.take(), HasSubstr("natrulesload: forward record"));
    } else {
        // A wrongly refused record shows up as "none" in the failure message instead of an access
        // to an empty optional.
        EXPECT_EQ(text.value_or("none"), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, ForwardRule,
    ::testing::Values(
        RuleCase{"fields_copied_unchanged", record({"1", "web", "TCP", "8080", "80", "192.168.1.10"}),
                 "pf:1:TCP:192.168.1.10:80:any:8080"},
        RuleCase{"ports_with_leading_zeros_as_written",
                 record({"1", "web", "TCP", "08080", "0080-0081", "192.168.1.10"}),
                 "pf:1:TCP:192.168.1.10:0080-0081:any:08080"},
        RuleCase{"disabled_passed_with_flag_0",
                 record({"0", "web", "UDP", "1000-2000", "3000-4000", "192.168.1.7"}),
                 "pf:0:UDP:192.168.1.7:3000-4000:any:1000-2000"},
        RuleCase{"both_protocols", record({"1", "game", "TCP/UDP", "27015", "27015", "10.0.0.5"}),
                 "pf:1:TCP/UDP:10.0.0.5:27015:any:27015"},
        RuleCase{"too_few_fields", record({"1", "web", "TCP", "8080", "80"}), nullptr},
        RuleCase{"host_not_an_address", record({"1", "web", "TCP", "8080", "80", "192.168.1.10;reboot"}),
                 nullptr},
        // A host longer than its slot is cut at 15 characters, never read past it.
        RuleCase{"host_cut_at_its_slot", record({"1", "web", "TCP", "8080", "80", "192.168.100.1000"}),
                 "pf:1:TCP:192.168.100.100:80:any:8080"},
        RuleCase{"port_not_a_port", record({"1", "web", "TCP", "80:any", "80", "192.168.1.10"}), nullptr},
        RuleCase{"empty_protocol", record({"1", "web", "", "8080", "80", "192.168.1.10"}), nullptr}),
    sys::testing::case_name());

class TriggerRule : public ::testing::TestWithParam<RuleCase> {
  protected:
    platform::testing::device dev;
};

TEST_P(TriggerRule, TextOfTheRecord) {
    const RuleCase& c = GetParam();
    // The timeout is no part of the record; the 30 given here is the last field of each expected
    // text.
    const auto text = natrules::trigger_rule(c.record, 30);
    if (c.text == nullptr) {
        EXPECT_FALSE(text.has_value());
        EXPECT_THAT(dev.console.take(), HasSubstr("natrulesload: trigger record"));
    } else {
        EXPECT_EQ(text.value_or("none"), c.text);
    }
}

// The trigger port must be a single port and is written as a range of one, 6000 as 6000-6000, so
// "6000-6001" is refused. The open ports may be a single port or a range and are not widened: 7000
// stays 7000. The protocols keep their case.
INSTANTIATE_TEST_SUITE_P(
    Records, TriggerRule,
    ::testing::Values(RuleCase{"port_as_a_range_of_one",
                               record({"1", "chat", "any", "TCP", "6000", "UDP", "7000-7010"}),
                               "1:TCP:any:6000-6000:UDP:7000-7010:30"},
                      RuleCase{"ports_with_leading_zeros_as_written",
                               record({"1", "chat", "any", "TCP", "06000", "UDP", "07000-07010"}),
                               "1:TCP:any:06000-06000:UDP:07000-07010:30"},
                      RuleCase{"open_ports_end_at_a_blank",
                               record({"1", "chat", "192.168.1.20", "udp", "6000", "tcp", "7000 junk"}),
                               "1:udp:192.168.1.20:6000-6000:tcp:7000:30"},
                      RuleCase{"too_few_fields", record({"1", "chat", "any", "TCP", "6000", "UDP"}), nullptr},
                      RuleCase{"host_neither_any_nor_address",
                               record({"1", "chat", "anyone", "TCP", "6000", "UDP", "7000"}), nullptr},
                      RuleCase{"trigger_port_a_range",
                               record({"1", "chat", "any", "TCP", "6000-6001", "UDP", "7000"}), nullptr}),
    sys::testing::case_name());

// ---- the whole run: the library calls in their order --------------------------------------------

class NatRulesLoad : public ::testing::Test {
  protected:
    platform::testing::device dev{{"lan_ipaddr", "192.168.1.1"}};
    napt::testing::call_log calls;

    // The exit status must be 0 on each run, also when a record was skipped.
    std::vector<std::string> run() {
        EXPECT_EQ(natrulesload_main(), 0);
        return calls.take();
    }
    // Reads from the store at /tmp/nvram.bcm rather than through the configuration; a key that is
    // not there gives "".
    std::string volatile_value(const char* key) {
        return store::taken(nvram_get_func(key, "/tmp/nvram.bcm")).value_or("");
    }
};

// The flushes do not depend on any setting, so entries of an earlier configuration go away even
// when nothing replaces them.
TEST_F(NatRulesLoad, EmptyConfigurationOnlyFlushes) {
    EXPECT_THAT(run(), ElementsAre("cpm_flush pf", "cpm_flush upnp", "cpt_flush", "cpm_flush ls"));
}

// Records are joined by "\x01", and the doubled one leaves an empty record in the list. Neither
// that nor the record of three fields stops the loop: the disabled ftp record behind them is still
// added, with flag 0. The configured timeout of 20 ends the trigger entry.
TEST_F(NatRulesLoad, ForwardsAndTriggersOfTheLists) {
    const std::string skipped = record({"1", "short", "TCP"});
    dev.set_cfg("port_forward_rules", record({"1", "web", "TCP", "8080", "80", "192.168.1.10"}) + "\x01" +
                                          skipped + "\x01\x01" +
                                          record({"0", "ftp", "TCP", "21", "21", "192.168.1.11"}));
    dev.set_cfg("port_trigger_rules", record({"1", "chat", "any", "TCP", "6000", "UDP", "7000-7010"}));
    dev.set_cfg("port_trigger_timeout", "20");
    EXPECT_THAT(run(),
                ElementsAre("cpm_flush pf", "cpm_flush upnp", "cpm_add pf:1:TCP:192.168.1.10:80:any:8080",
                            "cpm_add pf:0:TCP:192.168.1.11:21:any:21", "cpt_flush",
                            "cpt_add 1:TCP:any:6000-6000:UDP:7000-7010:20", "cpm_flush ls"));
    // The unprintable field separators appear as "?" in the message.
    EXPECT_THAT(dev.console.take(), HasSubstr("forward record \"1?short?TCP\" has 3 of 6 fields, skipped"));
}

TEST_F(NatRulesLoad, RemoteManagementPlaceholderStoredAndReused) {
    dev.set_cfg("fw_remote", "1");
    dev.set_cfg("fw_remote_port", "8443");
    const char* const kEntry = "cpm_add ls:1:TCP:0.0.0.1:8443-8443:0.0.0.1:8443-8443";
    EXPECT_THAT(run(), ElementsAre("cpm_flush pf", "cpm_flush upnp", "cpt_flush", "cpm_flush ls", kEntry));
    EXPECT_EQ(volatile_value("remote_priv_ip"), "0.0.0.1");
    nvram_bcm_set("remote_priv_ip", "0.0.0.9");
    EXPECT_THAT(run(), ::testing::Contains("cpm_add ls:1:TCP:0.0.0.9:8443-8443:0.0.0.9:8443-8443"));
    EXPECT_EQ(volatile_value("remote_priv_ip"), "0.0.0.9");
}

struct LocalCase {
    const char* what;
    const char* region;
    // The views do not own their text. The cases outlive the expression that builds them, so keys
    // and values must be string literals.
    std::vector<std::pair<std::string_view, std::string_view>> config;
    std::vector<std::string> entries;  // the calls after "cpm_flush ls"
};

class LocalServices : public ::testing::TestWithParam<LocalCase> {
  protected:
    // A usable remote port is preset so that the cases turn on the other settings; a case that
    // needs a different port or LAN address overrides it through its config.
    platform::testing::device dev{{"lan_ipaddr", "192.168.1.1"}, {"fw_remote_port", "8443"}};
    napt::testing::call_log calls;
};

TEST_P(LocalServices, EntriesOfTheSettings) {
    const LocalCase& c = GetParam();
    // The region has to be set before ls_init, since the second remote entry depends on it.
    factory::testing::set_region(c.region);
    for (const auto& [key, value] : c.config) dev.set_cfg(key, value);
    // Only this step runs, so the expected calls start with its own flush and hold nothing of the
    // forward and trigger steps.
    ls_init();
    std::vector<std::string> expected{"cpm_flush ls"};
    expected.insert(expected.end(), c.entries.begin(), c.entries.end());
    EXPECT_THAT(calls.take(), ElementsAreArray(expected));
}

// The two placeholder addresses differ, which lets a case tell the first remote entry from the one
// for the physical side.
const char* const kRemote = "cpm_add ls:1:TCP:0.0.0.1:8443-8443:0.0.0.1:8443-8443";
const char* const kRemoteEth = "cpm_add ls:1:TCP:0.0.0.2:8443-8443:0.0.0.2:8443-8443";

// Remote management is on only when the value's first character is "1": "10" turns it on, " 1" and
// "t" do not. The physical side's entry needs region RU together with a pppoe WAN. The http share
// keeps its port on both sides, while the ftp share maps the outer 2121 to 21. A port or LAN
// address not of its form leaves just the flush.
INSTANTIATE_TEST_SUITE_P(
    Settings, LocalServices,
    ::testing::Values(
        LocalCase{"remote_off", "NA", {{"fw_remote", "0"}}, {}},
        LocalCase{"remote_by_its_first_character", "NA", {{"fw_remote", "10"}}, {kRemote}},
        LocalCase{"remote_two_is_off", "NA", {{"fw_remote", "2"}}, {}},
        LocalCase{"remote_blank_one_is_off", "NA", {{"fw_remote", " 1"}}, {}},
        LocalCase{"remote_t_is_off", "NA", {{"fw_remote", "t"}}, {}},
        LocalCase{"remote_empty_is_off", "NA", {{"fw_remote", ""}}, {}},
        LocalCase{"russia_pppoe_adds_the_physical_side",
                  "RU",
                  {{"fw_remote", "1"}, {"wan_mode", "pppoe"}},
                  {kRemote, kRemoteEth}},
        LocalCase{
            "russia_dhcp_has_no_physical_side", "RU", {{"fw_remote", "1"}, {"wan_mode", "dhcpc"}}, {kRemote}},
        LocalCase{"pppoe_elsewhere_has_no_physical_side",
                  "NA",
                  {{"fw_remote", "1"}, {"wan_mode", "l2tp"}},
                  {kRemote}},
        LocalCase{
            "remote_port_not_a_port", "NA", {{"fw_remote", "1"}, {"fw_remote_port", "8443 -j ACCEPT"}}, {}},
        LocalCase{"http_share",
                  "NA",
                  {{"http_server_wan_enable", "1"}, {"http_server_wan_port", "8000"}},
                  {"cpm_add ls:1:TCP:192.168.1.1:8000-8000:any:8000-8000"}},
        LocalCase{"http_port_as_written",
                  "NA",
                  {{"http_server_wan_enable", "1"}, {"http_server_wan_port", "08000"}},
                  {"cpm_add ls:1:TCP:192.168.1.1:08000-08000:any:08000-08000"}},
        LocalCase{"ftp_share_leads_to_port_21",
                  "NA",
                  {{"ftp_server_wan_enable", "1"}, {"ftp_server_wan_port", "2121"}},
                  {"cpm_add ls:1:TCP:192.168.1.1:21-21:any:2121-2121"}},
        LocalCase{
            "lan_address_not_an_address",
            "NA",
            {{"http_server_wan_enable", "1"}, {"http_server_wan_port", "8000"}, {"lan_ipaddr", "1.2.3.4 x"}},
            {}}),
    sys::testing::case_name());

}  // namespace
