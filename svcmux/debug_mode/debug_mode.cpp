#include "svcmux/debug_mode/debug_mode.h"

#include <cstdio>
#include <string>

#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/lanport/lanport.h"
#include "platform/store/store.h"

namespace debug_mode {
namespace {

constexpr const char* kDaemon = "/usr/sbin/telnetenabled";

std::string lan_mac_text() {
    unsigned char mac[6];
    dv_get_mac_if(store::cfg("lan_if").c_str(), mac);
    char text[13];
    std::snprintf(text, sizeof text, "%02hhX%02hhX%02hhX%02hhX%02hhX%02hhX", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return text;
}

}  // namespace
}  // namespace debug_mode

int start_tlnconsoleblock() {
    if (get_wds_repeater_enable() || get_ap_mode_enable()) return 0;
    stop_tlnconsoleblock();
    // Each value one argument of its own, with no shell between: any text reaches it unchanged.
    sys::program_start daemon{{debug_mode::kDaemon, store::cfg("lan_ipaddr"), debug_mode::lan_mac_text(),
                               store::cfg("http_username"), store::cfg("http_password")}};
    daemon.detached = true;
    daemon.secret = 4;
    sys::runner().start(daemon);
    return 0;
}

int stop_tlnconsoleblock() {
    SYSTEM("killall telnetenabled");
    return 0;
}
