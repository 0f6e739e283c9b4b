#include <cstdio>

#include "common/action.h"
#include "common/log.h"
#include "platform/store/store.h"
#include "svcmux/applets.h"
#include "svcmux/wan/wan.h"
#include "svcmux/wan/wan_l3.h"
#include "svcmux/wan/wan_record.h"

int g_auto_reset = 0;

namespace wan {
namespace {

void usage() {
    std::puts("wan: argument error");
    std::puts("rc wan adslmode|atmqos ");
    std::puts("rc wan auto devid");
    std::puts("rc wan start|stop|restart [wanid] ");
    std::puts("rc wan up|down wanid ");
    std::puts("rc wan apcli_start wanid ");
    std::puts("rc wan apcli_stop wanid ");
    std::puts("rc wan apcli_service_up wanid ");
    std::puts("rc wan apcli_service_down wanid ");
}

// Layer-3 events reported by the DHCP client and pppd scripts: each takes the WAN as it was started,
// from the runtime store.
template <int (*handler)(wanParams&)>
int layer3_event(int, char* argv[]) {
    const int n = store::to_int(argv[2]);
    if (n <= 0) {
        usage();
        return -1;
    }
    wanParams wpar;
    wpar.idWan = n;
    if (read_wanParams(wpar, 1) != 0) {
        LOG_FUNC("read_wanParams failed \n");
        return -1;
    }
    return handler(wpar);
}

constexpr action_row kActions[] = {
    {"up", layer3_event<wan_up>, 3},
    {"down", layer3_event<wan_down>, 3},
    {"demand_up", layer3_event<wan_demand_up>, 3},
    {"intranet", layer3_event<wan_intranet_up>, 3},
};

}  // namespace
}  // namespace wan

int wan_main(int argc, char* argv[]) {
    LOG_FUNC("rc wan enter \n");
    return run_action(wan::kActions, argc, argv, wan::usage);
}
