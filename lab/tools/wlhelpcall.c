/* The lab's outside Wi-Fi program: one call of the Wi-Fi support library per run, its result printed
 * on a line of its own (the library prints its diagnostics around it).
 *
 *   wlhelpcall stations          get_all_assoc_mac ("slot MAC"), then get_assoc_wlan_mac_iface
 *                                ("station BAND AP MAC RSSI SIGNAL TX RX SECONDS")
 *   wlhelpcall wps WHICH         mtk_wsc_process: "wps RETURN STATUS" (STATUS from get_wsc_status)
 *   wlhelpcall uuid              GenerateUUID: "uuid RESULT"
 *   wlhelpcall wps_mode          get_dv_wps_mode: "wps_mode MODE"
 *   wlhelpcall mac IF [WANTED]   set_ralink_wifi_mac: "mac RESULT"
 *   wlhelpcall version BAND      GetWifiDriverVersion: "version TEXT"
 *   wlhelpcall lease MAC         dhcp_lease_get_ip: "address ADDRESS"
 *   wlhelpcall assoc             dv_get_wlan_assoc_info: "assoc RESULT COUNT", then "assoc MAC ADDRESS"
 *
 * It includes the library's public header only and links the installed shared library. */
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libwlhelp/wlhelp.h"

enum { SLOT = 18 };

static int stations(void) {
    static char slots[WL_STA_RECORDS_MIN * SLOT];
    static wlan_sta_info records[WL_STA_RECORDS_MIN];
    int i;
    memset(slots, 0, sizeof slots);
    get_all_assoc_mac(slots, SLOT);
    for (i = 0; i < WL_STA_RECORDS_MIN && slots[i * SLOT] != '\0'; ++i) printf("slot %s\n", &slots[i * SLOT]);
    get_assoc_wlan_mac_iface(records);
    for (i = 0; i < WL_STA_RECORDS_MIN && records[i].band != -1; ++i)
        printf("station %d %u %s %d %u %u %u %u\n", records[i].band, records[i].ap_index, records[i].mac,
               records[i].rssi, records[i].signal, records[i].tx_rate, records[i].rx_rate,
               records[i].assoc_time);
    return 0;
}

static int wps(const char* which) {
    int rc = mtk_wsc_process(atoi(which));
    printf("wps %d %d\n", rc, get_wsc_status());
    return 0;
}

static const char* dotted(unsigned int address) {
    struct in_addr a;
    a.s_addr = address;
    return inet_ntoa(a);
}

static int assoc(void) {
    wlan_assoc_info info;
    wlan_assoc_dev* dev;
    int rc = dv_get_wlan_assoc_info(&info);
    printf("assoc %d %u\n", rc, info.count);
    for (dev = info.head; dev != NULL; dev = dev->next) printf("assoc %s %s\n", dev->mac, dev->ip);
    dv_free_wlan_assoc_info(&info);
    return 0;
}

static int usage(void) {
    fputs(
        "usage: wlhelpcall stations | wps WHICH | uuid | wps_mode | mac IF [WANTED] | version BAND | lease "
        "MAC"
        " | assoc\n",
        stderr);
    return 2;
}

int main(int argc, char** argv) {
    const char* what = argc > 1 ? argv[1] : "";
    char version[17];
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (strcmp(what, "stations") == 0) return stations();
    if (strcmp(what, "wps") == 0 && argc == 3) return wps(argv[2]);
    if (strcmp(what, "uuid") == 0) return printf("uuid %d\n", GenerateUUID()) < 0;
    if (strcmp(what, "wps_mode") == 0) return printf("wps_mode %d\n", get_dv_wps_mode()) < 0;
    if (strcmp(what, "mac") == 0 && (argc == 3 || argc == 4))
        return printf("mac %d\n", set_ralink_wifi_mac(argv[2], argc == 4 ? argv[3] : NULL)) < 0;
    if (strcmp(what, "version") == 0 && argc == 3) {
        GetWifiDriverVersion(atoi(argv[2]), version);
        return printf("version %s\n", version) < 0;
    }
    if (strcmp(what, "lease") == 0 && argc == 3)
        return printf("address %s\n", dotted(dhcp_lease_get_ip(argv[2]))) < 0;
    if (strcmp(what, "assoc") == 0) return assoc();
    return usage();
}
