// The Wi-Fi isolation module: which wireless interfaces may not reach the LAN (main SSIDs with AP
// isolation on, guest SSIDs not allowed to the LAN) and the LAN addresses it protects.
#pragma once

#include <string>

int start_wifi_isolation();
int stop_wifi_isolation();
// The kernel's index of the interface; 0 when it has none.
int get_ifindex(const char* name);
// The interface's link-local and global IPv6 addresses (the last of each listed), left as they are
// when it has none; 1 when the kernel's list cannot be read, else 0.
int get_if_ipv6addr(const std::string& ifname, std::string& local, std::string& global);
