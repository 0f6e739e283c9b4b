// Router advertisements on the LAN: /etc/radvd.conf from the record, the delegated-prefix files and
// the WAN's state, and the radvd daemon.
#pragma once

#include <optional>
#include <string>

#include "svcmux/ipv6/ip6_config.h"

namespace radvd {

// What the configuration file is made from, read once by start_radvd.
struct settings {
    std::string lan_ifname;
    unsigned lan_mode = 2;
    unsigned wan_mode = IP6_DISABLED;  // as configured
    int effective_mode = IP6_DISABLED;
    bool wan_up = false;                    // /tmp/wan_uptime exists
    std::optional<std::string> wan_ifname;  // checked, for the 6to4 block
    std::optional<delegated_prefix> pd;
    std::optional<delegated_prefix> old_pd;
    std::optional<prefix_and_length> static_prefix;
    std::optional<prefix_and_length> rd_prefix;
    std::optional<std::string> lan_linklocal;
};

struct conf_text {
    std::string text;
    bool complete = true;  // false: the stateless LAN in a mode without a prefix rule (text cut short)
};

conf_text radvd_conf(const settings& s);

}  // namespace radvd

int start_radvd(const ip6_config& config);
int stop_radvd();
int start_radvd_default();
