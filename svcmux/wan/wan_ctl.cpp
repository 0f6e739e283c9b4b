/*
 * Takes WANs up and down: wan_action picks the WANs, and wan_start_con and wan_stop_con carry each
 * one through layer 2 and a connection handler chosen from a table by connection type. A start
 * prepares layer 2 before the connection, and a stop goes the other way. The two meet in the
 * runtime store, where a successful start lists the WAN and a stop runs the handler only for a
 * listed one. DSL link events replay these actions on the DSL WANs.
 */
#include "svcmux/wan/wan_ctl.h"

#include <string>

#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/apcli/apcli.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/l2hooks/l2hooks.h"
#include "platform/store/store.h"
#include "svcmux/wan/wan.h"
#include "svcmux/wan/wan_con.h"
#include "svcmux/wan/wan_l2.h"
#include "svcmux/wan/wan_l2tp.h"
#include "svcmux/wan/wan_lists.h"
#include "svcmux/wan/wan_ppp.h"
#include "svcmux/wan/wan_pptp.h"

using wan::str;

namespace {

// How each connection type starts and stops, and the list it is kept in while it runs.
struct connection_type {
    int code;
    // Only a return of 0 gets the WAN listed. For DHCP that means the client was launched, not
    // that it holds a lease.
    int (*start)(wanParams&);
    int (*stop)(wanParams&);
    char list;
};

constexpr connection_type kConnectionTypes[] = {
    {WAN_CON_BRIDGE, start_bridge, stop_bridge, 'B'},
    {WAN_CON_DHCPC, start_ip, stop_ip, 'E'},
    {WAN_CON_IP, start_ip, stop_ip, 'E'},
    {WAN_CON_IPOA, start_ipoa, stop_ipoa, 'A'},
    {WAN_CON_PPPOE, start_ppp_connection, stop_ppp, 'P'},
    {WAN_CON_PPPOA, start_ppp_connection, stop_ppp, 'P'},
    {WAN_CON_PPTPC, start_pptp_main, stop_ppp, 'P'},
    {WAN_CON_L2TP, start_l2tp_main, stop_ppp, 'P'},
};

const connection_type* connection_type_of(const wanParams& wpar) {
    for (const connection_type& type : kConnectionTypes)
        if (type.code == wpar.conType) return &type;
    LOG_FUNC("unknown wan mode <%s>\n", str(wpar.wan_mode));
    return nullptr;
}

// Adding an id that the list already holds leaves the text unchanged, so equality with the
// original means the WAN is listed.
bool is_listed(std::string_view list, int n) {
    return wan::id_list_added(list, n) == list;
}

// IPv6 of the default WAN follows its IPv4 start, except 6to4 and 6rd, which follow its up.
void restart_ipv6_after_start() {
    const std::string ip6_mode = store::cfg("ip6_mode");
    if (ip6_mode[0] == '6') return;
    LOG_FUNC("ipv6 restart <%s>\n", ip6_mode.c_str());
    const std::string v4_mode = store::cfg("wan_mode");
    LOG_FUNC("ipv6 restart, v4 mode %s v6 mode %s\n", v4_mode.c_str(), ip6_mode.c_str());
    // Only PPPoE on both sides needs care: with dhcpc for IPv4 and pppoe for IPv6 the restart runs
    // at once.
    if (v4_mode != "pppoe" || ip6_mode != "pppoe") {
        SYSTEM("/usr/sbin/svcmux/rc_ipv6 restart");
    } else if (store::cfg_number_not_0("ipv6ipv4ppp_one_session")) {
        LOG_FUNC("v4 and v6 will be in same ppp session\n");
    } else {
        LOG_FUNC("wait v4 pppd starting OK, then start v6 pppd\n");
        // The final & covers the sleep as well, so the start does not wait the ten seconds.
        SYSTEM("/bin/sleep 10 && /usr/sbin/svcmux/rc_ipv6 restart &");
    }
}

bool apcli_bridge_mode() {
    return store::cfg_first_is_1("lan_bridge_enable");
}

// Stops (starts) each WAN whose access type is DSL, as the runtime store (the configuration) has it.
void dsl_wans_action(int kind) {
    for (int n = 1; n <= 3; ++n) {
        wanParams wpar;
        wpar.idWan = n;
        // A stop goes by the runtime record, so a WAN still counts as DSL after its configuration
        // has changed; a start goes by the new configuration. A record that cannot be read is
        // skipped.
        if (read_wanParams(wpar, kind == WAN_ACTION_START ? 0 : 1) == 0 &&
            str(wpar.wanAcType) == std::string("DSL"))
            wan_action(wpar, kind);
    }
}

// Every WAN an AP-client uplink of its band, bridged into the LAN: kept in the working copy only.
void set_apcli_bridge_defaults() {
    store::cfg_set("wan_wanAcType", "Ethernet");
    for (int n = 1; n <= 3; ++n) {
        if (n > 1) store::cfg_set_n("wan_wanAcType", n, "APCLI");
        store::cfg_set_n("wan_enable", n, "1");
        store::cfg_set_n("wan_mode", n, "bridge");
    }
}

void set_dhcp_defaults_after_bridge_mode() {
    LOG_FUNC("user turn off the bridge mode, force dhcpc mode\n");
    // Cleared and committed with the rest, so later calls of wan_init do not force DHCP again
    // unless the flag returns to 1.
    store::cfg_set("apcli_updated_enable_to_disabe", "0");
    store::cfg_set("wan_enable", "1");
    store::cfg_set("wan_mode", "dhcpc");
    store::cfg_set("wan_wanAcType", "");
    for (int n = 2; n <= 3; ++n) {
        store::cfg_set_n("wan_wanAcType", n, "");
        store::cfg_set_n("wan_enable", n, "");
        store::cfg_set_n("wan_mode", n, "");
    }
    store::cfg_commit();
}

}  // namespace

int g_auto_start = 0;

int wan_init() {
    store::cfg_set("wan_preference", "eth");
    // Must come before the bridge branch, which writes Ethernet to the same key.
    store::cfg_set("wan_wanAcType", "");
    const bool bridge_mode = apcli_bridge_mode();
    if (bridge_mode) {
        set_apcli_bridge_defaults();
        apcli_connect_init();
    } else if (store::cfg_first_is_1("apcli_updated_enable_to_disabe")) {
        set_dhcp_defaults_after_bridge_mode();
    }
    dsl_check_init();
    SYSTEM("/bin/killall wanlinkd");
    if (!bridge_mode) SYSTEM("/bin/wanlinkd &");
    apcli_connect_init();
    return 0;
}

int wan_dsl_linkup() {
    syslog_event("03 00[DSL: Up] ");
    g_auto_start |= 1;
    // Stopping first lets a WAN that is already up come back with its current configuration.
    dsl_wans_action(WAN_ACTION_STOP);
    dsl_wans_action(WAN_ACTION_START);
    return 0;
}

int wan_dsl_linkdown() {
    syslog_event("04 00[DSL: Down] ");
    dsl_wans_action(WAN_ACTION_STOP);
    return 0;
}

int wan_dsl_mode_change() {
    stop_dsl();
    sys::sleep(10);
    dsl_wans_action(WAN_ACTION_STOP);
    dsl_deinit();
    return dsl_check_init();
}

int is_wan_enable(const wanParams& wpar) {
    if (wpar.wan_enable != 0) {
        LOG_FUNC("wan %d is enabled for ANNEXB \n", wpar.idWan);
        return 1;
    }
    LOG_FUNC("wan %d is not enable \n", wpar.idWan);
    return 0;
}

// An unreadable /proc/mounts counts as nothing mounted, and wan_start_con then runs the SMP
// script.
int usb_storage_mounted() {
    const std::optional<std::string> mounts = sys::read_file("/proc/mounts");
    return mounts && mounts->find("/dev/sd") != std::string::npos ? 1 : 0;
}

int wan_start_con(wanParams& wpar) {
    const int n = wpar.idWan;
    LOG_FUNC("entering wan%d \n", n);
    // The mark is set before the enable check, so a disabled WAN also uses up its first start.
    // With automatic start already on, g_auto_start goes from 1 to 3.
    if (store::rt_int("wan", "booted_", n) == 0) {
        store::rt_set("wan", "booted_", n, "1");
        g_auto_start |= 2;
    }
    if (!is_wan_enable(wpar)) {
        store::rt_set_int("wan", "wan_enable_", n, 0);
        LOG_FUNC("wan %d is disabled \n", n);
        return 0;
    }
    store::rt_set_int("wan", "wan_enable_", n, 1);
    if (start_L2(wpar) < 0)
        LOG_FUNC(
            "!!!!!!!!!!!!!!!! start L2 fail, need start bridge anyway so that the apcli_link_monitor will "
            "trigger it "
            "up once link up\n");
    store::rt_set("wan", "wan_mode_", n, str(wpar.wan_mode));
    if (usb_storage_mounted()) {
        LOG_FUNC("usb mounted\n");
    } else {
        LOG_FUNC("usb NOT mounted, update smp since need update the pptp\n");
        SYSTEM("/etc/mtk/mt7621_smp.sh wifi");
    }
    if (wpar.conType == WAN_CON_BRIDGE) LOG_FUNC("###########enter bridge mode##########\n");
    // An unknown type or a failed start adds the WAN to no list, and wan_stop_con runs no handler
    // for an unlisted WAN.
    if (const connection_type* type = connection_type_of(wpar); type != nullptr && type->start(wpar) == 0) {
        wancon_ins_add(n, type->list);
        wancon_ins_add(n, 'T');
    }
    if (n == get_default_wan()) {
        restart_ipv6_after_start();
        SYSTEM("/usr/sbin/svcmux/rc_hw_nat start");
    }
    return 0;
}

int wan_stop_con(wanParams& wpar) {
    const int n = wpar.idWan;
    LOG_FUNC("entering wan%d \n", n);
    const bool default_wan = n == get_default_wan();
    // 6to4 carries its tunnel over this IPv4 connection: it goes first.
    if (default_wan && store::cfg("ip6_mode") == "6to4") SYSTEM("/usr/sbin/svcmux/rc_ipv6 stop");
    const std::string running = store::rt("wan", "wancon_totalins_", 1);
    LOG_FUNC("allWanL3 of TotalCon <%s> \n", running.c_str());
    if (is_listed(running, n)) {
        if (const connection_type* type = connection_type_of(wpar)) {
            // The connection goes before stop_L2, since its handler still works on the interface
            // that layer 2 prepared.
            type->stop(wpar);
            wancon_ins_del(n, type->list);
        }
        if (default_wan) SYSTEM("/usr/sbin/svcmux/rc_ipv6 stop");
        // Runs for an unknown type too, so the WAN does not stay listed as running.
        wancon_ins_del(n, 'T');
        store::rt_set("wan", "wan_mode_", n, "");
        store::rt_set_int("wan", "wan_enable_", n, 0);
    }
    stop_L2(wpar);
    LOG_FUNC("stop l2 +++++++++++++++\n");
    return 0;
}

// An idWan of 0 means all three WANs, each with a record read afresh, while 1 to 3 acts on the
// caller's own record. Other ids match no pass, so 4 does nothing. The result is 0 in every case,
// so the failure of a single WAN does not reach the caller.
int wan_action(wanParams& wpar, int kind) {
    LOG_FUNC("entering wan%d InternetGatewayDevice.WANDevice.%d.WANConnectionDevice. \n", wpar.idWan, 1);
    for (int i = 1; i <= 3; ++i) {
        if (wpar.idWan != 0 && wpar.idWan != i) continue;
        wanParams fresh;
        fresh.idWan = i;
        if (wpar.idWan == 0) read_wanParams(fresh, kind == WAN_ACTION_START ? 0 : 1);
        wanParams& record = wpar.idWan != 0 ? wpar : fresh;
        if (kind == WAN_ACTION_START) {
            LOG_FUNC("entering wan%d wan_start_con \n", wpar.idWan);
            wan_start_con(record);
        } else {
            wan_stop_con(record);
        }
        if (wpar.idWan != 0) break;
    }
    return 0;
}
