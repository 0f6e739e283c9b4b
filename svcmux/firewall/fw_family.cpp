/*
 * Turns WAN, group and intranet numbers into checked texts for the rule families. A lookup ends at
 * the first missing or refused value, so a wan_link is never handed out half filled.
 */
#include "svcmux/firewall/fw_family.h"

#include "platform/store/store.h"
#include "svcmux/firewall/fw_check.h"
#include "svcmux/firewall/fw_dual.h"
#include "svcmux/netutil.h"

namespace fw {

std::optional<std::string> wan_ifname_of(int w) {
    return checked(form::ifname, "WAN interface", store::rt("wan", "wanif_", w));
}

std::optional<wan_link> wan_link_of(int w) {
    auto ifname = wan_ifname_of(w);
    if (!ifname) return std::nullopt;
    // An interface without an address becomes an empty text here, which checked answers with
    // nullopt, so both failures leave by the same path.
    auto address = checked(form::ipv4, "WAN address", getIPAddress(*ifname).value_or(""));
    if (!address) return std::nullopt;
    return wan_link{*ifname, *address};
}

std::optional<std::string> lan_address_of(int g) {
    return checked(form::ipv4, "LAN address", store::cfg_n("lan_ipaddr", g));
}

std::optional<wan_link> dual_intranet_link() {
    auto ifname = dual_intranet_ifname();
    if (!ifname) return std::nullopt;
    auto address = checked(form::ipv4, "intranet address", getIPAddress(*ifname).value_or(""));
    if (!address) return std::nullopt;
    return wan_link{*ifname, *address};
}

std::optional<std::string> port_of(std::string_view what, int port) {
    // Going through text lets the port form do the range check: 0 or -1 becomes "0" or "-1" and is
    // refused.
    return checked(form::port, what, std::to_string(port));
}

int for_group_word(int count, char* words[], void (*driver)(int g)) {
    const int g = count >= 1 ? store::to_int(words[0]) : 0;
    if (g >= 1) {
        driver(g);
        return 0;
    }
    for (int n = 1; n <= gGroupN; ++n) driver(n);
    return 0;
}

}  // namespace fw
