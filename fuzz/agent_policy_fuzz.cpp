// Any policy document from the analytics server: a member is stored only when the document's
// version is newer and the value is of its row's form, and nothing of the document reaches a command.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agents/agentupd/agentupd.h"
#include "fuzz/fuzz_device.h"
#include "platform/store/store.h"

namespace {

// The constraint a row puts on its value; of_form gives each its test.
enum class form { any, stage, positive, percent };

struct stored_key {
    const char* key;
    form accepts;
};

// Walked twice per input: to clear the keys before the run and to check them after it. A key
// missing here would be neither cleared nor checked.
constexpr stored_key kKeys[] = {
    {"VQR_stage", form::stage},
    {"VQR_reportMethod", form::any},
    {"VQR_dailyUpdateMethod", form::positive},
    {"VQR_updaterInternal", form::positive},
    {"VQR_trafficMeter", form::positive},
    {"VQR_routerInfoParameter", form::positive},
    {"VQR_routerConfigParameter", form::positive},
    {"VQR_tessarinParameter", form::positive},
    {"VQR_mediadeviceParameter", form::positive},
    {"VQR_connectedDeviceParameter", form::positive},
    {"VQR_wifiParameter", form::positive},
    {"VQR_cpuThresholdHigh", form::percent},
    {"VQR_cpuThresholdDuration", form::positive},
    {"VQR_memThresholdHigh", form::percent},
    {"VQR_memThresholdDuration", form::positive},
};

bool of_form(form f, const std::string& value) {
    // Reads the leading number and ignores what follows, so "12abc" counts as 12. Text without a
    // leading number gives 0, which fails both positive and percent.
    long number = std::strtol(value.c_str(), nullptr, 10);
    switch (f) {
        case form::any:
            return true;
        case form::stage:
            return value == "dev" || value == "dalvint" || value == "prod";
        case form::positive:
            return number > 0;
        case form::percent:
            return number >= 1 && number <= 100;
    }
    return false;
}

// "V<major>.<minor>" newer than the stored V1.5; a missing number reads as 0 ("V2" is 2.0).
bool newer_than_stored(const std::string& version) {
    int major = 0;
    int minor = 0;
    if (!version.starts_with('V')) return false;
    std::sscanf(version.c_str(), "V%d.%d", &major, &minor);
    // Compares the parts as numbers, not as text: V1.10 is newer than V1.5 because 10 > 5, while
    // V1.5 itself and V0.9 are not.
    return major > 1 || (major == 1 && minor > 5);
}

// Whole commands are compared, so a single character added from the document would fail the match.
bool fixed_command(std::string_view command) {
    return command == "/usr/bin/killall VQR_sys_monitor" || command == "/usr/bin/killall reachmon" ||
           command == "/usr/sbin/rc VQR restart";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so it is built once and outlives each input. The version, the keys and the policy
    // file are therefore set again below before every run.
    static fuzz::store_device device;
    store::cfg_set("VQR_PolicyVersion", "V1.5");
    for (const stored_key& k : kKeys) nvram_unset(k.key);
    device.root.put("/tmp/VQR/VQR_policy.json", std::string(reinterpret_cast<const char*>(data), size));

    sys::testing::recording_runner rec;
    agentupd::state s{0, 240};
    VQR_update_policy(s);

    std::string version = store::cfg("VQR_PolicyVersion");
    // A stored version that differs from the starting one is the sign that the document was
    // accepted.
    bool taken = version != "V1.5";
    if (taken && !newer_than_stored(version)) std::abort();
    for (const stored_key& k : kKeys) {
        std::optional<std::string> value = store::cfg_get(k.key);
        // The keys were cleared before the run, so a value found here was stored during it. That
        // is a failure if the version did not change, or if the value breaks its row's form.
        if (value && (!taken || !of_form(k.accepts, *value))) std::abort();
    }
    for (const std::string& command : rec.commands)
        if (!fixed_command(command)) std::abort();
    return 0;
}
