/* Wi-Fi support library: per-instance configuration writes and the stored VLAN/IPTV group list.
 *
 * C interface, shared by the service controller and by programs outside it. Nothing here commits the
 * configuration store: committing is the caller's business. */
#pragma once

#define WLHELP_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ---- configuration writes (instance and band keys of indexed_key) -------------------------------- */

/* Sets key (n <= 1) or key followed by n (n > 1), then cut to 31 characters; the store's result
 * (-1 for a NULL key, as nvram_set). */
WLHELP_API int nvram_set_n(const char* key, int n, const char* value);
/* As nvram_set_n on key followed by the band digit when band > 0: wifi_mac with band 1 and n 2 sets
 * wifi_mac12. */
WLHELP_API int nvram_set_idx_n(const char* key, int band, int n, const char* value);
/* Both bands, 2.4 GHz first; 0 whatever the store answered, -1 for a NULL key. */
WLHELP_API int nvram_set_dual_band(const char* key, int n, const char* value);

/* ---- VLAN/IPTV groups (dvvlan_share) --------------------------------------------------------------- */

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
WLHELP_API int get_tag_group(vlan_group* groups);
/* Parses a group list (entries separated by 0x01; NULL reads as empty) into groups, in stored order.
 * A malformed entry ends the list with "parse error!" on the console; groups past the tenth are
 * dropped. The record after the last group gets valid = 0 (only that byte). Returns 0. */
WLHELP_API int get_vlan_group(const char* text, vlan_group* groups);

#ifdef __cplusplus
}
#endif
