// The DHCPv6 client of the IPv6 WAN (address and delegated prefix) and its prefix-only form.
#pragma once

#include <optional>
#include <string>

#include "svcmux/ipv6/ip6_config.h"

namespace dhcp6c {

enum request : unsigned { kAddress = 1, kPrefix = 2 };

struct settings {
    std::string ifname;  // checked
    std::string lan_ifname;
    unsigned requests = kAddress | kPrefix;
    bool prefix_only_client = false;  // the stateless start: "ia-pd 11, rapid-commit"
    std::optional<std::array<uint8_t, 8>> ifid;
};

std::string dhcp6c_conf(const settings& s);
std::string infoonly_conf(const std::string& ifname);

}  // namespace dhcp6c

int start_dhcp6c();
int __start_dhcp6c(const ip6_config& config);
int stop_dhcp6c();
void dhcp6c_duid_setup(const ip6_config& config);
int wan_if_has_global_ip(const char* ifname);
int start_stateless();
int stateless_start_dhcp6c(const ip6_config& config);
int stop_stateless();
