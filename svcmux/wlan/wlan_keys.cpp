/*
 * Turns the stored wireless settings into the words and lists the driver takes. Settings are read
 * through wifi_key_name, which builds the store key from band, name and SSID index, and loops over
 * SSIDs are bounded by wifi_ssid_count. Codes and regions are looked up in constant tables by
 * exact text; a code that is not found gives an end row, a region a null pointer. Nothing is
 * cached, so each call sees the store as it is at that moment.
 */
#include "svcmux/wlan/wlan_keys.h"

#include <algorithm>
#include <iterator>

#include "common/log.h"
#include "common/shell.h"
#include "platform/factory/factory.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace {

// Codes match as a whole, so "0" and "0x" need separate rows although their words are the same;
// uses_8021x tells the two apart. The null row must stay last, as the lookup returns it for an
// unknown code.
constexpr wifi_sec_entry kSecurity[] = {
    {"0", "OPEN", "NONE"},
    {"0x", "OPEN", "NONE"},
    {"1", "OPEN", "WEP"},
    {"1x", "OPEN", "WEP"},
    {"2", "WPAPSK", "TKIP"},
    {"3", "WPA2PSK", "AES"},
    {"4", "WPAPSKWPA2PSK", "TKIPAES"},
    {"5", "WPA", "TKIP"},
    {"6", "WPA2", "AES"},
    {"7", "WPA1WPA2", "TKIPAES"},
    {nullptr, "", ""},
};

// Code "0" has no driver word of its own; WEP with it is open WEP, as the security table says.
constexpr wifi_auth_entry kWepAuth[] = {
    {"0", "OPEN"}, {"1", "OPEN"}, {"2", "SHARED"}, {"3", "WEPAUTO"}, {nullptr, ""},
};

// Names are compared exactly, so "Rusia" and "Russia" each have a row, with equal values. A new
// spelling needs its own row.
constexpr wifi_country_entry kCountries[] = {
    {"Africa", "", "1", "1", "6"},
    {"Asia", "", "1", "7", "10"},
    {"Australia", "AU", "1", "9", "10"},
    {"Canada", "CA", "0", "7", "10"},
    {"China", "CN", "1", "0", "4"},
    {"Europe", "", "1", "1", "6"},
    {"India", "IN", "1", "2", "6"},
    {"Israel", "IL", "1", "2", "6"},
    {"Japan", "JP", "1", "1", "6"},
    {"Korea", "KR", "1", "7", "10"},
    {"Malaysia", "", "1", "0", "10"},
    {"Mexico", "MX", "0", "0", "10"},
    {"Middle East (Algeria/Syria/Yemen)", "", "1", "", ""},
    {"Middle East (Iran/Lebanon/Qatar)", "", "1", "4", "4"},
    {"Middle East (Turkey/Egypt/Tunisia/Kuwait)", "", "1", "2", "6"},
    {"Middle East (Saudi Arabia)", "", "1", "0", "10"},
    {"Middle East (United Arab Emirates)", "", "1", "1", "6"},
    {"Rusia", "", "1", "9", "9"},
    {"Russia", "", "1", "9", "9"},
    {"Singapore", "", "1", "0", "10"},
    {"South America", "", "1", "7", "10"},
    {"Taiwan", "US", "0", "7", "10"},
    {"United States", "US", "0", "7", "10"},
    {"France", "FR", "1", "2", "6"},
    {"HongKong", "HK", "1", "0", "10"},
    {"", "", "5", "7", "10"},
};

// Names must be spelled as in kCountries to match. A region with a row there but none here, such
// as "France" or "Russia", has no radar detection.
constexpr std::string_view kDfsRegions[] = {
    "Africa",
    "Asia",
    "Australia",
    "Europe",
    "China",
    "India",
    "Japan",
    "Canada",
    "United States",
    "Korea",
    "Taiwan",
    "Singapore",
    "Middle East (United Arab Emirates)",
    "Middle East (Turkey/Egypt/Tunisia/Kuwait)",
    "Middle East (Saudi Arabia)",
    "Malaysia",
    "Mexico",
    "South America",
    "Israel",
};

constexpr size_t kAclMost = 2047;  // the driver's buffer of 2048 bytes, its terminator included
constexpr size_t kMacText = 17;

// Works on any char value, whereas isxdigit must not be given a negative one.
bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "aa:bb:cc:dd:ee:ff" from the 17 characters of a stored MAC with any separator of ':' and '-'.
std::string acl_entry(std::string_view mac) {
    std::string out;
    // Steps over two digits and a separator: i is 0, 3, ... 15. After the last pair i + 2 is 17,
    // so no separator is looked for there. The caller makes sure that 17 characters are present.
    for (size_t i = 0; i < kMacText; i += 3) {
        if (!is_hex(mac[i]) || !is_hex(mac[i + 1])) return "";
        if (i + 2 < kMacText && mac[i + 2] != ':' && mac[i + 2] != '-') return "";
        if (!out.empty()) out += ':';
        out.append(mac.substr(i, 2));
    }
    return out;
}

// The first character covers "5" to "7"; "0x" and "1x" begin lower and have to be named.
bool uses_8021x(std::string_view code) {
    return (!code.empty() && code[0] >= '5') || code == "0x" || code == "1x";
}

}  // namespace

namespace wlan {

std::string wifi_key_name(int band, std::string_view name, int index) {
    char key[32];
    // A string_view need not end in a null character, so a terminated copy is made for
    // indexed_key.
    const std::string bare(name);
    return indexed_key(key, bare.c_str(), band == 1 ? 1 : 0, index + 1);
}

// A stored 12 gives 8 and a negative number gives 0, with which the loops over SSIDs do nothing.
int wifi_ssid_count() {
    return std::clamp(store::cfg_int("ssidn"), 0, kMaxSsids);
}

}  // namespace wlan

std::string wifi_nvram_get_2g(std::string_view name, int index) {
    return store::cfg(wlan::wifi_key_name(0, name, index));
}

std::string wifi_nvram_get_5g(std::string_view name, int index) {
    return store::cfg(wlan::wifi_key_name(1, name, index));
}

std::string wifi_nvram_get(int band, std::string_view name, int index) {
    return band == 1 ? wifi_nvram_get_5g(name, index) : wifi_nvram_get_2g(name, index);
}

int wifi_nvram_get_int(int band, std::string_view name, int index) {
    return store::to_int(wifi_nvram_get(band, name, index));
}

// The search stops before the end row, and a miss yields exactly that position. The null code is
// thus returned but never compared, which would be undefined for a string_view.
const wifi_sec_entry& wifi_sec_lookup(std::string_view code) {
    const auto* row = std::find_if(std::begin(kSecurity), std::end(kSecurity) - 1,
                                   [&](const wifi_sec_entry& e) { return code == e.code; });
    return *row;
}

// Searches as wifi_sec_lookup does, so here too the null row has to stay last.
const wifi_auth_entry& wifi_auth_lookup(std::string_view code) {
    const auto* row = std::find_if(std::begin(kWepAuth), std::end(kWepAuth) - 1,
                                   [&](const wifi_auth_entry& e) { return code == e.code; });
    return *row;
}

// The row belongs to a constant table, so the pointer stays valid for the whole run.
const wifi_country_entry* wifi_country_lookup(std::string_view region) {
    for (const wifi_country_entry& row : kCountries)
        if (region == row.name) return &row;
    return nullptr;
}

bool wifi_dfs_region(std::string_view region) {
    return std::find(std::begin(kDfsRegions), std::end(kDfsRegions), region) != std::end(kDfsRegions);
}

// Stops at the first match. The main SSID counts as well, and an SSID whose switch is unset is
// taken as off.
int has_8021x(int band) {
    const int n = wlan::wifi_ssid_count();
    int found = 0;
    for (int i = 0; i < n && !found; ++i)
        found = store::first_is_1(wifi_nvram_get(band, "wifi_if_on", i)) &&
                uses_8021x(wifi_nvram_get(band, "wifi_wep_on", i));
    LOG_FILE("8021x %s in %s\n", found ? "exist" : "none", band == 1 ? "WIFI_BAND_5G" : "WIFI_BAND_2G");
    return found;
}

std::string wifi_build_acl_list(int band) {
    const std::string stored = wifi_nvram_get(band, "wifi_access_list", 0);
    std::string out;
    for (std::string_view record : store::config_list_records(stored)) {
        // Too short to hold a MAC, and needed before substr and acl_entry; such records are
        // dropped without a log line.
        if (record.size() < kMacText) continue;
        const std::string entry = acl_entry(record.substr(0, kMacText));
        if (entry.empty()) {
            LOG_FILE("access list entry that is not a MAC left out: %s\n", visible(record, 32).c_str());
            continue;
        }
        // The first entry takes 17 characters and each later one 18 with its ';', so 113 entries
        // make 2033 and a 114th would make 2051. The list ends there rather than with a cut MAC.
        if (out.size() + (out.empty() ? 0 : 1) + entry.size() > kAclMost) break;
        if (!out.empty()) out += ';';
        out += entry;
        LOG_DEBUG("mac=%s\n", entry.c_str());
    }
    return out;
}

bool wifi_mbss_enabled(std::string_view value) {
    return store::is_exactly_1(value) && !get_wds_repeater_enable();
}

// An extra SSID counts only while its own radio is on. When none counts, the LED is switched off
// explicitly, so a call after any change brings it up to date.
void wifi_guest_led_update() {
    if (!modelinfo_get_guest_led_replace_usb_led()) return;
    const bool on24 = store::cfg_number_not_0("wifi_if_on");
    const bool on5 = store::cfg_number_not_0("wifi_if_on1");
    const int n = wlan::wifi_ssid_count();
    bool wanted = false;
    // Starts at 1 because index 0 is the main SSID, which does not light the guest LED.
    for (int i = 1; i < n; ++i) {
        wanted |= on24 && wifi_mbss_enabled(wifi_nvram_get_2g("wifi_if_on", i));
        wanted |= on5 && wifi_mbss_enabled(wifi_nvram_get_5g("wifi_if_on", i));
    }
    if (wanted)
        SYSTEM("/bin/led_app on %d", 61);
    else
        SYSTEM("/bin/led_app off %d", 61);
}

// These are the lengths of 40-bit and 104-bit keys in characters; the same keys in hex have 10 or
// 26 digits and give 0.
int wifi_wep_key_is_ascii(std::string_view key) {
    return key.size() == 5 || key.size() == 13 ? 1 : 0;
}
