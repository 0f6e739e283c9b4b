/*
 * Launches and kills the time client through shell commands and, in the up hook, works on the DDNS
 * record cached in the store. The hook mends a record whose time is zero before it compares the
 * record's age with the provider's interval, so a mended record is judged in the same pass. The
 * scheduler and WAN commands run last, whatever the record holds.
 */
#include "svcmux/ntp/ntp_cfg.h"

#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "svcmux/ddns/ddns_cfg.h"

namespace ntp {
namespace {

constexpr const char* kStartMarker = "/tmp/ntp_start";

// The default WAN's uptime, falling back to WANs 2 and 3 only while it reads negative.
int wan_uptime(int wan) {
    int u = store::rt_int("wan", "uptime_", wan);
    if (u < 0) u = store::rt_int("wan", "uptime_", 2);
    if (u < 0) u = store::rt_int("wan", "uptime_", 3);
    return u;
}

// The wall-clock time of an update made while the clock was unset, from the uptime it was made at.
void repair_update_time(ddns::cache_record& cached) {
    auto stored = sys::read_file(ddns::kUpTimeFile);
    // Without the stored uptime the record keeps time 0, which ntp_up then leaves out of its
    // overdue check.
    if (!stored) return;
    // Now minus uptime is the moment of boot: 1700000000 - 400 + 100 gives 1699999700, an update
    // 300 s ago.
    cached.time = sys::now() - sys::uptime() + store::to_int(*stored);
    store::cfg_set("ddns_cache", ddns::cache_text(cached));
    nvram_commit();
    sys::write_file(ddns::kCacheFile, std::to_string(cached.time) + "," + cached.address + "\n");
}

}  // namespace
}  // namespace ntp

int start_ntp() {
    const int wan = get_default_wan();
    if (wan == 0) {
        LOG_FILE("def_wan failed: no default WAN\n");
        return 0;
    }
    if (ntp::wan_uptime(wan) > 0) sys::write_file(ntp::kStartMarker, "\n");
    // An empty `ntp_custom` counts as not 0 and takes the server branch below.
    if (!store::cfg_first_not_0("ntp_custom"))
        SYSTEM("/usr/sbin/quorvel_ntp -z %s &", shell_quote(store::cfg("time_zone")).c_str());
    else
        SYSTEM("/usr/sbin/quorvel_ntp -h %s &", shell_quote(store::cfg("ntp_server")).c_str());
    return 0;
}

int stop_ntp() {
    SYSTEM("/usr/bin/killall quorvel_ntp");
    sys::unlink(ntp::kStartMarker);
    return 0;
}

int ntp_up() {
    const int interval = get_ddns_update_interval(store::cfg("ddns_service_provider").c_str());
    if (auto cached = ddns::parse_cache(store::cfg("ddns_cache"))) {
        if (cached->time == 0) ntp::repair_update_time(*cached);
        if (cached->time > 0 && sys::now() - cached->time >= interval) {
            console_printf(true, "missing check point, do ddns update right now!\n");
            SYSTEM("/usr/sbin/svcmux/rc_ddns restart");
        }
    }
    SYSTEM("/usr/sbin/svcmux/rc_schedule restart");
    SYSTEM("/sbin/pot wan_up");
    return 0;
}
