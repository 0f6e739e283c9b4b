// The WAN events and the appliers that call the rule families of a group or a WAN in their order.
#include <cstdio>
#include <string_view>

#include "common/log.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "svcmux/firewall/firewall.h"
#include "svcmux/firewall/fw_access.h"
#include "svcmux/firewall/fw_block.h"
#include "svcmux/firewall/fw_napt.h"
#include "svcmux/firewall/fw_nat.h"
#include "svcmux/firewall/fw_services.h"

// Groups and WANs are numbered from 1, so these are both the counts and the last numbers.
int gWanN = 1;
int gGroupN = 1;

namespace {

// 0 means an unknown word; it cannot clash with an event, since those start at 1.
int event_of_word(std::string_view word) {
    if (word == "up") return FW_EVENT_UP;
    if (word == "demand_up") return FW_EVENT_DEMAND_UP;
    if (word == "down") return FW_EVENT_DOWN;
    if (word == "init") return FW_EVENT_INIT;
    if (word == "deinit") return FW_EVENT_DEINIT;
    return 0;
}

// up is recorded only for a WAN that is up, demand_up only for one armed on demand.
bool event_holds(int event, int w) {
    if (event == FW_EVENT_UP) return store::rt_int("wan", "uptime_", w) > 0;
    if (event == FW_EVENT_DEMAND_UP) return store::rt_int("wan", "demand_up_", w) == 1;
    // The other events need no proof and are recorded as they come.
    return true;
}

void apply_wan(int w) {
    wanParams wpar;
    // A WAN without runtime parameters is passed over and gets no rules.
    if (fw_fillWanParam(wpar, w) == 0) fw_wan_L3(wpar);
}

void apply_all_groups() {
    for (int g = 1; g <= gGroupN; ++g) fw_group_apply(g);
}

void apply_all_wans() {
    for (int w = 1; w <= gWanN; ++w) apply_wan(w);
}

int usage_error() {
    std::fputs("error usage!\n", stderr);
    return -1;
}

}  // namespace

void fw_new_wan_event(int event, int w) {
    // With gWanN at 3, w = 0 covers WANs 1 to 3, while w = 2 covers only WAN 2.
    const int first = w > 0 ? w : 1;
    const int last = w > 0 ? w : gWanN;
    for (int n = first; n <= last; ++n) {
        // An event that does not hold leaves the WAN's earlier record in place.
        if (!event_holds(event, n)) continue;
        nv_set_int("firewall", "wan_event_", n, event);
        LOG_FUNC("fw new event %d\n", event);
    }
}

int fw_fillWanParam(wanParams& wpar, int w) {
    wpar.idWan = w;
    if (read_wanParams(wpar, 1) != 0) return -1;
    wpar.wan_event = nv_get_int("firewall", "wan_event_", w);
    return 0;
}

void fw_wan_L3(wanParams& wpar) {
    LOG_FUNC("firewall for wan%d\n", wpar.idWan);
    // A mode that begins with b gets no rules from here at all.
    if (wan::str(wpar.wan_mode)[0] == 'b') return;
    // WAN 2 gets this one family and none of those below.
    if (wpar.idWan == 2) return fw_post_nat(wpar);
    cnapt_conf_wan(wpar);
    fw_cnapt_wan(wpar);
    fw_post_nat(wpar);
    fw_post_nonat_wan(wpar);
    fw_disabled_wan(wpar);
    fw_dns_relay_wan(wpar);
    fw_response_ping(wpar);
    fw_dmz_wan(wpar);
    fw_inbound_wan(wpar);
    fw_pt_wan(wpar);
    fw_remote_wan(wpar);
    fw_spi_wan(wpar);
    fw_upnp_wan(wpar);
    fw_usb_wan(wpar);
    // Takes no WAN: it flushes its chain before filling it, so repeating it for several WANs still
    // leaves one set of rules.
    fw_vpnpass_main();
}

void fw_group_apply(int g) {
    // Group 2 gets no rules, even when it is named explicitly.
    if (g == 2) return;
    // The families add their lines to one script, so the order of these calls is the order in
    // which the lines run.
    cnapt_conf_group(g);
    fw_cnapt_group(g);
    fw_post_nonat_group(g);
    fw_local_service_group(g);
    fw_dns_relay_group(g);
    fw_im_group(g);
    fw_dmz_group(g);
    fw_inbound_group(g);
    fw_outbound_group(g);
    fw_pt_group(g);
    fw_remote_group(g);
    fw_keyblock_group(g);
    fw_spi_group(g);
    fw_usb_group(g);
    fw_remote_acc_lan(g);
    fw_disabled_group(g);
    fw_macblock_group(g);
    fw_openvpn_group(g);
    fw_ipmac_group(g);
}

int fw_group(int count, char* words[]) {
    // No word, or a number below 1, means all groups.
    const int g = count >= 1 ? store::to_int(words[0]) : 0;
    if (g < 1)
        apply_all_groups();
    else
        fw_group_apply(g);
    return 0;
}

int fw_wan(int count, char* words[]) {
    const int w = count >= 1 ? store::to_int(words[0]) : 0;
    // Negative numbers and unknown events are turned away before anything is recorded or written.
    if (w < 0) return usage_error();
    if (count >= 2) {
        const int event = event_of_word(words[1]);
        if (event == 0) return usage_error();
        // Must come before the rules are applied: apply_wan reads the recorded event back into the
        // WAN's parameters.
        fw_new_wan_event(event, w);
    }
    if (w < 1)
        apply_all_wans();
    else
        apply_wan(w);
    return 0;
}

int fw_cmd_start(int, char*[]) {
    // The static parts come first, because the groups and WANs add their rules to what init
    // prepares.
    fw_init(0, nullptr);
    apply_all_groups();
    apply_all_wans();
    return 0;
}

int fw_cmd_save(int count, char* words[]) {
    fw_cmd_start(count, words);
    return -1;
}
