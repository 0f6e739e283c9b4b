// The DHCPv6 server of the LAN: /etc/dhcp6s.conf and the dhcp6s daemon.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "svcmux/ipv6/ip6_config.h"

namespace dhcp6s {

struct settings {
    std::string lan_ifname;
    std::optional<std::string> dns;  // the LAN's link-local address
    std::vector<std::string> sip;
    std::vector<std::string> ntp;
    bool stateful = false;
    std::optional<prefix_and_length> pool;
};

std::string dhcp6s_conf(const settings& s);

}  // namespace dhcp6s

int start_dhcp6s(const ip6_config& config);
int stop_dhcp6s();
