/* The untagged VLAN/IPTV groups: LAN ports and SSIDs bridged to the WAN port without a VLAN tag.
 * C linkage: on a board this is the vendor's closed library. */
#pragma once

#include "platform/vlangroup/vlan_group.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills groups (VLAN_GROUP_MAX records, the record form of get_tag_group) from the configuration key
 * vlan_untag_group, which holds the same list form as vlan_tag_group; absent or empty: no group.
 * Returns 0. */
int get_untag_group(vlan_group* groups);

#ifdef __cplusplus
}
#endif
