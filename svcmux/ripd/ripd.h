// RIP: /etc/zebra.conf and /etc/ripd.conf from the RIP settings of each LAN group (`rt_rip_version`,
// `rt_rip_direction`), and the daemons that read them. Private static routes (/tmp/sroute) and each
// group's own LAN network are kept out of what a group's WAN side advertises.
#pragma once

#include <string>
#include <vector>

// -1 when a file cannot be written whole, else 0.
int create_rip_daemon_cfg();
int start_rip_daemon();
int stop_rip_daemon();

namespace ripd {

// An interface RIP runs on, with its address and dotted mask ("" when it has none).
struct rip_if {
    std::string name;
    std::string address;
    std::string mask;
};

// The RIP settings of one LAN group.
struct group_cfg {
    int group = 0;
    std::string version;    // first character the RIP version; second 'M' for multicast
    std::string direction;  // 'i' receive only, 'o' send only, anything else both
    std::string lan_ifname;
    std::vector<rip_if> ifs;  // where RIP runs: the LAN side (with NAT), then the WAN side
    std::string lan_net;      // "network/prefix" of the group's LAN, "" when unknown
};

struct private_route {
    std::string target;  // network/prefix
    int group = 0;
};

// The enabled groups, in order.
std::vector<group_cfg> read_groups();
// The private routes of the /tmp/sroute text.
std::vector<private_route> read_private_routes(const std::string& text);
// RIP version 1 knows no prefixes: a target shorter than 32 bits is widened to its address class.
std::string rip1_target(const std::string& target);

std::string zebra_conf(const std::string& password, const std::vector<group_cfg>& groups);
// With no private-route list (nullptr) the file ends after the distribute lists.
std::string ripd_conf(const std::string& password, const std::vector<group_cfg>& groups,
                      const std::vector<private_route>* routes);

}  // namespace ripd
