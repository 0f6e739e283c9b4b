// Both radios on and off as the configuration says, one band at a time, and the WPS random values.
#pragma once

#include <cstddef>

int start_wifi();
int stop_wifi();
// The full start without the AP-client hand-over.
int start_wireless();
// Hands the AP-client uplink to the WAN applet in AP-client bridge mode.
int start_wifi_service();
int start_24g();
int stop_24g();
int start_5g();
int stop_5g();
// A power percentage of 0 (or unset) or super Wi-Fi on means full power: stored as 100, not committed.
int sync_wireless_nvram();
// 0 in region "Europe", else 1.
int need_disable_edcca();
int wps_random_value();
// "QRVL_" and 1 to 27 characters of [a-z0-9] in wps_randomssid (volatile store); empty when
// /dev/urandom fails before the draw is done.
int wps_random_ssid();
// 8 to 15 characters of [a-z0-9] in wps_randomkey (volatile store); empty when /dev/urandom fails.
int wps_random_key();
// 0 after reading up to n bytes of /dev/urandom into buf; 1 when it cannot be opened.
int read_urandom(unsigned char* buf, size_t n);
int stop_apcli_link_monitors();
int save_wifi();
