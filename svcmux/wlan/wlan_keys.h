// The radios' settings per band and SSID, and the tables that turn the web interface's stored codes
// into the driver's words. Band 0 is the 2.4 GHz radio (ra0..ra7), band 1 the 5 GHz one (rai0..rai7);
// every band but 1 reads as 2.4 GHz.
#pragma once

#include <string>
#include <string_view>

struct wifi_sec_entry {
    const char* code;
    const char* auth_mode;
    const char* encryp_type;
};

struct wifi_auth_entry {
    const char* code;
    const char* auth_mode;
};

struct wifi_country_entry {
    const char* name;
    const char* country_code;
    const char* country_region;
    const char* aband_dfs;
    const char* aband_no_dfs;
};

namespace wlan {

// The driver takes at most this many SSIDs per band; every per-SSID list is built for that many.
inline constexpr int kMaxSsids = 8;

// The LAN bridge the radios join.
inline constexpr char kBridge[] = "group1";

// Stored codes and modes are tested on their first character; an unset value fails every test.
inline bool begins(std::string_view value, char c) {
    return !value.empty() && value[0] == c;
}

// The store key of setting `name` for (band, SSID index): wifi_ssid, wifi_ssid2 (2.4 GHz) and
// wifi_ssid1, wifi_ssid12 (5 GHz).
std::string wifi_key_name(int band, std::string_view name, int index);
// The stored `ssidn`, held to 0..8.
int wifi_ssid_count();

}  // namespace wlan

std::string wifi_nvram_get_2g(std::string_view name, int index);
std::string wifi_nvram_get_5g(std::string_view name, int index);
std::string wifi_nvram_get(int band, std::string_view name, int index);
int wifi_nvram_get_int(int band, std::string_view name, int index);

// The row whose code is exactly `code`; the end row (null code, empty words) when none is.
const wifi_sec_entry& wifi_sec_lookup(std::string_view code);
const wifi_auth_entry& wifi_auth_lookup(std::string_view code);
// The row of the region; the empty name has a row of its own. nullptr for a region no row names.
const wifi_country_entry* wifi_country_lookup(std::string_view region);
// Whether the driver turns radar detection on in the region.
bool wifi_dfs_region(std::string_view region);

// 1 when an enabled SSID of the band uses 802.1X (a code from '5' on, "0x" or "1x").
int has_8021x(int band);
// The band's MAC access list in the driver's form "aa:bb:cc:dd:ee:ff;...": the stored separators
// are not copied and letters keep their case. Whole entries only, at most 2047 characters; a record
// that does not begin with a MAC is left out.
std::string wifi_build_acl_list(int band);
// An extra SSID's switch: exactly "1", and the device is not a WDS repeater.
bool wifi_mbss_enabled(std::string_view value);
// The guest LED (61) follows the extra SSIDs on models whose guest LED replaces the USB LED.
void wifi_guest_led_update();
// 1 for a WEP key typed as ASCII (5 or 13 characters), else 0.
int wifi_wep_key_is_ascii(std::string_view key);
