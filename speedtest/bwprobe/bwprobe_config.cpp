/*
 * Turns the configuration text into parameters and a server list, and builds the addresses used to
 * reach those servers. Keys are found by substring search, and their values are read from the
 * quotes that follow on the same line. Servers are cut out of brace blocks one by one, and an
 * unusable block is reported and passed over without ending the scan. The URL helpers then split a
 * stored server name into host and directory and join them with a file name.
 */
#include "speedtest/bwprobe/bwprobe_config.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "common/log.h"
#include "common/quote.h"

namespace {

constexpr size_t kBlockMax = 512;  // the work buffer a server block is copied into

// Ends at the newline, so a key without a value cannot pick up the quotes of the next line. A
// start at or past the end gives an empty line, since substr would throw beyond the size.
std::string_view line_from(std::string_view document, size_t at) {
    if (at >= document.size()) return {};
    std::string_view rest = document.substr(at);
    return rest.substr(0, rest.find('\n'));
}

// The text between the first two double quotes of `text`; false when there are not two.
bool quoted(std::string_view text, std::string_view& value) {
    size_t open = text.find('"');
    if (open == std::string_view::npos) return false;
    size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos) return false;
    value = text.substr(open + 1, close - open - 1);
    return true;
}

void skip_block(std::string_view block, const char* why) {
    std::printf("server block skipped (%s): %s\n", why, visible(block, 128).c_str());
}

bool read_host_server(std::string_view value, speedtest_server& server, std::string_view block) {
    // The first colon splits name and port: "st1.isp.lab:5060" gives the name "st1.isp.lab" and
    // port 5060. Nothing is stored in server until the port has been accepted.
    size_t colon = value.find(':');
    std::optional<int> port;
    if (colon != std::string_view::npos) port = check_port(value.substr(colon + 1));
    if (!port) {
        skip_block(block, "no port");
        return false;
    }
    server.name.assign(value.substr(0, colon));
    server.port = static_cast<uint32_t>(*port);
    server.type = server_type::host;
    return true;
}

}  // namespace

int parse_num(std::string_view document, size_t at) {
    std::string_view line = line_from(document, at);
    size_t quote = line.find('"');
    if (quote == std::string_view::npos) return 0;
    std::string_view number = line.substr(quote + 1);
    int value = 0;
    // from_chars writes nothing on failure, so text without digits or a number too large for int
    // leaves the 0. It skips no leading space and takes no plus sign, but does take a minus.
    std::from_chars(number.data(), number.data() + number.size(), value);
    return value;
}

std::string parse_string(std::string_view document, size_t at) {
    std::string_view value;
    return quoted(line_from(document, at), value) ? std::string(value) : std::string();
}

speedtest_config parse_parameters(std::string_view document) {
    speedtest_config config;
    // Pairs a key text with the member it fills, so a new numeric parameter needs one more row and
    // no new code.
    struct number_key {
        std::string_view key;
        uint32_t speedtest_config::*field;
    };
    static constexpr number_key kNumbers[] = {
        {"threadnum =", &speedtest_config::threadnum},
        {"packetlength =", &speedtest_config::packetlength},
        {"testlength =", &speedtest_config::testlength},
        {"latencytestlength =", &speedtest_config::latencytestlength},
        {"uploadfirst =", &speedtest_config::uploadfirst},
        {"tracelevel =", &speedtest_config::tracelevel},
    };
    for (const number_key& k : kNumbers) {
        size_t at = document.find(k.key);
        // An absent key keeps the field's default of 0. A negative number wraps in the cast: "-1"
        // becomes 4294967295.
        if (at != std::string_view::npos) config.*k.field = static_cast<uint32_t>(parse_num(document, at));
    }
    struct string_key {
        std::string_view key;
        std::string speedtest_config::*field;
    };
    static const string_key kStrings[] = {
        {"licensekey =", &speedtest_config::licensekey},
        {"customer =", &speedtest_config::customer},
        {"apiurl =", &speedtest_config::apiurl},
    };
    for (const string_key& k : kStrings) {
        size_t at = document.find(k.key);
        if (at != std::string_view::npos) config.*k.field = parse_string(document, at);
    }
    return config;
}

std::vector<speedtest_server> find_server(std::string_view document) {
    std::vector<speedtest_server> servers;
    size_t at = document.find("servers =");
    while (at != std::string_view::npos) {
        size_t open = document.find('{', at);
        if (open == std::string_view::npos) break;
        // Blocks do not nest: the first closing brace ends the block, and one without a closing
        // brace ends the whole scan.
        size_t close = document.find('}', open);
        if (close == std::string_view::npos) break;
        // Only the first 512 bytes of a block are searched, so a key beyond them is not found. The
        // next search still starts after the real closing brace, not at the cut.
        std::string_view block = document.substr(open + 1, std::min(close - open - 1, kBlockMax));
        at = close + 1;
        speedtest_server server;
        std::string_view value;
        size_t key = block.find("host =");
        // "host =" wins over "url =" wherever the two stand in the block. If its value has no pair
        // of quotes the block is skipped, without falling back to the URL.
        bool is_host = key != std::string_view::npos;
        if (!is_host) key = block.find("url =");
        if (key == std::string_view::npos || !quoted(block.substr(key), value)) {
            skip_block(block, "no server");
            continue;
        }
        // Measured on the whole quoted value, so the ":port" of a host server counts as well: 127
        // characters pass, 128 do not.
        if (value.size() > kServerNameMax) {
            skip_block(block, "name too long");
            continue;
        }
        if (is_host) {
            if (!read_host_server(value, server, block)) continue;
        } else {
            server.name.assign(value);
        }
        servers.push_back(std::move(server));
    }
    return servers;
}

std::string server_host(const speedtest_server& server) {
    if (server.type == server_type::host) return server.name;
    std::string_view name = server.name;
    // remove_prefix past the end is undefined, so the count is limited to the length of a short
    // name.
    name.remove_prefix(std::min<size_t>(name.size(), 7));  // "http://"
    return std::string(name.substr(0, name.find('/')));
}

std::string server_directory(const speedtest_server& server) {
    std::string_view name = server.name;
    name.remove_prefix(std::min<size_t>(name.size(), 7));
    size_t slash = name.find('/');
    if (slash == std::string_view::npos) return {};
    std::string_view path = name.substr(slash + 1);
    size_t last = path.rfind('/');
    return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last));
}

std::string server_file_url(std::string_view host, std::string_view directory, std::string_view file) {
    std::string url = "http://";
    url.append(host).append("/");
    if (!directory.empty()) url.append(directory).append("/");
    return url.append(file);
}
