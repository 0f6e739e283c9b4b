#include "platform/update/update.h"

#include <cstdio>
#include <random>

#include "common/log.h"
#include "common/sys/sys.h"
#include "common/text.h"
#include "common/trusted.h"
#include "platform/update/fileinfo.h"
#include "platform/update/transfer.h"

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

// What is written to flash, and the documents whose digests vouch for it, come over HTTPS only: a
// server of another scheme is no server.
bool is_server_line(std::string_view line) {
    constexpr std::string_view kScheme = "https://";
    if (!line.starts_with(kScheme)) return false;
    std::string_view rest = line.substr(kScheme.size());
    // The host must be whole: "https://host/" is not a prefix of "https://host.elsewhere/".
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
    if (!make_private_file(temporary)) return std::nullopt;
    return temporary;
}

// The servers of the setting as transfer::https_server gives them: a redirect goes only there.
std::vector<std::string> server_names(const std::vector<std::string>& servers) {
    std::vector<std::string> names;
    for (const std::string& server : servers)
        if (std::optional<std::string> name = transfer::https_server(server)) names.push_back(*name);
    return names;
}

std::optional<transfer::outcome> run_curl(const std::string& url, const std::string& temporary) {
    std::string report_file = transfer::report_beside(temporary);
    if (!make_private_file(temporary) || !make_private_file(report_file)) return std::nullopt;
    std::string bundle = sys::exists(kCaBundle) ? sys::path(kCaBundle) : "";
    sys::program_start curl{
        transfer::curl_words(kCurl, url, sys::path(temporary), bundle, transfer::start_scheme::https)};
    curl.output = report_file;
    curl.argv.insert(curl.argv.begin() + 1, {"--globoff", "--connect-timeout", "20", "--max-time", "600"});
    sys::runner().start(curl);
    return transfer::take_report(temporary);
}

// The report's verdict decides, not curl's exit status alone: a transfer that ended anywhere but
// at an HTTPS server of the setting brought nothing.
bool fetch(const std::string& location, const std::string& temporary,
           const std::vector<std::string>& servers) {
    std::string url = location;
    for (int followed = 0;; ++followed) {
        std::optional<transfer::outcome> report = run_curl(url, temporary);
        if (transfer::verified(report)) return true;
        std::string refused;
        std::optional<std::string> next = transfer::next_hop(report, followed, servers, refused);
        if (next) {
            url = *next;
            continue;
        }
        console_printf(true, "download from %s not verified (%s%s%s): nothing kept\n",
                       visible(location).c_str(), transfer::describe(report).c_str(),
                       refused.empty() ? "" : ": ", refused.c_str());
        return false;
    }
}

int download(const char* source, const char* destination) {
    if (source == nullptr || destination == nullptr || *destination != '/') return -1;
    std::vector<std::string> servers = update_servers();
    std::vector<std::string> locations = source_locations(source, servers);
    if (locations.empty()) {
        console_printf(true, "download refused, not of an update server: %s\n", visible(source).c_str());
        return -1;
    }
    std::optional<std::string> temporary = make_temporary(destination);
    if (!temporary) return -1;
    bool arrived = false;
    for (const std::string& location : locations) {
        if (!fetch(location, *temporary, server_names(servers))) continue;
        // The name must take a file: another user's folder or link there goes first.
        trusted_file_else_removed(destination);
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
    return update::download(source, destination);
}

int need_upgrade(const char* path) {
    fw_fileinfo record;
    if (path == nullptr || get_down_para2(path, &record, "Major") != 0) return 2;
    if (!remote_file_version(record.remote_file)) return 2;
    return is_need_upg_fw(&record) == 0 ? 1 : 0;
}
