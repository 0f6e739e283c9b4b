#include "svcmux/debug_mode/debug_mode.h"

#include <cstdio>
#include <optional>
#include <string>

#include "common/log.h"
#include "common/quote.h"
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

// The address as the daemon gets it: printed from its parsed value; a missing one stays empty.
std::optional<std::string> lan_address() {
    const std::string text = store::cfg("lan_ipaddr");
    if (text.empty()) return text;
    auto address = check_ipv4(text);
    if (!address) LOG_FILE("lan_ipaddr \"%s\" refused: no IPv4 address\n", visible(text).c_str());
    return address;
}

// The daemon's parser would take a word that begins with '-' for an option, wherever it stands.
std::optional<std::string> user_name() {
    const std::string text = store::cfg("http_username");
    auto name = check_argument(text);
    if (!name) LOG_FILE("http_username \"%s\" refused: it would be an option\n", visible(text).c_str());
    return name;
}

std::optional<std::string> password() {
    auto word = check_argument(store::cfg("http_password"));
    if (!word) LOG_FILE("http_password refused: it would be an option\n");
    return word;
}

}  // namespace
}  // namespace debug_mode

int start_tlnconsoleblock() {
    if (get_wds_repeater_enable() || get_ap_mode_enable()) return 0;
    stop_tlnconsoleblock();
    const auto address = debug_mode::lan_address();
    const auto user = debug_mode::user_name();
    const auto password = debug_mode::password();
    if (!address || !user || !password) return 0;
    // Each value one argument of its own, with no shell between: it reaches the daemon unchanged.
    sys::program_start daemon{{debug_mode::kDaemon, *address, debug_mode::lan_mac_text(), *user, *password}};
    daemon.detached = true;
    daemon.secret = 4;
    sys::runner().start(daemon);
    return 0;
}

int stop_tlnconsoleblock() {
    SYSTEM("killall telnetenabled");
    return 0;
}
