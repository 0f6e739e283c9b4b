// Layer 2 of a WAN by its access type: the Ethernet WAN port (MAC clone, MTU, VLAN tag groups), the DSL
// line's PTM, ATM and IPoA devices, and the AP-client uplinks. The start records in the runtime store
// the interface layer 3 uses (`wan_l2if_`) and the access type taken (`wan_actype_`); the stop undoes
// what that access type set up.
#pragma once

#include <string>

#include "svcmux/wan/wan_record.h"

// 1 for a DSL or Ethernet start, 0 for a started AP-client link, -1 on failure.
int start_L2(wanParams& wpar);
void stop_L2(wanParams& wpar);

int dsl_check_init();
int dsl_deinit();
int start_atmqos();

int start_eth(wanParams& wpar);
int start_ptm(wanParams& wpar);
int start_nas(wanParams& wpar);
int start_L2_ipoa(wanParams& wpar);
void stop_eth(wanParams& wpar);
void stop_ptm(wanParams& wpar);
void stop_nas(wanParams& wpar);
void stop_apcli(wanParams& wpar);

// The WAN port brought up with its tag groups, MAC and MTU; `ifname` receives the interface layer 3
// uses. 0, or -1 (no command run after the port's own up) when tagging leaves no Internet interface.
int eth_layer2_setup(wanParams& wpar, std::string& ifname);
// Makes the tag groups' interfaces; `ifname` receives the last Internet group's (stays as it was
// without one).
int eth_vlan_tag_setup(std::string& ifname);

// VLAN id (-1 for none) and priority (-1 for none) of the DSL (dsl 1) or Ethernet (dsl 0) variant.
int get_vlanMuxId(const wanParams& wpar, int dsl);
int get_vlanMuxPr(const wanParams& wpar, int dsl);
int wan_is_bridge_mode(const wanParams& wpar);

namespace wan {
// MAC clone: "down", "hw ether" and "up" on the interface with the MAC in its checked form (the
// Ethernet port's hw ether line keeps its trailing blank). Nothing for an empty MAC; a MAC not of the
// form xx:xx:xx:xx:xx:xx is refused on the console and nothing runs. Whether the up ran.
bool clone_mac(int n, const std::string& ifname, const std::string& mac, bool wan_port);
}  // namespace wan
