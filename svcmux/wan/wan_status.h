// The WAN status file /tmp/w/info_N and the demand file /tmp/w/demand_N, which the DHCP client's and
// pppd's scripts leave for the up handlers, and /etc/resolv.conf written from the status.
#pragma once

enum { WAN_INFO_FIELD = 20, WAN_INFO_DOMAIN = 256 };

struct wan_info {
    char dns1[WAN_INFO_FIELD];
    char dns2[WAN_INFO_FIELD];
    char dns3[WAN_INFO_FIELD];
    char route[WAN_INFO_FIELD];
    char ip[WAN_INFO_FIELD];
    char subnet[WAN_INFO_FIELD];
    char domain[WAN_INFO_DOMAIN];
    int lease;
    char serverid[WAN_INFO_FIELD];
};

// Clears the record and fills it from /tmp/w/info_N: the first three dns lines, the first route, ip,
// subnet, domain and serverid, the last lease. A value too long for its field is skipped, never cut.
// 0, or -1 when the file cannot be opened (the record stays cleared).
int parse_wan_info(int n, wan_info* info);

// Empties both texts and fills them from the local and remote lines of /tmp/w/demand_N (a later line
// replaces an earlier one; a value longer than 19 characters is skipped). 0, or -1 without the file.
int parse_demand_info(int n, char (&local)[WAN_INFO_FIELD], char (&remote)[WAN_INFO_FIELD]);

// Rewrites /etc/resolv.conf with one "nameserver" line per non-empty server, in order. 0, or -1 when
// the file cannot be written.
int write_resolv_conf(const char* const servers[3]);

// The position in text after its leading run of ch.
const char* skip_char(const char* text, char ch);
