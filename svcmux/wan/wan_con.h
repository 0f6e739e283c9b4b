// The IP connections of a WAN on the interface layer 2 prepared: a static address brought up at once,
// a DHCP client started under the WAN's own name (its script reports up and down later), a bridged
// uplink added to its LAN group's bridge, and a static address over IPoA.
#pragma once

#include <optional>
#include <string>

#include "svcmux/wan/wan_record.h"

int start_ip(wanParams& wpar);
int stop_ip(wanParams& wpar);
int start_ipoa(wanParams& wpar);
int stop_ipoa(wanParams& wpar);
int start_bridge(wanParams& wpar);
int stop_bridge(wanParams& wpar);
// Writes /tmp/w/info_N for a static or IPoA address, as a client script would for a lease.
void create_info_ipcon(const std::string& gateway, const wanParams& wpar);

namespace wan {
// The name a WAN's DHCP client runs under: "udhcpc_<n>".
std::string dhcp_client_name(int n);
// Waits (bounded) until a client started in the background carries its name.
void wait_for_client_name(const std::string& name);
// Stops the client of WAN n and waits for it to end, so that the next client started is its only one.
void stop_dhcp_client(int n);
// The WAN's layer-2 interface, when layer 2 recorded one of an interface's form (a refused one is
// said on the console).
std::optional<std::string> recorded_l2if(int n);
// The interface layer 3 runs on, in the runtime store and the configuration.
void record_wan_ifname(int n, const std::string& ifname);
// The status file's text for a static address: "ip" alone, the gateway's route, the fixed DNS servers
// when fixed DNS is on, the address and the mask; values not of an address's form are left out.
std::string info_ipcon_text(const std::string& gateway, const wanParams& wpar);
}  // namespace wan
