/* Wi-Fi support library: per-instance configuration writes, the stored VLAN/IPTV group list and the
 * driver's station table.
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

/* ---- station table and rates ------------------------------------------------------------------------ */

enum {
    WL_MAC_TABLE_SIZE = 4644,   /* the driver's station table: a 32-bit count and 116 entries of 40 bytes */
    WL_MAC_TABLE_ENTRIES = 116, /* stations per radio */
    WL_STA_RECORDS_MIN = 233,   /* what a caller of the record form or the slot form provides */
    MCS_RATE_TABLE_SIZE = 228
};

/* One associated station of the record form. */
typedef struct wlan_sta_info {
    char mac[20]; /* "%02X:%02X:%02X:%02X:%02X:%02X" */
    int band;     /* 0 ra0 (2.4 GHz), 1 rai0 (5 GHz); -1 in the record after the last station */
    unsigned int ap_index;
    signed char rssi;    /* chain 0, dBm */
    unsigned int signal; /* percent, from rssi */
    signed char rssi0, rssi1, rssi2;
    unsigned int link_rate; /* Mbps, the transmit rate */
    unsigned int tx_rate;   /* Mbps */
    unsigned int rx_rate;   /* Mbps */
    unsigned int idle;      /* always 0 */
    unsigned int assoc_time;
    unsigned char phy_mode; /* 0 CCK, 1 OFDM, 2 HT mixed, 3 HT greenfield, 4 and above VHT */
} wlan_sta_info;

/* PHY rates in 0.5-Mbps units, by the index getRate computes. */
WLHELP_API extern const int MCSMappingRateTable[MCS_RATE_TABLE_SIZE];

/* The buffer the driver writes its station table into: one per process, so the listing is not
 * reentrant. C++ code names it wl_mac_table, which no program's own "table" can clash with. */
#ifdef __cplusplus
WLHELP_API extern unsigned char wl_mac_table[WL_MAC_TABLE_SIZE] __asm__("table");
#else
WLHELP_API extern unsigned char table[WL_MAC_TABLE_SIZE];
#endif

/* Stores the rate of the rate word's low 16 bits in Mbps at rate; returns the number of spatial
 * streams (0 for CCK and OFDM). */
WLHELP_API int getRate(unsigned int word, unsigned int* rate);
/* The stations of ra0, then rai0, as MAC texts in slots of len bytes (each cut to len - 1 characters
 * and terminated); the caller zeroes buf, of at least WL_STA_RECORDS_MIN slots. Returns 0. */
WLHELP_API int get_all_assoc_mac(char* buf, int len);
/* The stations as records of at least WL_STA_RECORDS_MIN, the one after the last with band -1.
 * Returns 0. get_wl_device_iface is the same. */
WLHELP_API int get_assoc_wlan_mac_iface(wlan_sta_info* stations);
WLHELP_API int get_wl_device_iface(wlan_sta_info* stations);

#ifdef __cplusplus
}
#endif
