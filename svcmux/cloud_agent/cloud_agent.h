// The cloud agent family's start and stop, and the access point's NAT rule that sends the router's
// own HTTP requests for its configured LAN address to the address it really holds.
#pragma once

#include <string_view>

int start_cloud_monitor();
int stop_cloud_agent();
// Nothing for an empty address; an address that is not a dotted IPv4 address (or the all-ones
// one) is refused on the console.
int apworkaround_start(std::string_view address);
int apworkaround_stop();
