// The AP-client library: the 2.4 GHz (band 1) and 5 GHz (band 2) uplinks to a remote access point.
// On a board it is the vendor's closed library. This stand-in keeps no state of its own: each call
// appends one line (its name and arguments) to /tmp/apcli/calls, and the link of band b is up while
// /tmp/apcli/link_<b> holds "1", which the link monitor of the lab or a test writes.
#pragma once

// Prepares the AP-client connection service at boot.
void apcli_connect_init();
void apcli_connect_mark_rc_ready();
// Non-zero once the service was marked ready (/tmp/apcli/rc_ready exists in the stand-in).
int apcli_connect_if_rc_ready();
// 2: ready for connect; 1: the radios must be restarted first; anything else: not ready. The stand-in
// answers what /tmp/apcli/ready_<band> holds, 2 without the file.
int apcli_connect_ready_for_connect(int band);
// Whether the set-up wizard has just scanned the band (/tmp/apcli/no_rescan_<band> exists).
int apcli_no_rescan_in_wizard(int band);
void apcli_clear_no_rescan_in_wizard(int band);
// Scans for the remote AP; /tmp/apcli/scan_<band> holds "found updated" (two numbers), 0 0 without it.
void apcli_scan_sync_remote_ap_channel(int band, int mode, int* found, int* updated);
void apcli_stop_apcli_link_monitor(int band);
void apcli_service_start(int band);
void apcli_service_stop(int band);
// A site survey of the band: prepared, made, then its list of remote APs fetched and listed. The
// stand-in has no radio: the survey finds what /tmp/apcli/survey_<band> holds (one AP a line), and
// the listing prints it to the standard output of the caller. The list is the library's and holds
// until the next call.
void apcli_scan_init(int band, int mode);
void apcli_scan(int band, int mode, int flag);
const char* apcli_get_apclist(int band, int mode);
void apcli_list_ap(const char* list);
// The LAN group interface that carries the band in AP-client bridge mode.
const char* apcli_interface_group_get(int band);
// A printable name of the band for trace lines: "2G", "5G", or "2G+5G" for 3.
const char* apcli_band_str_get(int band);
// Non-zero when the band's AP-client interface was started (its link is up).
int apcli_link_start_interface(int band);
void apcli_start_apcli_link_monitor(int band, int flag);
void apcli_link_stop_interface(int band);
// The band's AP-client interface: apcli0 (band 1), apclii0 (band 2), "" for any other band.
const char* apcli_interface_apcli_get(int band);

// A setting of the band's uplink (1: 2.4 GHz, 2: 5 GHz), such as "apcli_remoteap_ssid", never null:
// the stand-in answers the first line of /tmp/apcli/<key>_<band>, "" without the file. The text
// is the library's and holds until the next call.
const char* apcli_nvram_get(int band, const char* key);
