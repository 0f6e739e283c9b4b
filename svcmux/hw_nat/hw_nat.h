// The platform's hardware NAT offload (rc_hw_nat): loaded and registered with both Wi-Fi drivers, or
// kept off while QoS, the traffic meter or an untagged VLAN bridge group needs the packets in software.
#pragma once

int hw_nat_start();
int hw_nat_stop();

namespace hw_nat {

// The WAN modes hardware NAT can carry: "dhcpc", "ip" and "pppoe".
bool wan_mode_allows();
// QoS counts as on for hardware NAT only when qos_enable begins with '1'.
bool qos_on();

}  // namespace hw_nat
