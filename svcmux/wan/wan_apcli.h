// The AP-client uplinks (WAN 2 on 2.4 GHz, WAN 3 on 5 GHz) driven through the AP-client library.
#pragma once

#include <string>

// "/tmp/apcli/start_once_<band>": the band's AP-client service has been started since boot.
std::string apcli_start_once_path(int band);

// The rc_wan actions whose word contains "apcli", for WAN n (2, 3, or 100 for both); `usage` prints
// the applet's usage. Always 0: refusals are said on the console.
int wan_apcli_action(const std::string& action, int n, void (*usage)());
