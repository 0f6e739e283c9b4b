// Any status and cache files a DDNS client leaves: what the up handler records in `ddns_cache` reads
// back as the same record, the files the boot rebuilds from it give that record again, and nothing of
// the files reaches a command.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/fuzz_device.h"
#include "platform/store/store.h"
#include "svcmux/ddns/ddns_cfg.h"

namespace {

bool same(const ddns::cache_record& a, const ddns::cache_record& b) {
    return a.address == b.address && a.time == b.time && a.status == b.status;
}

// The stored record: none, or one that prints back as the stored text.
std::optional<ddns::cache_record> stored_record() {
    const std::string text = store::cfg("ddns_cache");
    if (text.empty()) return std::nullopt;
    std::optional<ddns::cache_record> r = ddns::parse_cache(text);
    if (!r || ddns::cache_text(*r) != text) std::abort();
    return r;
}

void expect_only_the_schedule(const sys::testing::recording_runner& rec) {
    for (const std::string& command : rec.commands)
        if (command != "/usr/sbin/svcmux/rc_schedule restart") std::abort();
}

struct fuzz_device : fuzz::store_device {
    fuzz_device() {
        store::cfg_set("wan_ifname", "eth3");
        store::cfg_set("ddns_enable", "1");
        interfaces.set_ipv4("eth3", "100.64.0.100", "255.255.255.0");
        clock.set(1700000000, 1000);
    }
    sys::testing::fake_interfaces interfaces;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_device device;
    FuzzedDataProvider in(data, size);
    store::cfg_set("ddns_service_provider", in.PickValueInArray({"dyndns", "qdns", "QUORVEL", "noipdns"}));
    store::cfg_set("ddns_cache", "");
    device.root.put(ddns::kStatusFile, in.ConsumeRandomLengthString(40));
    device.root.put(ddns::kCacheFile, in.ConsumeRemainingBytesAsString());

    sys::testing::recording_runner rec;
    ddns_up();
    expect_only_the_schedule(rec);
    std::optional<ddns::cache_record> recorded = stored_record();
    if (!recorded) return 0;

    // The boot's files, recorded again, give the same record.
    ddns_init();
    ddns_up();
    expect_only_the_schedule(rec);
    std::optional<ddns::cache_record> again = stored_record();
    if (recorded->time > 0 && (!again || !same(*again, *recorded))) std::abort();
    return 0;
}
