// What the wireless side does at boot before its applet starts the radios.
#pragma once

// Prints "RC: wifi_init()" and returns 0: the radios are readied by rc_wlan start later on.
int wifi_init();
