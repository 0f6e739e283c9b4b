// The values rc_init derives from the device's factory data: region, language and time zone, and
// the MAC plan of the radios, their extra SSIDs and the WAN.
#pragma once

#include <string>
#include <string_view>

#include "platform/factory/factory.h"

namespace init {

// Most SSIDs a band has: the extra SSIDs' MACs are derived within this bound.
inline constexpr int kMostSsids = 8;

// The time-zone setting of a factory time zone: "+8" gives "GMT-8", "-3:30" "GMT+3:30", the special
// "GMTa" and "GMTb" "GMT+0" (the POSIX sign convention: a zone east of Greenwich gets '-').
std::string posix_time_zone(std::string_view factory_zone);

// Region, language, radio regions and time zone from the factory's region record.
void init_region();

// wifi_mac (base), wifi_mac1 (base + 1) and wan_def_mac (base + 2) from the factory MAC, which is
// also written to /tmp/mac. A factory MAC not of the form xx:xx:xx:xx:xx:xx is refused and nothing
// is written.
void init_wifi_macs();

// The MACs of the band's extra SSIDs 2 to `ssidn`, derived from its radio MAC: a locally administered
// first octet and the last octet stepping inside its aligned block.
void init_mbss_macs(int band);

// The extra-SSID MAC octets: the first octet of all extra SSIDs of a band of n SSIDs whose radio MAC
// ends in `last`, and the last octet following `last` within a block of s values.
int mbss_mac_first_octet(int last, int n);
int mbss_mac_next_octet(int last, int s);

}  // namespace init
