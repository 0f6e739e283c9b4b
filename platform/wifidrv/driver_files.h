// The driver's answers kept in ordinary files, for a machine without the board's driver (the lab):
// /etc/vendor_files names the folder (wifi_driver=/var/vendor/wifi), one sub-folder per interface.
//   stations     one station per line: AP index, MAC, three RSSI, seconds, TX and RX rate words
//   wsc_status   status codes; each query takes the first, the last one stays
//   wsc_profile  six lines: SSID, authentication type, encryption type, key, key index, peer MAC; in
//                the SSID and the key \n, \r, \t and \\ stand for a newline, a CR, a tab, a backslash
//   conf_state, ap_pin, setup_lock, recom_width   a number;   version, peer_name   a text
//   fail         while it exists every request on the interface fails
// UUID sets are appended to uuid_log ("text ..." or "binary <hex>"). A request without its file
// fails, as a driver without that request does.
#pragma once

#include <string>

#include "platform/wifidrv/wifi_driver.h"

namespace wifi_driver {

int answer_from_files(const std::string& folder, const request& r);

}  // namespace wifi_driver
