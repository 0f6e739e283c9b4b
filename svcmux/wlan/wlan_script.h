// What the radio start leaves to helpers: the start script run after the radios are up, the teardown
// of every radio interface and the transmit-power tables the driver reads before they come up.
#pragma once

#include <cstdio>
#include <string>

namespace wlan {

inline constexpr char kStartScript[] = "/var/ralink_ap_start.sh";

// The start script's text as the stores say now (WPS mode as get_dv_wps_mode gives it).
std::string wireless_script_text(int wps_mode);

}  // namespace wlan

// Writes the script anew, then runs it with "sh -x" and waits; its background joins go on. 0.
int start_wireless_script();
// Writes the script to `path`; stops the WPS UPnP daemon meanwhile and, with WPS off, removes the
// multicast route. -1 when the file cannot be written.
int create_wireless_script(const char* path);
// Appends the band's 802.1X daemon lines to `out`: 0, or -1 (nothing added) when no SSID uses 802.1X.
int wifi_script_8021x(std::string& out, int band);
// Every radio interface down and out of the bridge, the radio LEDs off. 0.
int stop_wifi_ifaces();
// Copies the region's power tables where the driver reads them (or removes them when the tables are
// disabled), and writes their digest list while its marker file exists. 0.
int prepare_single_sku_simple();
// The first 32 characters of the file's md5sum; the previous digest when the command printed
// nothing; "error" for an empty path before any digest was taken.
std::string singlesku_md5sum(const std::string& path);
