#include "platform/update/update.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "common/log.h"
#include "common/sys/sys.h"
#include "common/text.h"
#include "platform/update/fileinfo.h"

namespace update {
namespace {

// A location reaches curl as one argument, but curl still reads blanks, braces and brackets in it
// (--globoff takes the last); a location of printable words only is what a server line can be.
bool plain_location(std::string_view text) {
    if (text.empty() || text.size() > 1000) return false;
    for (char c : text)
        if (c <= ' ' || c > '~') return false;
    return true;
}

bool is_server_line(std::string_view line) {
    std::string_view rest;
    if (line.starts_with("http://"))
        rest = line.substr(7);
    else if (line.starts_with("https://"))
        rest = line.substr(8);
    else
        return false;
    // The host must be whole: "http://host/" is not a prefix of "http://host.elsewhere/".
    size_t slash = rest.find('/');
    return plain_location(line) && slash != std::string_view::npos && slash > 0 && line.ends_with('/');
}

std::string temporary_beside(std::string_view destination) {
    std::random_device random;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".part-%08x%08x", random(), random());
    return std::string(destination) + suffix;
}

// Made before curl runs, exclusively and without following a link, so that curl writes only a
// file of ours.
std::optional<std::string> make_temporary(std::string_view destination) {
    std::string temporary = temporary_beside(destination);
    int fd = sys::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return temporary;
}

enum class transport { http_or_https, https_only };

bool fetch(const std::string& location, const std::string& temporary, transport allowed) {
    std::string protocols = allowed == transport::https_only ? "=https" : "=http,https";
    sys::program_start curl{{std::string(kCurl), "--silent", "--show-error", "--fail", "--globoff", "--proto",
                             protocols, "--connect-timeout", "20", "--max-time", "600"}};
    if (sys::exists(kCaBundle)) curl.argv.insert(curl.argv.end(), {"--cacert", sys::path(kCaBundle)});
    curl.argv.insert(curl.argv.end(), {"--output", sys::path(temporary), "--url", location});
    return sys::runner().start(curl) == 0;
}

int download(const char* source, const char* destination, transport allowed) {
    if (source == nullptr || destination == nullptr || *destination != '/') return -1;
    std::vector<std::string> locations = source_locations(source, update_servers());
    if (allowed == transport::https_only)
        std::erase_if(locations,
                      [](const std::string& location) { return !location.starts_with("https://"); });
    if (locations.empty()) {
        console_printf(true, "download refused, not of an update server: %s\n", visible(source).c_str());
        return -1;
    }
    std::optional<std::string> temporary = make_temporary(destination);
    if (!temporary) return -1;
    bool arrived = false;
    for (const std::string& location : locations) {
        if (!fetch(location, *temporary, allowed)) continue;
        arrived = sys::rename(*temporary, destination) == 0;
        break;
    }
    if (!arrived) sys::unlink(*temporary);
    return arrived ? 0 : -1;
}

}  // namespace

std::vector<std::string> update_servers() {
    std::vector<std::string> servers;
    for (const std::string& line : text::lines(sys::read_file(kServersFile).value_or(""))) {
        if (is_server_line(line)) servers.push_back(line);
    }
    return servers;
}

std::vector<std::string> source_locations(std::string_view source, const std::vector<std::string>& servers) {
    std::vector<std::string> locations;
    if (!plain_location(source)) return locations;
    bool whole = source.find("://") != std::string_view::npos;
    for (const std::string& server : servers) {
        if (!whole) {
            size_t first = source.find_first_not_of('/');
            if (first != std::string_view::npos)
                locations.push_back(server + std::string(source.substr(first)));
        } else if (source.starts_with(server)) {
            locations.emplace_back(source);
        }
    }
    return locations;
}

}  // namespace update

int download_file_from_servers(const char* source, const char* destination) {
    return update::download(source, destination, update::transport::http_or_https);
}

int download_file_from_https_servers(const char* source, const char* destination) {
    return update::download(source, destination, update::transport::https_only);
}

int need_upgrade(const char* path) {
    fw_fileinfo record;
    if (path == nullptr || get_down_para2(path, &record, "Major") != 0) return 2;
    if (!remote_file_version(record.remote_file)) return 2;
    return is_need_upg_fw(&record) == 0 ? 1 : 0;
}
