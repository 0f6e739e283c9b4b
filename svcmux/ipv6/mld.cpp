/*
 * Starts and stops the daemon by shell commands, with the interface name checked before it goes
 * unquoted into one.
 */
#include "svcmux/ipv6/mld.h"

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"

int start_mld(const ip6_config& config) {
    // Runs before the name check, so a refused name also ends the earlier daemon.
    SYSTEM("killall mld");
    const std::optional<std::string> ifname = check_ifname(config.wan_l2_ifname);
    if (!ifname) {
        LOG_FILE("WAN interface <%s> refused, mld not started\n", visible(config.wan_l2_ifname).c_str());
        return 0;
    }
    SYSTEM("/usr/sbin/mld %s&", ifname->c_str());
    return 0;
}

int stop_mld() {
    SYSTEM("killall mld");
    return 0;
}
