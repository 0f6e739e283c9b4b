// The analytics policy: policy.json's members stored as VQR_* settings when its version is newer.
#include <cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "agents/agentupd/agentupd.h"
#include "agents/common/updater.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace {

// How a member's text is judged before it is stored: any text, one of the fixed stage names, a
// number above 0, or a number from 1 to 100.
enum class rule { any, stage, positive, percent };

// Ties a policy.json member to the setting it is stored under; the two names can differ, as with
// memoryUtilizationsHigh and VQR_memThresholdHigh.
struct policy_row {
    const char* member;
    const char* key;
    rule accepts;
};

// A new top-level member needs only a row here, unless the running daemon must also take it up at
// once, as apply_row does for the interval.
constexpr policy_row kTopRows[] = {
    {"stage", "VQR_stage", rule::stage},
    {"reportMethod", "VQR_reportMethod", rule::any},
    {"dailyUpdateMethod", "VQR_dailyUpdateMethod", rule::positive},
    {"updaterInternal", "VQR_updaterInternal", rule::positive},
    {"trafficMeter", "VQR_trafficMeter", rule::positive},
    {"routerInfoParameter", "VQR_routerInfoParameter", rule::positive},
    {"routerconfigParameter", "VQR_routerConfigParameter", rule::positive},
    {"tessarinParameter", "VQR_tessarinParameter", rule::positive},
    {"mediadeviceParameter", "VQR_mediadeviceParameter", rule::positive},
    {"connectedDeviceParameter", "VQR_connectedDeviceParameter", rule::positive},
    {"wifiParameter", "VQR_wifiParameter", rule::positive},
};
// eventLogPolicy's element 0 (CPU) and element 1 (memory).
constexpr policy_row kEventRows[2][2] = {
    {{"cpuThresholdHigh", "VQR_cpuThresholdHigh", rule::percent},
     {"cpuThresholdDuration", "VQR_cpuThresholdDuration", rule::positive}},
    {{"memoryUtilizationsHigh", "VQR_memThresholdHigh", rule::percent},
     {"memoryUtilizationsDuration", "VQR_memThresholdDuration", rule::positive}},
};

// Numbers arrive as text and are read with atoi, so "abc" becomes 0 and fails both numeric rules,
// while "150" passes positive but fails percent.
bool accepted(rule r, std::string_view value) {
    int number = std::atoi(std::string(value).c_str());
    switch (r) {
        case rule::any:
            return true;
        case rule::stage:
            return value == "dev" || value == "dalvint" || value == "prod";
        case rule::positive:
            return number > 0;
        case rule::percent:
            return number >= 1 && number <= 100;
    }
    return false;
}

// The string value of the first member of that name in any letter case; nullptr for another type.
const char* string_member(const cJSON* object, const char* name) {
    // A missing member gives a null item, which cJSON_IsString answers with false. The returned
    // text belongs to the parsed tree and is valid only until that is deleted.
    const cJSON* item = cJSON_GetObjectItem(object, name);
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

// A missing, non-string or refused value leaves the stored setting as it was, and the other rows
// are still applied.
void apply_row(const cJSON* object, const policy_row& row, agentupd::state& s) {
    const char* value = string_member(object, row.member);
    if (value == nullptr || !accepted(row.accepts, value)) return;
    store::cfg_set(row.key, value);
    // tick works from the state, not the store, so the new interval must be copied there to count
    // without a restart.
    if (std::string_view(row.key) == "VQR_updaterInternal") s.interval_minutes = std::atoi(value);
}

// Reached only through a newer policy. One that leaves the flag out counts as clearing it, but the
// restart happens only if an earlier policy had set the stored mark.
void apply_shutdown_flag(const cJSON* policy) {
    const char* flag = string_member(policy, "shutDownVqR");
    if (flag != nullptr && std::atoi(flag) == 1) {
        std::printf("Special flag detected, shutting down VQR_sys_monitor!\n");
        store::cfg_set("VQR_disableSysMonitor", "1");
        SYSTEM("/usr/bin/killall VQR_sys_monitor");
        SYSTEM("/usr/bin/killall reachmon");
    } else if (store::cfg("VQR_disableSysMonitor").starts_with("1")) {
        std::printf("Special flag clear, restarting VQR!\n");
        store::cfg_set("VQR_disableSysMonitor", "0");
        // Committed before the restart command and not left to the commit in VQR_update_policy,
        // which comes after it.
        nvram_commit();
        SYSTEM("/usr/sbin/rc VQR restart");
    }
}

// A version that is missing, not a string or not newer stops everything here, the shut-down flag
// included.
void apply_newer_policy(const cJSON* policy, agentupd::state& s) {
    const char* version = string_member(policy, "vqrPolicyVersion");
    if (version == nullptr || VQR_should_update_policy(version) != 1) return;
    // Stored whatever becomes of the rows, so a refused value is not tried again until a policy
    // with a higher version comes.
    store::cfg_set("VQR_PolicyVersion", version);
    for (const policy_row& row : kTopRows) apply_row(policy, row, s);
    const cJSON* events = cJSON_GetObjectItem(policy, "eventLogPolicy");
    if (cJSON_IsArray(events)) {
        for (int i = 0; i < 2; ++i) {
            const cJSON* element = cJSON_GetArrayItem(events, i);
            // A short array gives null here, which is no object either; the other element is still
            // read.
            if (!cJSON_IsObject(element)) continue;
            for (const policy_row& row : kEventRows[i]) apply_row(element, row, s);
        }
    }
    apply_shutdown_flag(policy);
}

struct json_free {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};

}  // namespace

// Returns 0 also when the policy was not newer; -1 means only that the file could not be read or
// parsed.
int VQR_update_policy(agentupd::state& s) {
    std::optional<std::string> text = sys::read_file("/tmp/VQR/VQR_policy.json");
    if (!text) return -1;
    std::unique_ptr<cJSON, json_free> policy(cJSON_ParseWithLength(text->data(), text->size()));
    if (!policy) {
        std::printf("VQR: policy.json does not parse: nothing stored\n");
        return -1;
    }
    apply_newer_policy(policy.get(), s);
    // Kept as it is: the configuration is committed every cycle, also when nothing was newer.
    nvram_commit();
    return 0;
}
