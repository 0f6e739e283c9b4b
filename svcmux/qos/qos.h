// Uplink QoS (rc_qos): the priority module's rules, the HTB tree on the WAN interface and the DSCP
// marks of forwarded packets.
#pragma once

#include <string>

int start_qos();
int stop_qos();
// Opens the module's channel, resets its rules and prepares the WAN interface (and its HTB tree).
void qos_init();
// The uplink rate in kbit/s.
int qos_get_uplink_rate();
void qos_setup_htb(const std::string& ifname, int rate);
// Sends the rules of a stored rule list (records split at 0x01, fields at 0x02).
void qos_apply_rules(const std::string& list);
void qos_add_dscp_rules();
void qos_del_dscp_rules();
