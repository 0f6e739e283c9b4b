// The chain layout written by "init": flush, the chains, their hooks and ACCEPT_RULES.
#pragma once

#include "svcmux/firewall/fw_script.h"

namespace fw {

struct layout_settings {
    int mac_block_group = 1;  // the bridge whose traffic the MAC block hooks see
    int groups = 1;           // gGroupN
};

// From lan_bridge_enable, apcli_remoteap_band and /tmp/wan_uptime.
layout_settings read_layout_settings();
// The flush, the chains and their hooks; ACCEPT_RULES follows the static families.
rules layout_rules(const layout_settings& settings);
rules accept_rules(const layout_settings& settings);

}  // namespace fw
