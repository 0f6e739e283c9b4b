// The PPTP connection of a WAN: an intranet side (a fixed address with its policy table and source
// NAT, or a DHCP client whose script runs "rc wan pptp N"), then the tunnel's pppd from its option
// file, started by start_ppp like a PPPoE link and stopped by stop_ppp.
#pragma once

#include <optional>
#include <string>

#include "svcmux/wan/wan_record.h"

int start_pptp_main(wanParams& wpar);
int start_pptp_intranet(wanParams& wpar);
// Stage 2: the tunnel, from a record read from the configuration. 0; -1 when a value is refused.
int start_pptpd(wanParams& wpar);
// Writes /etc/option.pptp, owner-only. 0; -1 when a value is refused or the file cannot be written.
int create_pptp_config(wanParams& wpar);

namespace wan {
// The text of /etc/option.pptp from checked values and the server's checked address or name;
// nothing when a value is refused (said on the console).
std::optional<std::string> pptp_options(const wanParams& wpar, const std::string& server);
}  // namespace wan
