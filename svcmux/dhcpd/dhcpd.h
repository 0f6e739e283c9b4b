// The DHCP server of a LAN group: its configuration file, the lease check, the reservation file and
// the server process, which runs under the group's own name (udhcpd_<g>) so that killall finds it.
#pragma once

#include <optional>
#include <string>

// -1 when g <= 0, else 0.
int start_dhcp_server(int g);
int stop_dhcp_server(int g);
// Writes the router-mode configuration file of group g, then checks the lease file and writes the
// reservation file. -1 when the configuration file cannot be made (then nothing else is done).
int create_dhcp_server_cfg(int g);

namespace dhcpd {

// What the configuration file says, every value in its checked form.
struct settings {
    std::string server;  // the group's address: also router and DNS server to the clients
    std::string start;
    std::string end;
    std::string interface;
    int group_id = 1;
    std::string netmask;
    std::string domain;  // "" leaves the line out
    long long lease_seconds = 86400;
};

// The settings of group g from the configuration store; AP-client bridge mode takes the un-indexed
// keys and group id 1. Nothing when a value the server cannot do without is missing or not of its
// form; a domain not of its form is left out. Refused values are said on the console.
std::optional<settings> read_settings(int g, bool bridge_mode);
// The configuration file's text.
std::string conf_text(const settings& s);

}  // namespace dhcpd
