// The rc_firewall applet (firewall_main is declared with the other applets in svcmux/applets.h): each
// run writes the change as one shell script of iptables lines, /tmp/rule, and runs it once with IPv4
// forwarding off. What earlier runs added is known only through the undo records of the rule families
// (runtime section "firewall", kept by the script's own notes: fw_record.h) and the WAN event recorded
// per WAN.
#pragma once

#include "svcmux/wan/wan_record.h"

// The WANs and LAN groups that the loops over all of them cover.
extern int gWanN;
extern int gGroupN;

// WAN events, as recorded in "firewall"/wan_event_.
enum : int {
    FW_EVENT_UP = 1,
    FW_EVENT_DEMAND_UP = 2,
    FW_EVENT_DOWN = 3,
    FW_EVENT_INIT = 4,
    FW_EVENT_DEINIT = 5
};

namespace fw {
// What fw_cmd_dispatch returns when the script could not be written whole: it was removed unrun.
inline constexpr int kScriptCut = -2;
}  // namespace fw

// words[0] is the action; the handler's result, -1 for a missing or unknown action (the script file
// is then left as it was), or fw::kScriptCut.
int fw_cmd_dispatch(int count, char* words[]);

// Adds one line to the script of the run: "/usr/sbin/iptables " and the rule text, cut at 1004
// characters. -1 when no script is open.
int fw_rule(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Action handlers: the number of words after the action word, and those words.
int fw_init(int count, char* words[]);
int fw_cmd_start(int count, char* words[]);
int fw_cmd_save(int count, char* words[]);
int fw_group(int count, char* words[]);
int fw_wan(int count, char* words[]);

void fw_group_apply(int g);
void fw_wan_L3(wanParams& wpar);
// The runtime parameters of WAN w and its recorded event; -1 when the WAN has none.
int fw_fillWanParam(wanParams& wpar, int w);
// Records the event for WAN w, or for WANs 1..gWanN when w <= 0.
void fw_new_wan_event(int event, int w);
