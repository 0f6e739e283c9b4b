#include <cstdio>
#include <string_view>

#include "common/log.h"
#include "svcmux/wan/wan.h"
#include "svcmux/wan/wan_l3.h"
#include "svcmux/wan/wan_record.h"

int g_auto_reset = 0;

namespace {

void wan_usage() {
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
struct layer3_action {
    std::string_view name;
    int (*handler)(wanParams&);
};

constexpr layer3_action kLayer3Actions[] = {
    {"up", wan_up},
    {"down", wan_down},
    {"demand_up", wan_demand_up},
    {"intranet", wan_intranet_up},
};

}  // namespace

int wan_main(int argc, char** argv) {
    LOG_FUNC("rc wan enter \n");
    if (argc < 2 || argv[1] == nullptr) {
        wan_usage();
        return -1;
    }
    const int n = (argc > 2 && argv[2] != nullptr) ? decimal_value(argv[2]) : 0;
    if (n < 0) {
        wan_usage();
        return -1;
    }
    const std::string_view action = argv[1];
    wanParams wpar;
    for (const layer3_action& row : kLayer3Actions) {
        if (action != row.name) continue;
        if (n == 0) {
            wan_usage();
            return -1;
        }
        wpar.idWan = n;
        if (read_wanParams(wpar, 1) != 0) {
            LOG_FUNC("read_wanParams failed \n");
            return -1;
        }
        return row.handler(wpar);
    }
    wan_usage();
    return -1;
}
