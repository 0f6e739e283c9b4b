// Turning a radio off and on by its schedule. `wifi_if_on` (2.4 GHz) and `wifi_if_on1` (5 GHz)
// remember whether the schedule has the radio on, so that repeated calls change nothing.
#pragma once

// Each returns 1.
int start_wifi_sched();
int stop_wifi_sched();
int start_5g_wifi_sched();
int stop_5g_wifi_sched();
