/*
 * Decides from the region and wan_mode whether dual access applies, and puts that test before the
 * interface lookup, so outside the case the interface setting is not read.
 */
#include "svcmux/firewall/fw_dual.h"

#include "platform/factory/factory.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "svcmux/firewall/fw_check.h"

namespace fw {

// L2TP also needs l2tp_supported(); pptpc and pppoe need only the region.
bool dual_access() {
    const std::string mode = store::cfg("wan_mode");
    return region_isRU() != 0 &&
           (mode == "pptpc" || mode == "pppoe" || (mode == "l2tp" && l2tp_supported() != 0));
}

std::optional<std::string> intranet_ifname() {
    const char* key = vlan_hidden_Intranet() != 0 ? "wan_l2_ifname" : "intranet_ifname";
    return checked(form::ifname, "intranet interface", store::cfg(key));
}

std::optional<std::string> dual_intranet_ifname() {
    return dual_access() ? intranet_ifname() : std::nullopt;
}

}  // namespace fw
