/*
 * Starts and stops the cloud agent's processes by name and keeps one NAT chain that redirects the
 * router's own web requests. The NAT part accepts an address only after parsing it, and the parsed
 * form is what reaches the command line. Command results are not looked at, and all four entry
 * points return 0.
 */
#include "svcmux/cloud_agent/cloud_agent.h"

#include <optional>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"

namespace cloud_agent {
namespace {

// The all-ones address was always refused: it is the old parser's error value.
std::optional<std::string> checked_address(std::string_view text) {
    std::optional<std::string> address = check_ipv4(text);
    // An empty optional never equals the text, so a failed parse passes through to the return
    // below.
    if (address == "255.255.255.255") return std::nullopt;
    return address;
}

}  // namespace
}  // namespace cloud_agent

int start_cloud_monitor() {
    SYSTEM("/usr/bin/killall cloudagentmon");
    // Reset while no monitor runs: after the old one is told to end and before the new one starts.
    store::cfg_set("ombrel_actiontype", "0");
    SYSTEM("/usr/sbin/cloudagentmon &");
    return 0;
}

int stop_cloud_agent() {
    SYSTEM("/usr/bin/killall cloudagentmon");
    SYSTEM("/usr/bin/killall zagent");
    SYSTEM("/usr/bin/killall nas_service");
    SYSTEM("/usr/bin/killall run_server.sh");
    SYSTEM("/usr/bin/killall pondp2p");
    SYSTEM("/usr/bin/killall remote");
    // Gives the processes time to end on the plain signal before zagent and pondp2p get -9, which
    // cannot be caught.
    sys::sleep(3);
    SYSTEM("/usr/bin/killall cgi_processor");
    SYSTEM("/usr/bin/killall -9 zagent");
    SYSTEM("/usr/bin/killall -9 pondp2p");
    return 0;
}

// Both addresses are checked before the first iptables command, so a refusal leaves the existing
// rules as they were.
int apworkaround_start(std::string_view text) {
    if (text.empty()) return 0;
    std::optional<std::string> address = cloud_agent::checked_address(text);
    if (!address) {
        console_printf(true, "ip address invalid, %s\n", visible(text).c_str());
        return 0;
    }
    std::string stored = store::cfg("lan_ipaddr");
    std::optional<std::string> lan = cloud_agent::checked_address(stored);
    if (!lan) {
        console_printf(true, "ip address invalid, %s\n", visible(stored).c_str());
        return 0;
    }
    // Making an existing chain and deleting an absent hook fail harmlessly: one hook, one rule.
    SYSTEM("/usr/sbin/iptables -t nat -N ZNEBRA_AP_WORKAROUND");
    // Drops the rule of an earlier start, which may name another address.
    SYSTEM("/usr/sbin/iptables -t nat -F ZNEBRA_AP_WORKAROUND");
    SYSTEM("/usr/sbin/iptables -t nat -D OUTPUT -j ZNEBRA_AP_WORKAROUND");
    SYSTEM("/usr/sbin/iptables -t nat -I OUTPUT -j ZNEBRA_AP_WORKAROUND");
    SYSTEM(
        "/usr/sbin/iptables -t nat -I ZNEBRA_AP_WORKAROUND -d %s -p tcp --dport 80 -j DNAT --to-destination "
        "%s:80",
        lan->c_str(), address->c_str());
    return 0;
}

// The order is required: iptables does not delete a chain that is still referenced or still holds
// rules.
int apworkaround_stop() {
    SYSTEM("/usr/sbin/iptables -t nat -D OUTPUT -j ZNEBRA_AP_WORKAROUND");
    SYSTEM("/usr/sbin/iptables -t nat -F ZNEBRA_AP_WORKAROUND");
    SYSTEM("/usr/sbin/iptables -t nat -X ZNEBRA_AP_WORKAROUND");
    return 0;
}
