// The AP-client library: the 2.4 GHz (band 1) and 5 GHz (band 2) uplinks to a remote access point.
// On a board it is the vendor's closed library. This stand-in keeps no state of its own: each call
// appends one line (its name and arguments) to /tmp/apcli/calls, and the link of band b is up while
// /tmp/apcli/link_<b> holds "1", which the link monitor of the lab or a test writes.
#pragma once

// Prepares the AP-client connection service at boot.
void apcli_connect_init();
// A printable name of the band for trace lines: "2G", "5G", or "2G+5G" for 3.
const char* apcli_band_str_get(int band);
// Non-zero when the band's AP-client interface was started (its link is up).
int apcli_link_start_interface(int band);
void apcli_start_apcli_link_monitor(int band, int flag);
void apcli_link_stop_interface(int band);
// The band's AP-client interface: apcli0 (band 1), apclii0 (band 2), "" for any other band.
const char* apcli_interface_apcli_get(int band);
