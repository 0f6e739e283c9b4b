// Starting and stopping whole WAN connections: layer 2, then the connection type's start, with the
// WAN kept in the runtime lists of running connections; the stop in reverse.
#pragma once

#include "svcmux/wan/wan_record.h"

enum { WAN_ACTION_START = 1, WAN_ACTION_STOP = 2 };

// Starts (stops) WAN idWan, or all WANs 1..3 when idWan is 0 (records read afresh: the configuration
// for a start, the runtime store for a stop). 0.
int wan_action(wanParams& wpar, int kind);
int wan_start_con(wanParams& wpar);
int wan_stop_con(wanParams& wpar);
int is_wan_enable(const wanParams& wpar);
// 1 when /proc/mounts shows a /dev/sd device mounted, else 0.
int usb_storage_mounted();

// Boot-time preparation: the WAN defaults (those of AP-client bridge mode, or plain DHCP again once the
// user left it), the DSL line, the WAN link monitor. 0.
int wan_init();
// The DSL line went up (down): every DSL WAN stops, and on up starts again. 0.
int wan_dsl_linkup();
int wan_dsl_linkdown();
// A new DSL line mode: the line stops, the DSL WANs stop, the line starts again. dsl_check_init's result.
int wan_dsl_mode_change();
