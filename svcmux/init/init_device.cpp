/*
 * Turns the device's factory data into configuration keys. init_region copies one region record
 * into the store, and init_wifi_macs derives both radio MACs and the WAN MAC from the factory MAC.
 * init_mbss_macs starts from a radio MAC in the store, so init_wifi_macs has to run before it.
 * Both MAC steps stop without writing when check_mac refuses their input.
 */
#include "svcmux/init/init_device.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/log.h"
#include "common/quote.h"
#include "common/sys/sys.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "svcmux/netutil.h"

namespace init {
namespace {

void set(std::string_view key, std::string_view value) {
    store::cfg_set(key, value);
}

std::string band_key(const char* key, int band, int n) {
    char name[32];
    return indexed_key(name, key, band, n);
}

// ssidn held to 1..kMostSsids: an absent or zero count means the radio's own SSID only, and past the
// bound the first octet of the extra SSIDs would leave its byte.
int ssid_count() {
    return std::clamp(store::cfg_int("ssidn", 1), 1, kMostSsids);
}

// base + k by the last three octets, as mac_addr_inc counts.
std::string mac_plus(const std::string& base, int k) {
    std::string mac = base;
    mac_addr_inc(mac.data(), k);
    return mac;
}

// `at` is the index of the octet's first digit, 15 for the last octet of a MAC. The mask holds the
// value to two digits, which fill hex with its terminator.
void put_octet(std::string& mac, size_t at, int value) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", value & 0xff);
    mac[at] = hex[0];
    mac[at + 1] = hex[1];
}

}  // namespace

std::string posix_time_zone(std::string_view zone) {
    std::string tz(zone);
    if (!tz.empty() && (tz[0] == '+' || tz[0] == '-')) {
        tz[0] = tz[0] == '+' ? '-' : '+';
        // Digits and ':' sort below ';' and stay, letters are cut: "+5:45abc" becomes "-5:45". The
        // cast makes bytes from 0x80 up compare as large, so they are cut too.
        auto cut = std::find_if(tz.begin() + 1, tz.end(),
                                [](char c) { return static_cast<unsigned char>(c) >= ';'; });
        tz.erase(cut, tz.end());
    }
    if (tz == "GMTa" || tz == "GMTb") return "GMT+0";
    return "GMT" + tz;
}

void init_region() {
    const region_info* row = region_isNA() ? &region_relateds[0] : dv_get_region();
    if (row == nullptr) {
        set("flash_region_language", "");
        set("flash_default_region", "");
        LOG_FILE("Can not get region from FLASH\n");
        return;
    }
    set("wiz_language", row->language);
    set("wifi_region", row->wifi_region);
    set("fw_time_zone", row->time_zone);
    set("lang_user_select", "2");
    set("wifi_channel1", region_isNA() ? "153" : "44");
    set("wifi_region1", row->wifi_region);
    set("flash_region_language", row->language);
    set("flash_default_region", row->wifi_region);
    if (std::string_view(row->language).find("Russian") != std::string_view::npos)
        set("brs_rus_wizard_used", "1");
    set("time_zone", posix_time_zone(row->time_zone));
    LOG_FILE("Get Region 0x%04x <%s> <%s> <%s>\n", factory::region_code(*row), row->language,
             row->wifi_region, row->time_zone);
}

void init_wifi_macs() {
    char text[512] = "";
    dv_get_mac(text, sizeof text);
    std::optional<std::string> base = check_mac(text);
    if (!base) {
        LOG_FILE("factory MAC \"%s\" refused: no MAC plan\n", visible(text).c_str());
        return;
    }
    sys::write_file("/tmp/mac", *base);
    set("wifi_mac", *base);
    set("wifi_mac1", mac_plus(*base, 1));
    set("wan_def_mac", mac_plus(*base, 2));
}

int mbss_mac_first_octet(int last, int n) {
    // Multiples of 8 leave the low three bits of 0x62 alone, so the address stays unicast and
    // locally administered. With n = 3 and last = 0x55, 85 % 2 = 1 gives 0x6a.
    return n < 2 ? 0x62 : 0x62 + 8 * (last % (n - 1));
}

int mbss_mac_next_octet(int last, int s) {
    // s must be a power of two: the left part keeps the block, the right part steps and wraps
    // inside it. With s = 4, 0x57 is followed by 0x54.
    return (last & -s) | ((s - 1) & (last + 1));
}

void init_mbss_macs(int band) {
    const int n = ssid_count();
    std::optional<std::string> mac = check_mac(store::cfg(band_key("wifi_mac", band, 1)));
    if (!mac) return;
    int last = hextoi((*mac)[15]) * 16 + hextoi((*mac)[16]);
    const int first = mbss_mac_first_octet(last, n);
    // n rounded up to a multiple of 4. Up to kMostSsids that is 4 or 8, both powers of two, and n
    // - 1 steps never return to the radio's own octet. Nine SSIDs would give 12, which breaks the
    // masks.
    const int s = (n + 3) & ~3;
    put_octet(*mac, 0, first);
    for (int i = 2; i <= n; ++i) {
        last = mbss_mac_next_octet(last, s);
        put_octet(*mac, 15, last);
        set(band_key("wifi_mac", band, i), *mac);
    }
}

}  // namespace init
