/*
 * Sleeps through the boot, then looks once a second for a WAN that is up and starts the check the
 * first time one is.
 */
#include "agents/fwcheckkick/fwcheckkick.h"

#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/wanstate/wan_state.h"

namespace fwcheckkick {

bool kick_if_wan_up() {
    if (!check_fw::any_wan_up()) return false;
    SYSTEM("/usr/sbin/svcmux/rc_check_fw start");
    return true;
}

int run() {
    sys::sleep(kBootSettleSeconds);
    for (int round = 0; round < kRounds; ++round) {
        if (kick_if_wan_up()) return 0;
        sys::sleep(1);
    }
    return 0;
}

}  // namespace fwcheckkick
