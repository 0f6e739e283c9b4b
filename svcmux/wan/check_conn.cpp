#include "svcmux/wan/check_conn.h"

#include <cstdio>
#include <optional>
#include <string>

#include "common/action.h"
#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "svcmux/applets.h"
#include "svcmux/netutil.h"
#include "svcmux/wan/wan_record.h"

using wan::str;

namespace {

bool routed(int con_type) {
    return con_type == WAN_CON_DHCPC || con_type == WAN_CON_IP || con_type == WAN_CON_IPOA;
}

// The values of group g's WAN w as the checker is to see them.
wan::check_conn_values values_of(int g, int w, const wanParams& wpar) {
    wan::check_conn_values values;
    values.type = wpar.conType;
    // A WDS repeater bridges its default WAN whatever its configured mode.
    if (w == get_default_wan() && get_wds_repeater_enable() != 0) values.type = WAN_CON_BRIDGE;
    if (routed(values.type)) get_route_default(g + 100, values.gateway);
    values.ac_type = str(wpar.wanAcType);
    values.wan_if = store::rt("wan", "wanif_", w);
    values.uptime = store::rt_int("wan", "uptime_", w);
    values.link_up = store::rt_int("wan", values.ac_type == "DSL" ? "linkup_" : "eth_link_up", 1);
    // Bridged to a remote access point: the uplink is the AP-client WAN of the configured band.
    if (store::cfg_first_is_1("lan_bridge_enable")) {
        const int apcli_wan = store::cfg("apcli_remoteap_band")[0] == '5' ? 3 : 2;
        values.uptime = store::rt_int("wan", "uptime_", apcli_wan);
        if (values.uptime > 0) values.link_up = 1;
    }
    return values;
}

void publish(const wan::check_conn_values& values) {
    store::rt_set("check_conn", "wan_if", 1, values.wan_if);
    store::rt_set_int("check_conn", "uptime", 1, values.uptime);
    store::rt_set("check_conn", "ac_type", 1, values.ac_type);
    store::rt_set("check_conn", "gateway", 1, values.gateway);
    store::rt_set_int("check_conn", "type", 1, values.type);
    store::rt_set_int("check_conn", "link_up", 1, values.link_up);
}

void check_conn_usage() {
    std::puts("check_conn [start|restart]");
}

// cron runs "start" every minute: the running checker goes first, so that one copy runs per group.
int start_action(int, char*[]) {
    check_conn_stop(1);
    check_conn_start(1);
    return 0;
}

int wan_action(int argc, char* argv[]) {
    if (argc < 3) return -1;
    if (ifgmap_get_gid(IFGMAP_WAN, store::to_int(argv[2])) != 1) return -1;
    check_conn_stop(1);
    check_conn_start(1);
    return 0;
}

constexpr action_row kActions[] = {
    {"start", start_action},
    {"restart", start_action},
    {"wan", wan_action},
};

}  // namespace

int check_conn_start(int g) {
    const int w = ifgmap_get_wanid(IFGMAP_LAN_GROUP, g);
    if (w <= 0) return -1;
    wanParams wpar;
    wpar.idWan = w;
    if (read_wanParams(wpar, 0) != 0) return -1;
    publish(values_of(g, w, wpar));
    const std::string name = "/var/check_connd_" + std::to_string(g);
    if (!sys::exists(name)) SYSTEM("/bin/ln -sf /usr/sbin/check_connd /var/check_connd_%d", g);
    SYSTEM_GID(mk_gid_g(g), "/var/check_connd_%d &", g);
    return 0;
}

void check_conn_stop(int g) {
    SYSTEM("/bin/killall check_connd_%d >/dev/null 2>&1", g);
}

// Its own loop over the table, not run_action: without a word it gives -1 and prints nothing, and an
// unknown word prints the usage but gives 0, where run_action prints the usage and gives -1 for both.
int check_conn_main(int argc, char* argv[]) {
    if (argc < 2) return -1;
    for (const action_row& row : kActions)
        if (row.word == argv[1]) return row.handler(argc, argv);
    check_conn_usage();
    return 0;
}
