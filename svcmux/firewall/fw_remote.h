// What the opening families of fw_remote.cpp build from, read whole from the stores before anything is
// written, and the pure builders of their lines: remote management, remote LAN access, USB storage
// access and the cwmp connection-request port.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "svcmux/firewall/fw_script.h"

namespace fw {

// The sources remote management lets in (fw_remote_type, 3 by default: any source).
struct remote_sources {
    bool complete;  // false: type 1 or 2 without its addresses, which stops the add after the hook
    std::vector<std::string> matches;  // the source match of each DNAT line; "" for any source
};

struct remote_settings {
    bool on;                                // fw_remote is the number 1
    std::optional<std::string> port;        // fw_remote_port (8443 by default); nullopt: refused
    std::optional<remote_sources> sources;  // nullopt: an address refused
};
remote_settings read_remote_settings();

// The add for group g: the chain, a hook for each WAN-side address (the WAN's, then the intranet's),
// then with complete sources their DNAT lines to the LAN address and the accept of REMOTE_FILTER.
rules remote_add_rules(int g, const std::vector<std::string>& addresses, const std::string& lan,
                       const std::string& port, const remote_sources& sources);

// Remote LAN access of a group whose WAN runs without NAT.
struct acc_lan_settings {
    bool on;                          // fw_acc_lan<g> a number not 0, and the group's WAN without NAT
    std::optional<std::string> lan;   // the group's lan_ipaddr
    std::optional<std::string> port;  // fw_acc_port<g>
};
acc_lan_settings read_acc_lan_settings(int g);
rules acc_lan_rules(int g, const std::string& lan, const std::string& port);

// A USB storage server opened to the WAN: its port when it is on, nullopt when off or refused.
std::optional<std::string> read_usb_port(const char* enable_key, const char* port_key, int default_port);

// The default WAN's cwmp connection-request port when cwmp is on.
std::optional<std::string> read_cwmp_port();

}  // namespace fw
