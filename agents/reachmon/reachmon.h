// The reachability monitor: every ten minutes it pings the default gateway and the maker's public
// host, and counts in the volatile store the minutes each has not answered.
#pragma once

#include <string>

namespace reachmon {

inline constexpr unsigned kFirstWaitSeconds = 120;
inline constexpr unsigned kPeriodSeconds = 600;
inline constexpr int kPeriodMinutes = 10;
// The public host pinged, one line (a host name or an IPv4 address): a setting of the firmware.
inline constexpr const char* kPublicHostFile = "/etc/reachmon_host";

enum ping_target { gateway = 0, public_host = 1 };

// Minutes without an answer, as the analytics engine reads them.
struct durations {
    int gateway = 0;
    int internet = 0;
};

// The gateway of the default route ("/sbin/route -n"), a dotted quad; "0.0.0.0" when there is none
// or it is not an IPv4 address.
std::string default_gateway();
// Whether the internet ping may be made: not on a PPTP or PPPoE link that dials on demand.
bool should_ping();
// 1 when the target answered "/bin/ping -c 3", taking the period's 10 minutes off its duration; else 0.
int ping_test(ping_target target, durations& d);
// One period: from the stored durations, 10 minutes more for each target that did not answer.
void period(durations& d);
// The daemon: the first wait, then a period every ten minutes, for ever.
[[noreturn]] void monitor();

}  // namespace reachmon
