#include <cstdio>
#include <optional>
#include <string_view>

#include "common/action.h"
#include "common/log.h"
#include "platform/store/store.h"
#include "svcmux/applets.h"
#include "svcmux/wan/wan.h"
#include "svcmux/wan/wan_apcli.h"
#include "svcmux/wan/wan_ctl.h"
#include "svcmux/wan/wan_l2.h"
#include "svcmux/wan/wan_l2tp.h"
#include "svcmux/wan/wan_l3.h"
#include "svcmux/wan/wan_lists.h"
#include "svcmux/wan/wan_ppp.h"
#include "svcmux/wan/wan_pptp.h"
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

// The WAN number of the action (0 when absent); nothing, after the usage, when below `lowest`.
std::optional<int> wan_number(int argc, char* argv[], int lowest) {
    const int n = argc > 2 ? store::to_int(argv[2]) : 0;
    if (n >= lowest) return n;
    usage();
    return std::nullopt;
}

// The record of WAN n, from the runtime store (nv 1) or the configuration (nv 0); only the number for
// 0 (all WANs). false, said on the console, when it cannot be read.
bool read_record(wanParams& wpar, int n, int nv) {
    wpar = wanParams{};
    wpar.idWan = n;
    if (n == 0 || read_wanParams(wpar, nv) == 0) return true;
    LOG_FUNC("read_wanParams failed \n");
    return false;
}

// "auto", "restart" and "start": the WANs stop (as the runtime store recorded them) and start again
// (as configured), under the WANs' lock so that concurrent runs leave one client per WAN.
template <bool automatic>
int restart_action(int argc, char* argv[]) {
    const std::optional<int> number = wan_number(argc, argv, 0);
    if (!number) return -1;
    const int n = *number;
    const file_lock lock = wan_lock();
    wanParams wpar;
    if (read_record(wpar, n, 1)) wan_action(wpar, WAN_ACTION_STOP);
    if (!read_record(wpar, n, 0)) return -1;
    if (automatic) {
        LOG_FUNC("======vpi=<%d>,vci=<%d>,enable=<%d>,encap=<%s>\n", wpar.L2.dsl.vpi, wpar.L2.dsl.vci,
                 wpar.wan_enable, str(wpar.L2.dsl.encap));
        LOG_FUNC("mode=<%s>,link_enable=<%s>contype=<%x>\n", str(wpar.wan_mode), str(wpar.link_enable),
                 wpar.conType);
        g_auto_start |= 1;
    } else {
        LOG_FUNC("wan start now==============\n");
    }
    wan_action(wpar, WAN_ACTION_START);
    return 0;
}

int stop_action(int argc, char* argv[]) {
    const std::optional<int> number = wan_number(argc, argv, 0);
    if (!number) return -1;
    const int n = *number;
    const file_lock lock = wan_lock();
    wanParams wpar;
    if (!read_record(wpar, n, 1)) return -1;
    return wan_action(wpar, WAN_ACTION_STOP);
}

// Actions on the DSL line: every WAN they touch is held under the WANs' lock.
template <int (*operation)()>
int all_wans_action(int, char*[]) {
    const file_lock lock = wan_lock();
    return operation();
}

int init_action(int, char*[]) {
    return wan_init();
}

int atmqos_action(int, char*[]) {
    return start_atmqos();
}

// Layer-3 events reported by the DHCP client and pppd scripts: each takes the WAN as it was started,
// from the runtime store, under the WANs' lock. An up or demand-up whose WAN was stopped (its
// wan_mode_ emptied) while the event waited for the lock comes from a client that is gone: ignored.
template <int (*handler)(wanParams&), bool needs_running>
int layer3_event(int argc, char* argv[]) {
    const std::optional<int> number = wan_number(argc, argv, 1);
    if (!number) return -1;
    const int n = *number;
    const file_lock lock = wan_lock();
    wanParams wpar;
    if (!read_record(wpar, n, 1)) return -1;
    if (needs_running && str(wpar.wan_mode)[0] == '\0') {
        LOG_FUNC("wan%d is not started, the event is ignored\n", n);
        return 0;
    }
    return handler(wpar);
}

// The tunnel's second stage, run by the intranet side's DHCP client script: the record as configured,
// under the WANs' lock.
template <int (*handler)(wanParams&)>
int tunnel_stage(int argc, char* argv[]) {
    const std::optional<int> number = wan_number(argc, argv, 1);
    if (!number) return -1;
    const int n = *number;
    const file_lock lock = wan_lock();
    wanParams wpar;
    if (!read_record(wpar, n, 0)) return -1;
    return handler(wpar);
}

constexpr action_row kActions[] = {
    {"init", init_action},
    {"adslmode", all_wans_action<wan_dsl_mode_change>},
    {"atmqos", atmqos_action},
    {"linkup", all_wans_action<wan_dsl_linkup>},
    {"linkdown", all_wans_action<wan_dsl_linkdown>},
    {"auto", restart_action<true>},
    {"restart", restart_action<true>},
    {"start", restart_action<false>},
    {"stop", stop_action},
    {"up", layer3_event<wan_up, true>, 3},
    {"down", layer3_event<wan_down, false>, 3},
    {"demand_up", layer3_event<wan_demand_up, true>, 3},
    {"intranet", layer3_event<wan_intranet_up, false>, 3},
    {"reset", layer3_event<wan_reset, false>, 3},
    {"pptp", tunnel_stage<start_pptpd>, 3},
    {"l2tp", tunnel_stage<start_l2tpd>, 3},
};

}  // namespace
}  // namespace wan

int wan_main(int argc, char* argv[]) {
    LOG_FUNC("rc wan enter \n");
    if (argc >= 2 && std::string_view(argv[1]).find("apcli") != std::string_view::npos) {
        const std::optional<int> n = wan::wan_number(argc, argv, 0);
        return n ? wan_apcli_action(argv[1], *n, wan::usage) : -1;
    }
    return run_action(wan::kActions, argc, argv, wan::usage);
}
