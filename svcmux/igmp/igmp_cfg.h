// IGMP: igmpproxy between the WAN (upstream) and the LAN (downstream), the multicast openings of the
// firewall it needs, the LAN switch's IGMP snooping, and the IGMP-forward kernel module that PPPoE
// links of the English "WW" region take.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace igmp {

struct proxy_settings {
    std::string upstream;    // the WAN interface
    std::string downstream;  // the LAN interface
};

// The interfaces, checked; nullopt (the refused one said on the console) when one fails.
std::optional<proxy_settings> read_proxy_settings();
std::string create_igmpproxy_cfg(const proxy_settings& s);
// The forward module's WAN-side address, from the last three bytes of the WAN MAC.
std::string forward_address(const std::array<unsigned char, 6>& wan_mac);

}  // namespace igmp

int start_igmp();
int stop_igmp();
int start_bt_igmp();
int stop_bt_igmp();
int configure_bt_igmp();
