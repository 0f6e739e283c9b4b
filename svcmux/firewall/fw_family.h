// What the opening families (remote management, LAN access, USB access, UPnP, SPI, cwmp) share: the
// checked values of a WAN and a group, their undo records, and the standard drivers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ifgmap/ifgmap.h"
#include "svcmux/firewall/firewall.h"
#include "svcmux/firewall/fw_record.h"

namespace fw {

// A WAN's interface (runtime "wan"/wanif_) and its IPv4 address, each checked.
struct wan_link {
    std::string ifname;
    std::string address;
};
std::optional<std::string> wan_ifname_of(int w);
// nullopt when the interface or its address is missing or refused.
std::optional<wan_link> wan_link_of(int w);
// The group's lan_ipaddr, checked.
std::optional<std::string> lan_address_of(int g);
// In the dual-access case, the intranet interface and its address; nullopt otherwise or when either
// is missing or refused.
std::optional<wan_link> dual_intranet_link();
// A port number read from a setting, as text; nullopt (and a console line) outside 1..65535.
std::optional<std::string> port_of(std::string_view what, int port);

// Per WAN: the WAN's group (none: nothing) deleted, then added on event up.
template <class Delete, class Add>
void per_wan(const wanParams& wpar, Delete del, Add add) {
    const int g = ifgmap_get_gid(IFGMAP_WAN, wpar.idWan);
    if (g < 1) return;
    del(g);
    if (wpar.wan_event == FW_EVENT_UP) add(wpar.idWan, g);
}

// Per group: deleted, then added when the group's WAN has parameters and its event is up.
template <class Delete, class Add>
void per_group(int g, Delete del, Add add) {
    del(g);
    const int w = ifgmap_get_wanid(IFGMAP_LAN_GROUP, g);
    if (w < 1) return;
    wanParams wpar;
    if (fw_fillWanParam(wpar, w) == 0 && wpar.wan_event == FW_EVENT_UP) add(w, g);
}

// An action's optional group number: absent or below 1, every group 1..gGroupN; else that group. 0.
int for_group_word(int count, char* words[], void (*driver)(int g));

}  // namespace fw
