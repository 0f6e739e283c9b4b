#include "svcmux/wan/wan_apcli.h"

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/apcli/apcli.h"
#include "platform/store/store.h"
#include "svcmux/wan/wan_ctl.h"
#include "svcmux/wan/wan_lists.h"
#include "svcmux/wan/wan_record.h"

namespace {

// The band's LAN group interface loses its address: the uplink is about to carry the LAN.
void group_interface_down(int band) {
    const std::string ifname = apcli_interface_group_get(band);
    if (!check_ifname(ifname)) {
        LOG_FUNC("group interface \"%s\" of band %d refused\n", visible(ifname).c_str(), band);
        return;
    }
    SYSTEM("ifconfig %s 0.0.0.0", ifname.c_str());
}

// Starts (stops) WAN n as configured.
void configured_wan_action(int n, int kind) {
    wanParams wpar;
    wpar.idWan = n;
    read_wanParams(wpar, 0);
    wan_action(wpar, kind);
}

void stop_both_uplinks() {
    LOG_FUNC("stop all apcli wan (2&3)\n");
    group_interface_down(1);
    group_interface_down(2);
    apcli_stop_apcli_link_monitor(1);
    apcli_stop_apcli_link_monitor(2);
    apcli_service_stop(3);
    LOG_FUNC("stop all apcli wan (2)\n");
    configured_wan_action(2, WAN_ACTION_STOP);
    LOG_FUNC("stop all apcli wan (3)\n");
    configured_wan_action(3, WAN_ACTION_STOP);
}

// Whether AP-client bridge mode was set up for the other band only.
bool other_band_configured(int band) {
    if (!store::cfg_first_is_1("lan_bridge_enable")) return false;
    const std::string remote = store::cfg("apcli_remoteap_band");
    if ((band == 1 && remote[0] == '5') || (band == 2 && remote[0] == '2')) {
        LOG_FUNC("now only %s configured, but want start the other band\n", visible(remote).c_str());
        return true;
    }
    return false;
}

// 2 ready, 1 the radios must restart first, else not ready; a changed remote channel asks a restart.
int readiness(int band) {
    int state = apcli_connect_ready_for_connect(band);
    if (state != 2) return state;
    if (apcli_no_rescan_in_wizard(band)) {
        LOG_FUNC("just now scan in GUI, no need rescan for saving time\n");
        apcli_clear_no_rescan_in_wizard(band);
        return state;
    }
    int found = 0;
    int updated = 0;
    apcli_scan_sync_remote_ap_channel(band, 2, &found, &updated);
    LOG_FUNC("is_found:%d, is_updated:%d\n", found, updated);
    if (updated != 0) {
        LOG_FUNC("update state from READY_FOR_CONNECT to NEED_RESTARTWIFI since root ap channel changed\n");
        state = 1;
    }
    return state;
}

void start_uplink(int n, int band) {
    apcli_stop_apcli_link_monitor(band);
    if (other_band_configured(band)) return;
    const int state = readiness(band);
    if (state == 1) {
        apcli_stop_apcli_link_monitor(band);
        // The wireless restart runs a new apcli_start.
        SYSTEM("/usr/sbin/rc wlan restart");
        return;
    }
    if (state != 2) {
        LOG_FUNC("not ready for start apcli connection, %d\n", state);
        return;
    }
    if (store::cfg("apcli_wan_mode") != "ip") group_interface_down(band);
    apcli_stop_apcli_link_monitor(band);
    const std::string marker = apcli_start_once_path(band);
    if (!sys::exists(marker)) {
        LOG_FUNC("not start apcli before, so no need apcli_service_stop for saving booting time\n");
        sys::mkdir_p("/tmp/apcli");
        SYSTEM("/bin/echo > %s", marker.c_str());
    } else {
        LOG_FUNC("start apcli before, so need apcli_service_stop\n");
        apcli_service_stop(band);
    }
    configured_wan_action(n, WAN_ACTION_START);
}

// The survey's list is the library's to print; the scan upsets every band's link, so no monitor
// may act on what it sees meanwhile.
void scan_remote_aps(int band) {
    apcli_scan_init(band, 3);
    apcli_scan(band, 3, 0);
    apcli_list_ap(apcli_get_apclist(band, 3));
    for (int monitored = 1; monitored <= 3; ++monitored) apcli_stop_apcli_link_monitor(monitored);
}

void stop_uplink(int n, int band) {
    group_interface_down(band);
    apcli_stop_apcli_link_monitor(band);
    apcli_service_stop(band);
    configured_wan_action(n, WAN_ACTION_STOP);
}

}  // namespace

std::string apcli_start_once_path(int band) {
    return "/tmp/apcli/start_once_" + std::to_string(band);
}

int wan_apcli_action(const std::string& action, int n, void (*usage)()) {
    if (action == "apcli_rc_ready") {
        apcli_connect_mark_rc_ready();
        return 0;
    }
    // The uplinks' group interfaces, services and WANs change together: under the WANs' lock, which
    // the wireless restart of an uplink whose radios must restart first shares (it runs apcli_start).
    const file_lock lock = wan::wan_lock();
    if (store::cfg_first_is_1("apcli_force_off")) {
        LOG_FUNC("apcli_force_off, for debug only\n");
        return 0;
    }
    if (n == 100) {
        if (action == "apcli_stop")
            stop_both_uplinks();
        else
            LOG_FUNC("!!!!!!!!!!!!!only apcli_stop has index 100 which mean stop all \n");
        return 0;
    }
    if (n != 2 && n != 3) {
        LOG_FUNC("wan1 no apcli, wan2 2G, wan3 5G \n");
        usage();
        return 0;
    }
    const int band = wanid2apcliband(n);
    LOG_FUNC("now try %s on wan %d (for %s)\n", visible(action).c_str(), n, apcli_band_str_get(band));
    if (action == "apcli_start")
        start_uplink(n, band);
    else if (action == "apcli_stop")
        stop_uplink(n, band);
    else if (action == "apcli_service_up")
        apcli_service_start(band);
    else if (action == "apcli_service_down")
        apcli_service_stop(band);
    else if (action == "apcli_scan")
        scan_remote_aps(band);
    else
        usage();
    return 0;
}
