// The update service's calls: downloads from the update servers and the firmware check's answer.
//
// The servers are a platform setting: /etc/update_servers, one base location a line
// ("http://updates.example.net/fw/", ending in '/'). Nothing is fetched from anywhere else.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern "C" {

// Fetches `source` into `destination` with curl: a whole location that begins with one of the
// servers, or a file name (a document's "file=" value) tried on each server in turn. The file
// arrives under a temporary name beside the destination and is renamed into place; 0 when it
// arrived, -1 otherwise (the destination is then left as it was).
int download_file_from_servers(const char* source, const char* destination);

// The same from the servers named with "https://" only, with curl held to HTTPS and the servers'
// certificates verified: a firmware image and the document whose digest vouches for it come this
// way, never over plain HTTP.
int download_file_from_https_servers(const char* source, const char* destination);

// The answer of the firmware form's "Major" section at the path: 1 when its image is newer than
// the running firmware, 0 when not, 2 when the document or its image name does not parse.
int need_upgrade(const char* path);
}

namespace update {

inline constexpr std::string_view kServersFile = "/etc/update_servers";
inline constexpr std::string_view kCurl = "/usr/bin/curl";
// The certificate authorities the update servers' certificates are verified against; curl's own
// bundle when the file is not there.
inline constexpr std::string_view kCaBundle = "/etc/update_ca.pem";

// The servers of the setting: lines of the form "http://host[:port]/path/" (or https) without
// blanks or control characters; other lines are left out.
std::vector<std::string> update_servers();

// The locations to try for a source, in order: none when the source is not of a server's.
std::vector<std::string> source_locations(std::string_view source, const std::vector<std::string>& servers);

}  // namespace update
