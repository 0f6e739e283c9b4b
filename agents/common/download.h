// The updaters' polled background downloads: curl (under a link name of the updater's own, so that
// the process list shows whose transfer runs) or wget starts in the background and is watched by
// name until it ends or its time limit passes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/update/transfer.h"

namespace updater {

inline constexpr std::string_view kCurl = "/usr/sbin/curl";

// Makes `link` our link to /usr/sbin/curl. Root runs it, so whatever else stands at that path in
// /tmp (a file, a link elsewhere) is removed first; 0 when the link is ours afterwards, else -1.
int ensure_curl_link(std::string_view link);

// curl's words under the download rule (platform/update/transfer.h), writing to `destination`.
std::vector<std::string> curl_argv(std::string_view link, std::string_view url, std::string_view destination,
                                   std::string_view ca_bundle, transfer::start_scheme scheme);

// An HTTPS transfer of the updaters: curl under its link into the destination, watched as
// wait_for_transfer watches it, `limit` seconds in all. A redirect is followed only to the first
// URL's server, over HTTPS and at most transfer::kMaxRedirects times; any other is named on the
// console and the destination emptied, so that nothing of it counts as arrived.
struct https_transfer {
    std::string_view link;
    std::string url;
    std::string destination;
    transfer::start_scheme scheme;
    std::vector<std::string_view> names;  // the process names of a running transfer
    int poll;
    int limit;
};
// The seconds waited; curl's report of the last step stays for transfer_verified. Nothing is
// started when the link cannot be made ours.
int fetch_following_redirects(const https_transfer& t);

// Starts the transfer program in the background, its standard output going to the report beside
// `destination`, once both are fresh empty files of mode 0600 (the transfer writes into them,
// whatever file-creation mask it runs under);
// false, with nothing started, when they could not be made. The words reach the program
// unchanged, no shell reads them.
bool start_transfer(const std::vector<std::string>& argv, std::string_view destination);

// Whether the transfer into `destination` ended well at HTTPS; its report is removed. A transfer
// still running, killed or not by curl counts as unverified; one curl ended elsewhere or badly is
// named on the console with curl's status and the URL it ended at.
bool transfer_verified(std::string_view destination);

// Sleeps `poll` seconds at a time until no process whose program path holds one of `names` runs or
// `limit` seconds have passed; the seconds waited.
int wait_for_transfer(const std::vector<std::string_view>& names, int poll, int limit);

// Whether any process of those names runs.
bool transfer_running(const std::vector<std::string_view>& names);

// The destination's size when it exists, else 0.
long long file_size(std::string_view destination);

}  // namespace updater

// The analytics updater's transport: 1 HTTPS (plain HTTP while /tmp/debug_VQR exists), 0 FTP.
extern int VQR_transport_https;

// Fetches `file` from the location into `destination` within `max_wait` seconds in the transport
// of VQR_transport_https; 0 when the destination arrived with a size above 0, else -1.
// updater::transfer_verified(destination) tells afterwards whether it came over verified HTTPS.
int download_file(const char* location, const char* file, const char* destination, int max_wait);
