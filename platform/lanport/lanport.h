/* The LAN side of the board: which LAN group each switch port and wireless interface belongs to, and
 * whether an interface is enabled. C linkage: on a board this is the vendor's closed library. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum { LAN_WLAN_PORTS = 8 };

/* Slot k holds the 0-based LAN group of port k: 0-3 the switch's LAN ports, then ra0, rai0, ra1 and
 * rai1. Valid for the process. */
const int* get_lan_wlan_port_mapping(void);
/* Non-zero when the interface exists and is up. */
int check_interface_up(const char* ifname);
/* The interface's MAC address into mac[6]; all six bytes zero when it cannot be read. */
void dv_get_mac_if(const char* ifname, unsigned char mac[6]);
/* Reset the LAN switch ports, so that the hosts behind them see their link go down and come back.
 * reset_lan_switch2 takes a mask of the ports (bit k = LAN port k); the stand-in has one LAN
 * interface, eth2, behind every port. Each call is appended to /tmp/lanport/calls. */
void reset_lan_switch(void);
void reset_lan_switch2(int ports);

#ifdef __cplusplus
}
#endif
