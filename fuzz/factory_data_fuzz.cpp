// Any factory data: every item is handed over inside the caller's buffer, ended by a zero byte and
// nothing written past it; the region is a row of the table or none; the MAC plan is made only from
// a MAC of its form and holds MACs only.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/quote.h"
#include "fuzz/fuzz_device.h"
#include "platform/factory/factory.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_files.h"
#include "svcmux/init/init_device.h"

namespace {

using getter = int (*)(char*, int);

constexpr getter kGetters[] = {get_region,
                               dv_get_mac,
                               dv_get_sn,
                               dv_get_ssid,
                               dv_get_phrase,
                               dv_get_def_ssid,
                               dv_get_def_wpakey,
                               dv_get_pin,
                               dv_get_tc_new,
                               dv_get_production_date,
                               modelinfo_get_product_name};

void check_getters() {
    for (getter get : kGetters) {
        for (int len : {1, 13, 300}) {
            char buf[320];
            std::memset(buf, 0x5A, sizeof buf);
            get(buf, len);
            if (std::memchr(buf, '\0', static_cast<size_t>(len)) == nullptr) std::abort();
            for (size_t at = static_cast<size_t>(len); at < sizeof buf; ++at)
                if (buf[at] != 0x5A) std::abort();
        }
    }
}

void check_region() {
    const region_info* row = dv_get_region();
    if (row == nullptr) return;
    bool listed = false;
    for (const region_info* r = region_relateds; r->name != nullptr; ++r) listed = listed || r == row;
    if (!listed) std::abort();
}

void check_mac_plan(sys::testing::scoped_root& root) {
    for (const char* key : {"wifi_mac", "wifi_mac1", "wan_def_mac"}) nvram_unset(key);
    root.put("/tmp/mac", "");
    init::init_wifi_macs();
    for (const char* key : {"wifi_mac", "wifi_mac1", "wan_def_mac"}) {
        std::optional<std::string> mac = store::cfg_get(key);
        if (mac && !check_mac(*mac)) std::abort();
    }
    std::string written = root.get("/tmp/mac");
    if (!written.empty() && !check_mac(written)) std::abort();
    for (int band : {0, 1}) init::init_mbss_macs(band);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::store_device device;
    device.root.put(vendor_path(vendor_file::dv_private_data),
                    std::string(reinterpret_cast<const char*>(data), size));
    sys::testing::recording_runner rec;
    check_getters();
    check_region();
    check_mac_plan(device.root);
    return 0;
}
