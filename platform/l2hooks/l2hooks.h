// The board's layer-2 device operations for the WAN: the DSL line, its ATM and PTM devices, the
// Ethernet WAN port's link and generic VLAN devices. This board has no DSL modem and no generic VLAN
// driver, so every operation returns at once with its constant result; with /tmp/rc_debug present
// each call shows on the console, so that a trace tells where a board with the hardware would act.
#pragma once

struct wanParams;

int start_dsl();
void stop_dsl();
int dsl_check_init_hook(const char* message);
int atm_qos_n(const wanParams* wpar);
int ptmctl_set_config(const wanParams* wpar);
void ptmctl_create_dev(int unit, int channel, const char* device);
void ptmctl_del_dev(int unit, int channel);
int ptmctl_del_config(const wanParams* wpar);
// -2 tells the caller that the PVC could not be added: no device is made for it.
int atmctl_vcc_add(const wanParams* wpar);
void atmctl_create_dev(int unit, int vpi, int vci, const char* device);
void atmctl_del_dev(int vpi, int vci);
int atmctl_vcc_del(const wanParams* wpar);
void eth_wan_link_setup();
void eth_wan_link_de_setup();
void system_vlan_create(const char* device, const char* vlan_ifname, int vlan_id, int vlan_pri, int bridge);
void system_vlan_delete(const char* vlan_ifname);
