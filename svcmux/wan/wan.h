// The rc_wan applet (wan_main is declared with the other applets in svcmux/applets.h).
#pragma once

// Set to 1 by the reset action for the rest of the process: a down it causes is logged as the daily
// automatic disconnection.
extern int g_auto_reset;
