// The scheduler's own work in "rc schedule restart": the table (the fixed part, the zone, the DDNS
// refresh, the firewall edges, the Wi-Fi slots merged and written, the weekly check) written whole,
// /etc/TZ, the firewall condition and both radios' schedules now; with no rules, and with 20 Wi-Fi
// rules per band. Files go to a scratch root on a RAM file system; commands are recorded, not run,
// so what is measured is the applet, not the radios it would restart.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/sys/testing.h"
#include "platform/factory/factory_testing.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_files.h"
#include "svcmux/schedule/schedule.h"

namespace {

struct device {
    device() {
        setenv("TMPDIR", "/dev/shm", 1);
        root = std::make_unique<sys::testing::scoped_root>();
        root->put("/etc/default", "");
        root->put("/usr/etc/crontab", "SHELL=/bin/sh\nPATH=/usr/sbin:/usr/bin:/sbin:/bin\nMAILTO=\"\"\n");
        root->put(vendor_path(vendor_file::condition_schedule), "");
        nvram_load();
        factory::testing::set_item("sn", "QV1234567");
        for (auto [key, value] : {std::pair{"fw_time_zone", "+1a"},
                                  {"time_zone", "CET-1"},
                                  {"time_daylight", "1"},
                                  {"wan_mode", "dhcpc"},
                                  {"wifi_if_on", "1"},
                                  {"wifi_if_on1", "1"}})
            store::cfg_set(key, value);
    }

    std::unique_ptr<sys::testing::scoped_root> root;
    sys::testing::recording_runner runner;
    sys::testing::test_clock clock{1797501600, 5000};
};

// 20 off periods a band: two each weekday and six daily ones, over midnight and overlapping.
std::string twenty_rules() {
    const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::string rules;
    for (int d = 0; d < 7; ++d) {
        rules += std::string("08:00/09:30@") + days[d] + "\x01";
        rules += std::string("22:15/06:45@") + days[d] + "\x01";
    }
    for (int i = 0; i < 6; ++i)
        rules += std::to_string(10 + i) + ":00/" + std::to_string(11 + i) + ":30@Daily\x01";
    return rules;
}

void BM_schedule_restart_no_rules(benchmark::State& state) {
    device dev;
    for (auto _ : state) {
        dev.runner.commands.clear();
        benchmark::DoNotOptimize(start_schedule());
    }
}
BENCHMARK(BM_schedule_restart_no_rules);

void BM_schedule_restart_20_wifi_rules_per_band(benchmark::State& state) {
    device dev;
    const std::string rules = twenty_rules();
    for (auto [key, value] : {std::pair{"wifi_schedule_on", "1"}, {"wifi_schedule_on1", "1"}})
        store::cfg_set(key, value);
    store::cfg_set("wifi_schedule_rule", rules);
    store::cfg_set("wifi_schedule_rule1", rules);
    store::cfg_set("fw_schedule", "0111110:22:0-6:30");
    for (auto _ : state) {
        dev.runner.commands.clear();
        benchmark::DoNotOptimize(start_schedule());
    }
}
BENCHMARK(BM_schedule_restart_20_wifi_rules_per_band);

}  // namespace

BENCHMARK_MAIN();
