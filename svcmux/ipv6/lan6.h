// The LAN side of IPv6 as one unit: DHCPv6 server, router advertisements, DNS proxy, firewall and MLD,
// restarted only when the delegated prefix or the WAN's DNS servers changed; and the WAN address of
// the prefix-only case.
#pragma once

#include <string_view>

#include "svcmux/ipv6/ip6_config.h"

int __start_lan6(const ip6_config& config);
int start_lan6();
int stop_lan6();
int restart_lan6();
int lan6_update_changed_files();
int compare_files(std::string_view old_file, std::string_view new_file);
void handle_no_na_but_only_pd(const ip6_config* config);
void lan6_del_no_na_addr();
