// Interface groups and operating modes, answered from the configuration store on every call so that a
// change made by any process (the web interface, `rc_wan init`, `rc_lan init`) is seen at once.
//
// Keys:
//   wan_group, wan_group2, wan_group3 (indexed by WAN id)  the LAN group of each WAN, 1..groupn;
//                                                           empty, 0 or beyond groupn: none
//   groupn                                                  number of LAN groups (absent counts as 1)
//   wan_num                                                 number of WAN interfaces (absent counts as 3)
//   default_wan                                             WAN id of the default WAN; 0: none
//   lan_bridge_enable                                       '1': AP-client bridge mode, whose three
//                                                           groups are tied to WANs 1, 2 and 3 in turn
//   wifi_ap_mode                                            '1': access point
//   wifi_wds + wifi_wds_apmode (and the 5 GHz wifi_wds1,
//   wifi_wds_apmode1)                                       '1' and 'r...': the radio repeats over WDS
//   vlan_intranet_hidden                                    '1': the Intranet VLAN is hidden
//   l2tp_supported                                          '1': the L2TP WAN mode is offered
#include "platform/ifgmap/ifgmap.h"

#include <cstdarg>
#include <string>

#include "common/shell.h"
#include "platform/store/store.h"

namespace {

// WAN 1 wired, WAN 2 and 3 the AP-client uplinks of the two bands.
constexpr int kBoardWans = 3;

bool starts_with(const std::string& value, char c) {
    return !value.empty() && value[0] == c;
}

bool apcli_bridge_mode() {
    return store::cfg_first_is_1("lan_bridge_enable");
}

int wan_count() {
    if (apcli_bridge_mode()) return kBoardWans;
    int n = store::cfg_int("wan_num", kBoardWans);
    return n > 0 ? n : 0;
}

// Group g routes through table g + 100, which must stay below the kernel's own tables 253 (default),
// 254 (main) and 255 (local): a count past that is no configuration at all.
constexpr int kMostGroups = 152;

int group_count() {
    int n = store::cfg_int("groupn", 1);
    return (n > 0 && n <= kMostGroups) ? n : 0;
}

int group_of_wan(int wan) {
    if (wan < 1 || wan > wan_count()) return 0;
    if (apcli_bridge_mode()) return wan;
    // Only a configured group: a number beyond them has no table g + 100.
    int g = store::cfg_int_n("wan_group", wan);
    return (g >= 1 && g <= group_count()) ? g : 0;
}

bool wds_repeater_on(int band) {
    return store::first_is_1(store::cfg_idx_n("wifi_wds", band, 1)) &&
           starts_with(store::cfg_idx_n("wifi_wds_apmode", band, 1), 'r');
}

// The group context this process acts in; 0 is the device's own. Contexts are recorded identities:
// files written inside one are the device's files.
int current_context = 0;

}  // namespace

extern "C" {

int ifgmap_get_gid(int kind, int wan) {
    return kind == IFGMAP_WAN ? group_of_wan(wan) : 0;
}

int ifgmap_get_wanid(int kind, int gid) {
    if (kind != IFGMAP_LAN_GROUP || gid < 1) return 0;
    // A group has at most one WAN; should the configuration give it two, the lower id wins.
    for (int wan = 1, n = wan_count(); wan <= n; ++wan) {
        if (group_of_wan(wan) == gid) return wan;
    }
    return 0;
}

int ifgmap_get_if_num(int kind) {
    if (kind == IFGMAP_WAN) return wan_count();
    if (kind == IFGMAP_LAN_GROUP) return group_count();
    return 0;
}

int get_default_wan(void) {
    int wan = store::cfg_int("default_wan");
    return (wan >= 1 && wan <= wan_count()) ? wan : 0;
}

int get_ap_mode_enable(void) {
    return store::cfg_first_is_1("wifi_ap_mode") ? 1 : 0;
}

int get_wds_repeater_enable(void) {
    return (wds_repeater_on(0) || wds_repeater_on(1)) ? 1 : 0;
}

int vlan_hidden_Intranet(void) {
    return store::cfg_first_is_1("vlan_intranet_hidden") ? 1 : 0;
}

int l2tp_supported(void) {
    return store::cfg_first_is_1("l2tp_supported") ? 1 : 0;
}

int mk_gid_g(int g) {
    return g > 0 ? g : -1;
}

int switch_gid(int id, int* saved) {
    if (id < 0 || saved == nullptr) return -1;
    *saved = current_context;
    current_context = id;
    return 0;
}

int restore_gid(int saved) {
    if (saved < 0) return -1;
    current_context = saved;
    return 0;
}

int SYSTEM_GID(int id, const char* format, ...) {
    (void)id;  // the command runs with the device's files: contexts hold no files of their own
    va_list ap;
    va_start(ap, format);
    vSYSTEM(format, ap);
    va_end(ap);
    return 0;
}

}  // extern "C"
