// Dynamic DNS: runs the client of the configured provider when an update is due, and records the
// outcome in `ddns_cache` ("address:time:status") and the /tmp files that the scheduler's daily
// refresh and the NTP hook read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Kills every client, then (DDNS on, default WAN up) runs the provider's client when due. Always 0.
int start_ddns_update();
// 0 when an update is due, -1 to skip it. A change of `wan_mode` is due and is remembered.
int ddns_update_due(const char* provider);
// The no-ip client: a fresh configuration made by the client itself, then the client started. The
// user name and password come escaped for double quotes, the interface as one shell word.
void ddns_run_noip(const char* program, const char* user, const char* password, const char* interface);
// Records a client's status from /tmp/ddns_update.log; -1 when the file cannot be read.
int ddns_up();
// Rebuilds the /tmp files from `ddns_cache` at boot. Always 0.
int ddns_init();
// /tmp/ddns.cache with the time now and the WAN address; -1 when it cannot be written.
int ddns_write_cache();
int start_qvl_ddns_register();
// Seconds between forced updates: 28 days for dyndns, a day for every other provider.
int get_ddns_update_interval(const char* provider);

namespace ddns {

inline constexpr const char* kCacheFile = "/tmp/ddns.cache";
inline constexpr const char* kStatusFile = "/tmp/ddns_update.log";
inline constexpr const char* kUpTimeFile = "/tmp/ddns_up_time";

// `ddns_cache`: the address, the time of the update (0 while the clock was unset) and the status.
struct cache_record {
    std::string address;
    long time = 0;
    int status = 0;
};

// The record of a text holding ':' (the address is read whole, up to the first ':'); nothing for a
// text without one (never updated).
std::optional<cache_record> parse_cache(std::string_view text);
std::string cache_text(const cache_record& r);

}  // namespace ddns
