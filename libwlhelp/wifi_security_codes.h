// The stored security codes of the wifi_wep_on family, as the web interface writes them and the
// wireless module's security table reads them. The library writes them back from a WPS session.
#pragma once

namespace wifi_security {

inline constexpr char kOpen[] = "0";
inline constexpr char kWep[] = "1";
inline constexpr char kWpaPskTkip[] = "2";
inline constexpr char kWpa2PskAes[] = "3";
inline constexpr char kWpaWpa2Psk[] = "4";  // WPA/WPA2 personal, TKIP and AES
inline constexpr char kWpaTkip[] = "5";
inline constexpr char kWpa2Aes[] = "6";
inline constexpr char kWpa1Wpa2[] = "7";  // WPA/WPA2 enterprise

}  // namespace wifi_security
