// The LAN groups: each is a bridge group<g> holding the wired LAN, its wireless interfaces and its
// bridged WANs, with layer 3 in router or repeater mode. A start records what it did in the runtime
// "lan" keys, and a stop undoes that record, so a restart after a change of mode stops the old one.
#pragma once

// Creates the bridges.
void init_lan();
void start_lan(int g);
void stop_lan(int g);

// Layer 3 of a group in access-point or AP-client bridge mode: the address learnt from upstream by
// DHCP or set from the fixed settings, and its undoing from the records "ap_assign" and "ap_wan_num".
void start_lan_ap(int g);
void stop_lan_ap(int g);

// Access-point up and down of WAN w, as the access-point DHCP client script reports them: the
// group's network and default route, /etc/resolv.conf and the services that follow the address.
void lan_ap_up(int w);
void lan_ap_down(int w);

namespace lan {

// AP-client bridge mode: `lan_bridge_enable` is the whole text "1".
bool apcli_bridge_mode();

}  // namespace lan
