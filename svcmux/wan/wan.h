// The rc_wan applet (wan_main is declared with the other applets in svcmux/applets.h).
#pragma once

// Bit 0: the WANs are started automatically (auto, restart, linkup); bit 1: a WAN starts for the
// first time since boot. Valid for the rest of the process.
extern int g_auto_start;
// Set to 1 by the reset action for the rest of the process: a down it causes is logged as the daily
// automatic disconnection.
extern int g_auto_reset;
