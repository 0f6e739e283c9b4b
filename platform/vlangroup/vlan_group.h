/* The stored VLAN/IPTV group lists: the record a group is read into and the list parser, shared by
 * the Wi-Fi library (which exports them to outside programs) and the platform's untagged-group call.
 * C linkage. */
#pragma once

#define VLAN_GROUP_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum { VLAN_GROUP_MAX = 10 };

/* One stored group: "enable:type:name:vid:pri:ports". */
typedef struct vlan_group {
    unsigned char valid; /* 1 for a parsed group; 0 marks the record after the last one */
    char enable;         /* '1': the group is on */
    int type;            /* 0 bridged, 1 Internet, 2 Intranet */
    char name[32];
    unsigned int vid; /* VLAN id on the WAN side; 0: untagged */
    unsigned int pri; /* 802.1p priority (low three bits used) */
    char ports[12];   /* '0'/'1' per member: eth2.10-eth2.13, ra0, rai0, ra1, rai1 */
} vlan_group;

/* Fills groups (VLAN_GROUP_MAX records) from the configuration key vlan_tag_group; returns 0. */
VLAN_GROUP_API int get_tag_group(vlan_group* groups);
/* Parses a group list (entries separated by 0x01; NULL reads as empty) into groups, in stored order.
 * A malformed entry ends the list with "parse error!" on the console; groups past the tenth are
 * dropped. The record after the last group gets valid = 0 (only that byte). Returns 0. */
VLAN_GROUP_API int get_vlan_group(const char* text, vlan_group* groups);

#ifdef __cplusplus
}
#endif
