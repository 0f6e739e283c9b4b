/* Wi-Fi support library: per-instance configuration writes, the stored VLAN/IPTV group list, the
 * driver's station table, its WPS state, the WPS LED and the radios' EEPROM MAC.
 *
 * C interface, shared by the service controller and by programs outside it. Nothing here commits the
 * configuration store: committing is the caller's business. */
#pragma once

#define WLHELP_API __attribute__((visibility("default")))

/* The VLAN/IPTV group record and its list parser, get_tag_group and get_vlan_group, are the
 * platform's and exported by this library as they always were. */
#include "platform/vlangroup/vlan_group.h"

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

/* ---- WPS (WSC) state of the driver ------------------------------------------------------------------ */

enum {
    WSC_PROFILE_SIZE = 936,   /* the received profile (0x0750) */
    WSC_PEER_INFO_SIZE = 198, /* the session peer (0x075C) */
    WSC_CONF_STATE_SIZE = 105 /* the current configured state (0x8BF2 "get_wsc_profile") */
};

/* The 0x8BEE query with the flags oid on the caller's socket (-1: one of its own); the ioctl result. */
WLHELP_API int ap_oid_query_info(unsigned long oid, int socket_id, const char* ifname, void* ptr,
                                 unsigned long ptr_length);
/* Status code; 0 after "ioctl error" when the query fails. */
WLHELP_API int getWscStatus(const char* ifname);
/* The AP PIN; 0 after "ioctl error" when the query fails. */
WLHELP_API unsigned int getAPPIN(const char* ifname);
/* 1 while the AP's WPS setup is locked; 0 also when the query fails. */
WLHELP_API int getSetupLock(const char* ifname);
/* The recommended channel width; 0 also when the query fails. */
WLHELP_API int getRecomWidth(const char* ifname);
/* Fills the WSC_PROFILE_SIZE-byte buffer; 0, or -1 after a console error. */
WLHELP_API int getWscProfile(const char* ifname, void* profile);
WLHELP_API int getWscProfile_new(const char* ifname, void* profile);
/* Fills the WSC_PEER_INFO_SIZE-byte buffer; 0, or -1 after a console error. */
WLHELP_API int getWscPeerInfoOnRunning(const char* ifname, void* info);
/* Asks for the current configuration into buf (its first 16-bit field: 1 unconfigured, 2 configured);
 * 0 whatever the driver answered. */
WLHELP_API int getCurrentWscProfile(const char* ifname, void* buf, int len);
/* The text of a WSC status code, "Unknown" for a code without one. */
WLHELP_API const char* getWscStatusStr(int status);
/* The last WSC loop's result (wps_proc_status): 0 to 10, 0 when unset. */
WLHELP_API int get_wsc_status(void);

/* ---- WPS LED, radio EEPROM MAC, driver version, leases and the association list ------------------- */

WLHELP_API void wps_led_off(void);
WLHELP_API void wps_led_active(void);
WLHELP_API void wps_led_error(void);
WLHELP_API void wps_led_aplock(void);
/* Off in bridge mode or when no radio is secured; the AP-lock pattern while either radio's setup is
 * locked; else on. */
WLHELP_API void wps_led_idle(void);
WLHELP_API void wps_led_error_sleep_idle(int seconds);

/* Writes wanted ("XX:XX:XX:XX:XX:XX") into the EEPROM image of ifname ("ra0" or "rai0") through the
 * driver when it differs (ignoring case) from what is there: 1 when written, 0 when not (also for a
 * wanted text that is not a MAC), -1 when the image cannot be read. */
WLHELP_API int set_ralink_wifi_mac(const char* ifname, const char* wanted);
/* The driver version text of band 0 (ra0) or another (rai0) into version (17 bytes at least), "N/A"
 * when the driver does not answer; returns 0. */
WLHELP_API int GetWifiDriverVersion(int band, char* version);
/* The station's leased IPv4 address (network order), 0 when none or when mac is not a MAC text. */
WLHELP_API unsigned int dhcp_lease_get_ip(const char* mac);

typedef struct wlan_assoc_dev {
    char mac[18];
    char ip[18]; /* "0.0.0.0" without a lease */
    struct wlan_assoc_dev* next;
} wlan_assoc_dev;

typedef struct wlan_assoc_info {
    unsigned int count;
    wlan_assoc_dev* head; /* the station listed last comes first */
} wlan_assoc_info;

WLHELP_API wlan_assoc_dev* _new_wlan_assoc_dev(void);
/* Fills info from the station-listing command; 1 when its output could be read, else 0. */
WLHELP_API int dv_get_wlan_assoc_info(wlan_assoc_info* info);
WLHELP_API void dv_free_wlan_assoc_info(wlan_assoc_info* info);

/* ---- WPS: UUID, mode, the WSC loop and the write-back of a received profile ------------------------ */

/* A new WPS UUID from ra0's MAC, set on both radios and in wifi_wsc_uuid_asc/_hex (not committed);
 * the result of the last configuration write. */
WLHELP_API int GenerateUUID(void);
/* 0 WPS not usable, 1 on 2.4 GHz only, 2 on 5 GHz only, 3 on both. */
WLHELP_API int get_dv_wps_mode(void);
/* Follows a running session on ra0 (which 0), rai0 (1) or both (2) to its end and leaves the result in
 * the volatile key wps_proc_status (1 PIN rejected, 2 success, 3 timeout, 8 overlap); 0 on success. */
WLHELP_API int mtk_wsc_process(int which);
/* Writes the credentials the band's radio received back for both bands, the other band's SSID made
 * by swapping the default prefix (or by the suffix _new always uses), commits and restarts the other
 * band. 0; 1 when the credentials hold a control character and nothing was written. */
WLHELP_API int mtk_wsc_profile_to_nvram(int band);
WLHELP_API int mtk_wsc_profile_to_nvram_new(int band);
/* Stores the session peer's MAC and device name in wps_sta_mac and wps_sta_devname; returns 0. */
WLHELP_API int mkt_get_current_wps_info(int band, int form);

#ifdef __cplusplus
}
#endif
