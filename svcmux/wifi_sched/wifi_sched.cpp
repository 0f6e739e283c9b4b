#include "svcmux/wifi_sched/wifi_sched.h"

#include "common/log.h"
#include "common/shell.h"
#include "platform/store/store.h"

namespace wifi_sched {
namespace {

struct band {
    const char* on_key;
    const char* on_event;
    const char* off_event;
};

constexpr band k24 = {"wifi_if_on", "28 00[Wireless signal schedule] The wireless signal(2.4GHz b/g/n) is ON",
                      "28 00[Wireless signal schedule] The wireless signal(2.4GHz b/g/n) is OFF"};
constexpr band k5 = {"wifi_if_on1", "28 00[Wireless signal schedule] The wireless signal(5GHz a/n/ac) is ON",
                     "28 00[Wireless signal schedule] The wireless signal(5GHz a/n/ac) is OFF"};

int turn_on(const band& b) {
    if (store::cfg_number_not_0(b.on_key)) return 1;
    store::cfg_set(b.on_key, "1");
    SYSTEM("/usr/sbin/rc wlan restart&");
    syslog_event("%s", b.on_event);
    return 1;
}

// The radios are brought up again without the band whose key now reads 0. The stop is waited for:
// the start must not begin before it has finished, as both take the same interfaces down and up.
int turn_off(const band& b) {
    if (!store::cfg_number_is_1(b.on_key)) return 1;
    SYSTEM("/usr/sbin/rc wlan stop");
    store::cfg_set(b.on_key, "0");
    SYSTEM("/usr/sbin/rc wlan start&");
    syslog_event("%s", b.off_event);
    return 1;
}

}  // namespace
}  // namespace wifi_sched

int start_wifi_sched() {
    return wifi_sched::turn_on(wifi_sched::k24);
}

int stop_wifi_sched() {
    return wifi_sched::turn_off(wifi_sched::k24);
}

int start_5g_wifi_sched() {
    return wifi_sched::turn_on(wifi_sched::k5);
}

int stop_5g_wifi_sched() {
    return wifi_sched::turn_off(wifi_sched::k5);
}
