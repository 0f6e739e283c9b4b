/*
 * Loads or unloads the hardware NAT module and tells both Wi-Fi interfaces, ra0 and rai0, whether
 * to use it. A start decides from the current settings, so it has to be run again after one of
 * them changes, and it unloads the module when any of them rules the offload out.
 */
#include "svcmux/hw_nat/hw_nat.h"

#include <string>

#include "common/shell.h"
#include "platform/store/store.h"
#include "svcmux/vlan/vlan.h"

namespace hw_nat {
namespace {

bool kept_off() {
    return !wan_mode_allows() || qos_on() || vlan_disable_hwnat() != 0 || store::cfg_first_is_1("tm_enable");
}

}  // namespace

bool wan_mode_allows() {
    const std::string mode = store::cfg("wan_mode");
    return mode == "dhcpc" || mode == "ip" || mode == "pppoe";
}

bool qos_on() {
    return store::cfg_first_is_1("qos_enable");
}

}  // namespace hw_nat

int hw_nat_start() {
    int registered = 0;
    if (hw_nat::kept_off()) {
        SYSTEM("/bin/rmmod hw_nat");
    } else {
        // Dropping the kernel's caches first frees memory for the module; $(uname -r) is left to
        // the shell, which fills in the running kernel's release.
        SYSTEM(
            "/bin/echo 3 > /proc/sys/vm/drop_caches; /bin/insmod /lib/modules/$(uname "
            "-r)/kernel/net/nat/hw_nat/hw_nat.ko");
        registered = 1;
    }
    SYSTEM("/sbin/iwpriv ra0 set hw_nat_register=%d", registered);
    SYSTEM("/sbin/iwpriv rai0 set hw_nat_register=%d", registered);
    return 0;
}

int hw_nat_stop() {
    SYSTEM("/sbin/iwpriv ra0 set hw_nat_register=0");
    SYSTEM("/sbin/iwpriv rai0 set hw_nat_register=0");
    SYSTEM("/bin/rmmod hw_nat");
    return 0;
}
