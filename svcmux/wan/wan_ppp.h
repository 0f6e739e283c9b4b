// The PPP connections of a WAN: PPPoE and PPPoA run by the outside pppd, which the outside start_ppp
// starts (and restarts) from the command line left in the runtime store. Each WAN's daemons run
// under names of their own (/var/w/pppd_N, /var/w/start_ppp_N), so that a stop ends only its WAN's.
#pragma once

#include <optional>
#include <string>

#include "svcmux/ppp_options.h"
#include "svcmux/wan/wan_record.h"

// The connection start of a PPPoE or PPPoA WAN: the intranet side, IPv6 when it shares the PPP
// session, then start_ppp. start_ppp's result.
int start_ppp_connection(wanParams& wpar);
// Leaves the pppd line of the WAN in the runtime store and starts start_ppp_N in the background.
// 0 started; -1 refused (the refusal, when not an unsupported access type, on the console).
int start_ppp(wanParams& wpar);
// The dual-access intranet side of a PPPoE WAN over Ethernet in the Russian region. 0.
int start_pppoe_intranet(wanParams& wpar);
int stop_ppp(wanParams& wpar);
// The PPP stop that keeps the WAN's DHCP client (the intranet side of a tunnel) running.
int stop_ppp_soft(wanParams& wpar);
void create_ppp_links(const wanParams& wpar);
// The daily reconnection of a PPPoE or PPPoA WAN. 0, or -1 for another connection type or a record
// that cannot be read.
int wan_reset(wanParams& wpar);

namespace wan {
// Longest pppd line: the board's start_ppp reads it into a buffer of 512 bytes.
inline constexpr size_t kMaxPppdLine = 511;
// Longest plugin part of the line.
inline constexpr size_t kMaxPppPlugin = 255;

// What the pppd line is made of, every value in its checked form.
struct pppd_line {
    int n = 0;
    std::string plugin;   // the plugin part, service name escaped
    std::string user;     // escaped for one shell pass
    std::string secrets;  // the password option file, empty for no password
    int mtu = 1492;
    bool shared_ipv6 = false;
    bool debug = false;
    std::string fixed_ip;  // empty for none
    int idle_seconds = 0;
    bool demand = false;
    int echo_failure = 3;
    int echo_interval = 10;
};

// The pppd command line, or nothing when it would be longer than the board takes.
std::optional<std::string> pppd_command(const pppd_line& line);
// The per-WAN password option file, readable by its owner only; never under /tmp.
std::string ppp_secrets_path(int n);

// The intranet side's DHCP client under the WAN's name, with its script; then the wait.
void start_intranet_dhcp(int n, const std::string& ifname, const char* script, int wait_seconds);
}  // namespace wan
