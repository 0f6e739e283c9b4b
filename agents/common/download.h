// The updaters' polled background downloads: curl (under a link name of the updater's own, so that
// the process list shows whose transfer runs) or wget starts in the background and is watched by
// name until it ends or its time limit passes.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

inline constexpr std::string_view kCurl = "/usr/sbin/curl";

// Makes `link` our link to /usr/sbin/curl. Root runs it, so whatever else stands at that path in
// /tmp (a file, a link elsewhere) is removed first; 0 when the link is ours afterwards, else -1.
int ensure_curl_link(std::string_view link);

// curl's words: quiet, failing on a server error, following redirects, verifying the server's
// certificate (against the bundle when one is named), writing to `destination`.
std::vector<std::string> curl_argv(std::string_view link, std::string_view url, std::string_view destination,
                                   std::string_view ca_bundle);

// Starts the program in the background; the words reach it unchanged, no shell reads them.
void start_in_background(const std::vector<std::string>& argv);

// Sleeps `poll` seconds at a time until no process whose program path holds one of `names` runs or
// `limit` seconds have passed; the seconds waited.
int wait_for_transfer(std::initializer_list<std::string_view> names, int poll, int limit);

// Whether any process of those names runs.
bool transfer_running(std::initializer_list<std::string_view> names);

// The destination's size when it exists, else 0.
long long file_size(std::string_view destination);

}  // namespace updater

// The analytics updater's transport: 1 HTTPS (plain HTTP while /tmp/debug_VQR exists), 0 FTP.
extern int VQR_transport_https;

// Fetches `file` from the location into `destination` within `max_wait` seconds in the transport
// of VQR_transport_https; 0 when the destination arrived with a size above 0, else -1.
int download_file(const char* location, const char* file, const char* destination, int max_wait);
