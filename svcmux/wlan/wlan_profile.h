// The driver profiles: the whole radio configuration the driver reads when an interface of the band
// comes up, /etc/Wireless/RT2860/RT2860.dat (band 0) and /etc/Wireless/iNIC/iNIC_ap.dat (band 1).
#pragma once

#include <string>
#include <string_view>

namespace wlan {

// The profile's text as the stores say now. Stored texts that would break the file (a control
// character anywhere, a ';' in a list entry) are written as unset, with a console line naming the
// key; a WDS peer or access-list entry that is not a MAC is left empty or out.
std::string driver_profile_text(int band);

// A stored value for a line of a driver file or script: the value, or "" with a console line naming
// `key` (never the value, which may be a secret) when it holds a control character, or a ';' when
// `list_entry` (the entry would shift the entries behind it).
std::string profile_value(std::string_view key, std::string value, bool list_entry = false);

}  // namespace wlan

// Writes the band's profile whole, mode 0600 (it holds the keys and the WPS PIN). 0, or -1 with
// nothing written for a band other than 0 and 1 or a file that cannot be written.
int create_ralink_driver_conf(int band);
