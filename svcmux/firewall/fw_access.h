// The families that open the router, or a LAN host, to the WAN for one service, and the kernel's DoS
// and SPI protection: remote management (REMOTE_NAT_<g>, REMOTE_FILTER; records remote_,
// remote_intranet_ and remote_hook_), remote LAN access (REMOTE_ACC_LAN_<g>; acc_lan_), USB storage
// access (USB_NAT, USB_FILTER; usb_ftp_, usb_http_), UPnP (MINIUPNPD_W, MINIUPNPD; upnp_,
// upnp_intranet_), DoS and SPI (DOS, DOS_DETECT, FWD_SPI; dos_) and the cwmp connection-request port
// (INPUT; cwmp_).
#pragma once

#include "svcmux/wan/wan_record.h"

void fw_remote_wan(const wanParams& wpar);
void fw_remote_group(int g);
void fw_remote_acc_lan(int g);
void fw_usb_wan(const wanParams& wpar);
void fw_usb_group(int g);
void fw_upnp_wan(const wanParams& wpar);
void fw_spi_wan(const wanParams& wpar);
void fw_spi_group(int g);

// Static parts, called by init.
void fw_init_dos();
void fw_init_upnp();

// Actions "remote", "usb", "acc_lan", "spi" and "cwmp". 0.
int fw_cmd_remote(int count, char* words[]);
int fw_cmd_usb(int count, char* words[]);
int fw_cmd_acc_lan(int count, char* words[]);
int fw_cmd_spi(int count, char* words[]);
int fw_cmd_cwmp(int count, char* words[]);
