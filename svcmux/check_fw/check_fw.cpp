#include "svcmux/check_fw/check_fw.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/log.h"
#include "common/proc.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/linkstat/linkstat.h"
#include "platform/store/store.h"
#include "platform/update/update.h"
#include "svcmux/netutil.h"

namespace check_fw {
namespace {

constexpr const char* kDocument = "/tmp/LastestVersion";

bool wan_usable() {
    if (any_wan_up()) return true;
    wake_dial_on_demand();
    return wan_ip_usable().has_value();
}

// Bit 0 of the answer tells a newer firmware; other non-zero answers record nothing. A failed
// download says "no newer firmware", also over an earlier "1".
void record_answer() {
    if (download_file_from_servers(store::cfg("autoupg_fileinfo_in_nv").c_str(), kDocument) == 0) {
        int answer = need_upgrade(kDocument);
        if (answer != 0) {
            if (answer & 1) store::cfg_set("find_new_version", "1");
            return;
        }
    }
    store::cfg_set("find_new_version", "0");
}

}  // namespace

void check_for_new_firmware() {
    if (!wan_usable()) return;
    store::cfg_set("upg_fw_check_time", std::to_string(static_cast<long>(sys::now())));
    record_answer();
}

}  // namespace check_fw

int check_fw_start() {
    pid_t pid = ::fork();  // raw-call: the check outlives the applet, which returns at once
    if (pid > 0) return 0;
    check_fw::check_for_new_firmware();
    if (pid == 0) {
        std::fflush(nullptr);
        ::_exit(0);
    }
    return 0;
}

std::optional<std::string> wan_ip_usable() {
    const port_link_status* wan = get_wan_port_link_status();
    if (wan == nullptr || wan->link == 0 || !sys::exists("/tmp/wan_uptime")) return std::nullopt;
    std::optional<std::string> address = getIPAddress(store::cfg("wan_ifname").substr(0, 15));
    if (!address || *address == "10.64.64.64") return std::nullopt;
    return address;
}
