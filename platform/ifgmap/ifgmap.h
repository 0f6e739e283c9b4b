/* Interface groups and operating modes: which LAN group (bridge group<g>, policy table g + 100)
 * each WAN belongs to, which WAN is the default one, and whether the router runs as an access point
 * or a WDS repeater. C linkage: on a board this is the vendor's closed library. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum { IFGMAP_WAN = 1, IFGMAP_LAN_GROUP = 5 };

int ifgmap_get_gid(int kind, int wan);   /* group of WAN `wan` (kind 1); 0 when it has none */
int ifgmap_get_wanid(int kind, int gid); /* WAN of group `gid` (kind 5); 0 when it has none */
int ifgmap_get_if_num(int kind);         /* number of LAN groups (5) or WAN interfaces (1) */
int get_default_wan(void);               /* WAN id owning the main default route; 0 for none */
int get_ap_mode_enable(void);
int get_wds_repeater_enable(void);
int vlan_hidden_Intranet(void);
int l2tp_supported(void);

/* Group contexts. */
int mk_gid_g(int g);
int switch_gid(int id, int* saved); /* < 0 on failure */
int restore_gid(int saved);
int SYSTEM_GID(int id, const char* format, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif
