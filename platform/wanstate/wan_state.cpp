#include "platform/wanstate/wan_state.h"

#include "common/log.h"
#include "common/proc.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"

int is_ppp_mode(std::string_view wan_mode) {
    return (wan_mode == "pppoe" || wan_mode == "pptpc" || wan_mode == "pppoa") ? 1 : 0;
}

int wan_connected() {
    int wan = get_default_wan();
    return (wan > 0 && store::rt_int("wan", "uptime_", wan) > 0) ? 1 : 0;
}

void trigger_wan_idle() {
    if (!process_exist("pppd_1")) return;
    console_printf(true, "killall -SIGUSR1 pppd_1 to trigger DOD ...\n");
    SYSTEM("/usr/bin/killall -SIGUSR1 pppd_1 >/dev/null 2>&1");
    sys::sleep(8);
}

void wake_dial_on_demand() {
    if (!wan_connected() && is_ppp_mode(store::cfg("wan_mode"))) trigger_wan_idle();
}

namespace check_fw {

bool any_wan_up() {
    for (int wan = 1; wan <= 3; ++wan)
        if (store::rt_int("wan", "uptime_", wan) > 0) return true;
    return false;
}

}  // namespace check_fw
