// The L2TP connection of a WAN: the intranet side shared with PPTP (a fixed address, or a DHCP client
// whose script runs "rc wan l2tp N"), then the outside openl2tpd from /etc/openl2tpd.conf, which
// starts pppd itself with /etc/ppp/options. Stopped by stop_ppp, which stops openl2tpd too.
#pragma once

#include <optional>
#include <string>

#include "svcmux/wan/wan_record.h"

int start_l2tp_main(wanParams& wpar);
// Stage 2: the tunnel, from a record read from the configuration. 0; -1 when a value is refused.
int start_l2tpd(wanParams& wpar);
// Write their files owner-only (/etc/openl2tpd.conf holds the password). 0; -1 when a value is
// refused or the file cannot be written.
int create_openl2tpd_config(wanParams& wpar);
int create_ppp_config(wanParams& wpar);
// The text with every '%' doubled.
std::string l2tp_escape_percent(const std::string& text);

namespace wan {
// What /etc/openl2tpd.conf is made of, every value checked.
struct l2tp_tunnel {
    std::string name;  // the product name: the tunnel's and the session's
    std::string server;
    std::string user;
    std::string password;
    bool on_demand = false;
    int idle_seconds = 0;
};

std::string openl2tpd_config(const l2tp_tunnel& tunnel);
// The text of /etc/ppp/options; nothing when the MTU is refused (said on the console).
std::optional<std::string> l2tp_ppp_options(const wanParams& wpar);
// The two L2TP lines of /etc/services added to its text where missing, the TCP line first.
std::string services_with_l2tp(const std::string& services);
}  // namespace wan
