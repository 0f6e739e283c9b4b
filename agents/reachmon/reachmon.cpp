/*
 * Keeps two counts of minutes, one per ping target, in a durations object and in the volatile
 * store. Each period loads the stored counts, charges ten minutes to both targets, lets an
 * answered ping take them back, and stores the result. The gateway's address comes from the
 * routing table and the host's from a file; both are checked before they become part of a shell
 * command. A target without a usable address counts as silent.
 */
#include "agents/reachmon/reachmon.h"

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string_view>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/trusted.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace reachmon {
namespace {

// Serves twice: as the start of the default route's line in the table and as the result that means
// no gateway.
constexpr const char* kNoGateway = "0.0.0.0";
constexpr const char* kGatewayKey = "VQR_gwDisconnDuration";
constexpr const char* kInternetKey = "VQR_internetDisconnDuration";

bool debugging() {
    return is_trusted_file("/tmp/VQR/debug");
}

// The second column of the first line that begins with 0.0.0.0, at most 19 characters.
std::string gateway_column(const std::string& routes) {
    std::istringstream lines(routes);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(kNoGateway)) continue;
        std::istringstream words(line);
        std::string destination, gateway;
        words >> destination >> gateway;
        // A dotted quad has at most 15 characters, so the cut shortens no valid address;
        // default_gateway checks what is left.
        return gateway.substr(0, 19);
    }
    return kNoGateway;
}

// A host name of letters, digits, dots and dashes, or an IPv4 address.
std::optional<std::string> public_host_address() {
    std::string host = sys::read_file(kPublicHostFile).value_or("");
    host = host.substr(0, host.find('\n'));
    // Quoting for the shell does not stop ping from reading a leading dash as an option, so such a
    // name is refused here. 253 characters is the longest a DNS name can be.
    bool plain = !host.empty() && host.size() <= 253 && host[0] != '-' &&
                 host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
                     std::string::npos;
    if (!plain) return std::nullopt;
    return host;
}

// The received count after "transmitted," of the statistics; 0 without them.
int received_count(const std::string& output) {
    // The search starts at the statistics heading, so text in earlier lines cannot pass for the
    // count. From "3 packets transmitted, 2 packets received" atoi reads 2 and stops at the space.
    size_t statistics = output.find("ping statistics");
    if (statistics == std::string::npos) return 0;
    size_t transmitted = output.find("transmitted,", statistics);
    if (transmitted == std::string::npos) return 0;
    size_t count = output.find_first_not_of(" \t", transmitted + std::string_view("transmitted,").size());
    return count == std::string::npos ? 0 : std::atoi(output.c_str() + count);
}

std::optional<std::string> target_address(ping_target target) {
    if (target == public_host) return public_host_address();
    std::string gateway = default_gateway();
    if (debugging()) console_printf(true, "ping gw %s\n", gateway.c_str());
    if (gateway == kNoGateway) return std::nullopt;
    return gateway;
}

// The stored value when the key is there, so that a reader's reset counts.
void load_stored(const char* key, int& duration) {
    if (std::optional<std::string> stored = store::taken(nvram_get_func(key, "/tmp/nvram.bcm")))
        duration = std::atoi(stored->c_str());
}

void store_duration(const char* key, int duration) {
    nvram_bcm_set(key, std::to_string(duration).c_str());
}

}  // namespace

std::string default_gateway() {
    std::string routes;
    if (myPipe("/sbin/route -n", routes) != 0) return kNoGateway;
    std::string gateway = gateway_column(routes);
    if (check_ipv4(gateway)) return gateway;
    console_printf(true, "reachmon: default gateway refused, not an IPv4 address: %s\n",
                   visible(gateway, 19).c_str());
    return kNoGateway;
}

bool should_ping() {
    std::string mode = store::cfg("wan_mode");
    // A PPP link is pinged only while it stays up: dial-on-demand off or no idle time ('0').
    auto off = [](const char* key) { return !store::cfg_first_not_0(key); };
    // With wan_dod 1 and an idle time of 300 the link is left alone; with either of them 0 it is
    // pinged.
    if (mode == "pptpc") return off("wan_dod") || off("pptpc_idletime");
    if (mode == "pppoe") return off("wan_dod") || off("pppoe_idle");
    return true;
}

// Expects the period's ten minutes to be in the duration already: an answer on a duration of 0
// would leave -10. One reply of the three is enough.
int ping_test(ping_target target, durations& d) {
    std::optional<std::string> address = target_address(target);
    if (!address) return 0;
    std::string output;
    if (myPipe("/bin/ping -c 3 " + shell_quote(*address) + " 2>/dev/null", output) != 0 ||
        received_count(output) <= 0)
        return 0;
    (target == gateway ? d.gateway : d.internet) -= kPeriodMinutes;
    return 1;
}

void period(durations& d) {
    load_stored(kInternetKey, d.internet);
    load_stored(kGatewayKey, d.gateway);
    // Both targets are charged before the pings, so each path that ends without an answer, a
    // missing address included, leaves the minutes standing.
    d.gateway += kPeriodMinutes;
    d.internet += kPeriodMinutes;
    ping_test(gateway, d);
    if (should_ping()) {
        ping_test(public_host, d);
    } else {
        // A skipped ping says nothing about the internet, so its count stands still: 20 becomes 30
        // above and 20 again here.
        d.internet -= kPeriodMinutes;
        if (debugging()) console_printf(true, "VQR: skip ping test in dial_on_demand!\n");
    }
    store_duration(kInternetKey, d.internet);
    store_duration(kGatewayKey, d.gateway);
    if (debugging())
        console_printf(true, "VQR: internetDisconnDuration=%d,gwDisconnDuration=%d\n", d.internet, d.gateway);
}

void monitor() {
    durations d;
    sys::sleep(kFirstWaitSeconds);
    for (;;) {
        period(d);
        sys::sleep(kPeriodSeconds);
    }
}

}  // namespace reachmon
