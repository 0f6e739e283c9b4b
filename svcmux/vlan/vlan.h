// VLAN and IPTV bridging between the WAN port and chosen LAN ports and SSIDs (rc_vlan).
#pragma once

// Writes /var/vlan_up.sh and its undo /var/vlan_down.sh and runs the first; 0, or -1 when the up
// script cannot be created.
int start_vlan_service();
// Runs and deletes /var/vlan_down.sh when there is one; 0.
int stop_vlan_service();
// 1 when an untagged bridged group needs hardware NAT off; 0 otherwise.
int vlan_disable_hwnat();
