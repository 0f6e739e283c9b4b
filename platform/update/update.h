// The update service's calls: downloads from the update servers and the firmware check's answer.
//
// The servers are a platform setting: /etc/update_servers, one base location a line
// ("https://updates.example.net/fw/", ending in '/'). Nothing is fetched from anywhere else (a
// redirect is followed only to a server of the setting), and only over HTTPS with the servers'
// certificates verified (platform/update/transfer.h): an image, a language pack and the document
// whose digests vouch for them are written to flash.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern "C" {

// Fetches `source` into `destination` with curl: a whole location that begins with one of the
// servers, or a file name (a document's "file=" value) tried on each server in turn. The file
// arrives under a temporary name of mode 0600 beside the destination and is renamed into place
// once the transfer was verified; 0 when it arrived, -1 otherwise (the destination is then left as
// it was).
int download_file_from_servers(const char* source, const char* destination);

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

// The servers of the setting: lines of the form "https://host[:port]/path/" without blanks or
// control characters; other lines (plain "http://" ones too) are left out.
std::vector<std::string> update_servers();

// The locations to try for a source, in order: none when the source is not of a server's.
std::vector<std::string> source_locations(std::string_view source, const std::vector<std::string>& servers);

}  // namespace update
