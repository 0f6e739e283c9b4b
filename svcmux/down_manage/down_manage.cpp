/*
 * Starts and stops the download daemon with shell commands and keeps no state in memory: each
 * decision is read afresh from the configuration, marker files and running processes. A start
 * passes the feature, WAN and disk checks in turn, and the first that fails logs its reason and
 * still returns 0. A stop interrupts the transfers before it terminates the daemon and clears its
 * run files. Events map onto these two functions, a restart being one after the other.
 */
#include "svcmux/down_manage/down_manage.h"

#include "common/log.h"
#include "common/proc.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "libfetchq/fetchq.h"
#include "platform/linkstat/linkstat.h"
#include "platform/sdlist/sd_list.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace down_manage {
namespace {

constexpr int kTransferWaits = 10;

// A linked port is not enough: the uptime file must exist as well, and a null status counts as
// down.
bool wan_up() {
    const port_link_status* wan = get_wan_port_link_status();
    return wan && wan->link == 1 && sys::exists("/tmp/wan_uptime");
}

bool transfers_running() {
    return process_exist("wget_kx") || process_exist("trcli");
}

// The web interface reads `unmount_usb` to tell the user the disk may go; 2 is its own mark.
void note_unmount() {
    if (!sys::exists("/tmp/keep_usb_u")) return;
    // An absent value becomes an empty string, which does not start with 2 and so is overwritten
    // with 1.
    const std::string now = store::taken(nvram_get_func("unmount_usb", "/tmp/nvram.bcm")).value_or("");
    if (!now.starts_with('2')) nvram_bcm_set("unmount_usb", "1");
}

}  // namespace
}  // namespace down_manage

int start_download_manage() {
    if (!store::cfg_first_is_1("kx_enable")) {
        LOG_FILE("not enabled\n");
        return 0;
    }
    if (!down_manage::wan_up()) {
        LOG_FILE("wan not up\n");
        return 0;
    }
    if (!is_inserted("sd") || !is_mounted("sd")) {
        LOG_FILE("no usb\n");
        return 0;
    }
    if (process_exist("trcli")) {
        SYSTEM("/usr/bin/killall -9 trcli >/dev/null 2>&1");
        SYSTEM("/bin/rm -rf /var/run/lock/*.lck &");
        // Gives the killed process and the background lock removal time to finish before the
        // daemon starts.
        sys::sleep(2);
    }
    check_download_dir();
    create_download_dir();
    SYSTEM("/usr/bin/download_manage&");
    return 0;
}

int stop_download_manage() {
    down_manage::note_unmount();
    SYSTEM("/usr/bin/killall -SIGINT wget_kx >/dev/null 2>&1");
    SYSTEM("/usr/bin/killall -SIGINT trcli >/dev/null 2>&1");
    // Asks once a second and leaves as soon as both programs are gone, so this takes between 0 and
    // 10 seconds.
    for (int wait = 0; wait < down_manage::kTransferWaits && down_manage::transfers_running(); ++wait)
        sys::sleep(1);
    SYSTEM("/usr/bin/killall -SIGTERM download_manage >/dev/null 2>&1");
    sys::sleep(1);
    // SIGKILL is used only on a daemon that outlived SIGTERM by a second.
    if (process_exist("download_manage")) SYSTEM("/usr/bin/killall -9 download_manage >/dev/null 2>&1");
    SYSTEM("/usr/bin/rm -rf %s/* >/dev/null 2>&1", "/var/run/down");
    sys::unlink("/var/run/down_manager.pid");
    return 0;
}

int mossa_download_event(std::string_view name) {
    if (name == "mount") return start_download_manage();
    if (name == "umount") return stop_download_manage();
    if (name == "umount_done" || name == "reconfig") {
        stop_download_manage();
        return start_download_manage();
    }
    return 0;
}
