// The rc_wan applet.
#pragma once

int wan_main(int argc, char** argv);

// Set to 1 by the reset action for the rest of the process: a down it causes is logged as the daily
// automatic disconnection.
extern int g_auto_reset;
