/*
 * Feeds policy documents to VQR_update_policy on a simulated router and checks the stored
 * settings, the interval in the state and the commands run. The table-driven cases cover which
 * values are stored and which are refused, for documents that run no command. The shut-down test
 * applies two policies in turn on one device, because clearing the flag acts only on what the
 * first one stored.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "agents/agentupd/agentupd.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// REPORTMETHOD is in capitals on purpose: member names are matched without regard to letter case.
// The numbers differ from row to row for the most part, so a value stored under the wrong key
// shows up.
const std::string kFullPolicy = R"({
  "vqrPolicyVersion": "V2.1", "stage": "prod", "REPORTMETHOD": "always",
  "dailyUpdateMethod": "2", "updaterInternal": "30", "trafficMeter": "1", "routerInfoParameter": "5",
  "routerconfigParameter": "6", "tessarinParameter": "7", "mediadeviceParameter": "8",
  "connectedDeviceParameter": "9", "wifiParameter": "10",
  "eventLogPolicy": [{"cpuThresholdHigh": "90", "cpuThresholdDuration": "5"},
                     {"memoryUtilizationsHigh": "80", "memoryUtilizationsDuration": "3"}]
})";

// One document applied to a router that already holds stored_version; an empty stored_version
// means that no policy was stored before.
struct PolicyCase {
    const char* what;
    std::string stored_version;
    std::string document;
    int result;
    // Only the keys named here are checked, so a case lists those it is about.
    std::map<std::string, std::string> keys;  // after the update ("" = absent)
    int interval;
};

class Policy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(Policy, StoresANewerPolicysStrings) {
    const PolicyCase& c = GetParam();
    platform::testing::device dev{{"VQR_PolicyVersion", c.stored_version}};
    dev.put("/tmp/VQR/VQR_policy.json", c.document);
    // 240 is the interval before the update, so a case that expects 240 says that the policy did
    // not change it.
    agentupd::state s{0, 240};
    EXPECT_EQ(VQR_update_policy(s), c.result);
    for (const auto& [key, value] : c.keys) EXPECT_EQ(dev.cfg(key), value) << key;
    EXPECT_EQ(s.interval_minutes, c.interval);
    // No case here carries the shut-down flag or starts with its stored mark, so storing settings
    // must run no command.
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

// The refused values each break one rule: "qa" is no stage, "0" and "-1" are not positive, "150"
// is above 100, and the bare numbers 5 and 50 are not strings. Their version V1.1 is stored all
// the same. In memory_element_alone the first array element is the number 0 and is skipped, while
// the second still stores "100", the highest percentage accepted. The not_json text lacks its
// closing brace, so even its version is not stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, Policy,
    ::testing::Values(
        PolicyCase{"newer_all_rows",
                   "V2.0",
                   kFullPolicy,
                   0,
                   {{"VQR_PolicyVersion", "V2.1"},
                    {"VQR_stage", "prod"},
                    {"VQR_reportMethod", "always"},
                    {"VQR_dailyUpdateMethod", "2"},
                    {"VQR_updaterInternal", "30"},
                    {"VQR_routerConfigParameter", "6"},
                    {"VQR_wifiParameter", "10"},
                    {"VQR_cpuThresholdHigh", "90"},
                    {"VQR_cpuThresholdDuration", "5"},
                    {"VQR_memThresholdHigh", "80"},
                    {"VQR_memThresholdDuration", "3"}},
                   30},
        PolicyCase{"equal_version_stores_nothing", "V2.1", kFullPolicy, 0, {{"VQR_stage", ""}}, 240},
        PolicyCase{
            "values_out_of_range_or_not_strings",
            "V1.0",
            R"({"vqrPolicyVersion": "V1.1", "stage": "qa", "updaterInternal": "abc", "trafficMeter": "0",
                       "wifiParameter": 5, "eventLogPolicy": [{"cpuThresholdHigh": "150"},
                       {"memoryUtilizationsHigh": 50, "memoryUtilizationsDuration": "-1"}]})",
            0,
            {{"VQR_PolicyVersion", "V1.1"},
             {"VQR_stage", ""},
             {"VQR_updaterInternal", ""},
             {"VQR_trafficMeter", ""},
             {"VQR_wifiParameter", ""},
             {"VQR_cpuThresholdHigh", ""},
             {"VQR_memThresholdHigh", ""},
             {"VQR_memThresholdDuration", ""}},
            240},
        PolicyCase{
            "memory_element_alone",
            "",
            R"({"vqrPolicyVersion": "V0.1", "eventLogPolicy": [0, {"memoryUtilizationsHigh": "100"}]})",
            0,
            {{"VQR_memThresholdHigh", "100"}, {"VQR_cpuThresholdHigh", ""}},
            240},
        PolicyCase{"event_policy_not_an_array",
                   "",
                   R"({"vqrPolicyVersion": "V0.1", "eventLogPolicy": {"cpuThresholdHigh": "10"}})",
                   0,
                   {{"VQR_cpuThresholdHigh", ""}},
                   240},
        PolicyCase{"version_a_number",
                   "",
                   R"({"vqrPolicyVersion": 3, "stage": "dev"})",
                   0,
                   {{"VQR_stage", ""}},
                   240},
        PolicyCase{"not_json",
                   "V1.0",
                   R"({"vqrPolicyVersion": "V9.0", "stage": "dev")",
                   -1,
                   {{"VQR_PolicyVersion", "V1.0"}, {"VQR_stage", ""}},
                   240}),
    sys::testing::case_name());

// The two documents need rising versions: the first stores V1.1, and a second one with the same
// version would be ignored before its flag was looked at.
TEST(PolicyShutdown, FlagStopsTheEngineAndItsClearingRestartsTheService) {
    platform::testing::device dev{{"VQR_PolicyVersion", "V1.0"}};
    agentupd::state s{0, 240};
    dev.put("/tmp/VQR/VQR_policy.json", R"({"vqrPolicyVersion": "V1.1", "shutDownVqR": "1"})");
    EXPECT_EQ(VQR_update_policy(s), 0);
    EXPECT_EQ(dev.cfg("VQR_disableSysMonitor"), "1");
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/usr/bin/killall VQR_sys_monitor", "/usr/bin/killall reachmon"));

    // The recorded commands add up over calls, so they are cleared to check the second update
    // alone.
    dev.runner.commands.clear();
    // The member is absent, not "0"; leaving it out is enough to clear the flag and restart the
    // service.
    dev.put("/tmp/VQR/VQR_policy.json", R"({"vqrPolicyVersion": "V1.2"})");
    EXPECT_EQ(VQR_update_policy(s), 0);
    EXPECT_EQ(dev.cfg("VQR_disableSysMonitor"), "0");
    EXPECT_THAT(dev.runner.commands, ElementsAre("/usr/sbin/rc VQR restart"));
}

}  // namespace
