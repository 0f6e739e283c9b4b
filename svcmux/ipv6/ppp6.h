// IPv6 over PPPoE: a pppd of its own for IPv6 (ppp6, process name pppd_ip6), or IPv6 in the IPv4
// WAN's PPPoE session (ppp1), and the PPP link-up hook that then starts the WAN's addressing.
#pragma once

#include <optional>
#include <string>

#include "svcmux/ipv6/ip6_config.h"

int start_ppp6(const ip6_config& config);
// Starts the IPv6 PPP session, separate or shared.
void set_pppd6_cmd(const ip6_config& config);
int stop_ppp6();
int start_ipv6pppup();

namespace ppp6 {

// The password reaches pppd through this option file, its owner's only; never under /tmp.
inline constexpr const char* kSecrets = "/etc/ppp/ip6_secrets";

// What the IPv6 pppd line is made of, every value checked.
struct pppd_settings {
    std::string l2_ifname;
    std::string user;
    std::string service;  // empty: no service option
    bool password = false;
    int mru = 1492;
};

std::string pppd6_command(const pppd_settings& s);

}  // namespace ppp6
