/*
 * Writes the configuration of the totd DNS proxy and restarts it. totd_config picks the forwarders
 * from the static settings, the fixed servers or the ISP's file, in that order, and adds the
 * router's own names when the LAN has a global address. Candidates pass check_ipv6 or
 * check_domain_name before they enter the text, and refused ones are logged and left out.
 * start_totd touches the running daemon only after the new file is in place.
 */
#include "svcmux/ipv6/totd.h"

#include <algorithm>
#include <cstring>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"
#include "svcmux/dnrd/dnrd_names.h"

namespace totd {
namespace {

constexpr const char* kConf = "/etc/totd.conf";
constexpr const char* kIsp = "/var/ip6dns";
// Limits the servers taken from the ISP's file; words refused on the way do not count.
constexpr size_t kMostServers = 2;
// The line reader's buffer holds 79 characters and the terminator.
constexpr size_t kReadAtOnce = 79;
// A word shorter than this, its line end counted, is not taken ("::1\n" is not).
constexpr size_t kShortestWord = 5;

// The pieces a line reader of kReadAtOnce characters gives, each with its line end when it reached it.
std::vector<std::string_view> read_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // A piece ends after its line end or after 79 characters, whichever comes first: a line of
        // 100 characters gives pieces of 79 and 21. The size is at least 1, so the loop comes to
        // an end.
        const size_t size = std::min(end == std::string_view::npos ? text.size() : end + 1, kReadAtOnce);
        pieces.push_back(text.substr(0, size));
        text.remove_prefix(size);
    }
    return pieces;
}

// Splits at blanks alone, so the line end stays on the last word: "fd00::1 fd00::2\n" gives
// "fd00::1" and "fd00::2\n". Repeated blanks give no empty words. The words are views into the
// caller's text, which has to outlive them.
std::vector<std::string_view> blank_words(std::string_view piece) {
    std::vector<std::string_view> words;
    while (!piece.empty()) {
        const size_t blank = piece.find(' ');
        const std::string_view word = piece.substr(0, blank);
        if (!word.empty()) words.push_back(word);
        if (blank == std::string_view::npos) break;
        piece.remove_prefix(blank + 1);
    }
    return words;
}

// A candidate as an address for the forwarder line; nullopt, said on the console, for any other text.
std::optional<std::string> server_address(std::string_view what, std::string_view candidate) {
    // The view need not end in a null character, hence the string made for the call. The result is
    // copied at once, because it lies in a buffer that the next call overwrites.
    const std::string line = totd_strip_line(std::string(candidate).c_str());
    std::optional<std::string> address = check_ipv6(line);
    if (!address)
        LOG_FILE("%.*s <%s> is not an IPv6 address, not taken\n", static_cast<int>(what.size()), what.data(),
                 visible(line).c_str());
    return address;
}

// An empty setting means no server and is passed over without a message.
void add_fixed(std::vector<std::string>& servers, std::string_view what, std::string_view value) {
    if (value.empty()) return;
    if (auto address = server_address(what, value)) servers.push_back(*address);
}

std::vector<std::string> fixed_servers(std::string_view what, const std::string& first,
                                       const std::string& second) {
    std::vector<std::string> servers;
    add_fixed(servers, what, first);
    add_fixed(servers, what, second);
    return servers;
}

// The forwarders by the first rule that applies; nullopt when the WAN's servers were to be read and
// could not be.
std::optional<std::vector<std::string>> chosen_servers(const ip6_config& config) {
    // Static mode comes first, so its two servers are used whatever wan_use_fixed_dns says.
    if (config.wan_mode == IP6_STATIC) {
        LOG_FILE("ipv6 wan static mode\n");
        return fixed_servers("fixed dns", config.fixed_dns1, config.fixed_dns2);
    }
    if (config.wan_use_fixed_dns != 0) {
        LOG_FILE("ipv6 wan use fixed dns\n");
        return fixed_servers("fixed dns", config.wan_use_fixed_dns_server1, config.wan_use_fixed_dns_server2);
    }
    LOG_FILE("ipv6 wan dns from isp\n");
    // A file that is missing gives nullopt and ends the configuration; one that is empty gives an
    // empty list, and the configuration is written without forwarders.
    const std::optional<std::string> text = sys::read_file(kIsp);
    if (!text) {
        LOG_FILE("can't open %s\n", kIsp);
        return std::nullopt;
    }
    return isp_servers(*text);
}

void add_name(std::vector<std::string>& names, const std::string& name) {
    if (auto checked = check_domain_name(name))
        names.push_back(*checked);
    else
        LOG_FILE("host name <%s> is not a host name, not redirected\n", visible(name).c_str());
}

}  // namespace

std::string totd_conf(const settings& s) {
    std::string text;
    for (const std::string& server : s.forwarders) text += "forwarder " + server + " port 53\n";
    // The names point at the LAN address, so without one no dnshj line is written.
    if (s.lan_address)
        for (const std::string& name : s.names) text += "dnshj " + name + " " + *s.lan_address + "\n";
    return text;
}

std::vector<std::string> isp_servers(std::string_view ip6dns) {
    std::vector<std::string> servers;
    for (std::string_view piece : read_pieces(ip6dns))
        for (std::string_view word : blank_words(piece)) {
            // Checked before the next word is looked at, so what follows the second server is
            // neither tried nor logged.
            if (servers.size() == kMostServers) return servers;
            if (word.size() < kShortestWord) continue;
            if (auto address = server_address(kIsp, word)) servers.push_back(*address);
        }
    return servers;
}

std::vector<std::string> local_names(std::string_view domain1, std::string_view domain2,
                                     std::string_view share) {
    std::vector<std::string> names;
    const std::string d1(domain1), d2(domain2);
    for (const std::string& name : {"www." + d1, d1, "www." + d2, d2}) add_name(names, name);
    if (share.empty()) return names;
    for (const std::string& domain : {d2, d1}) add_name(names, std::string(share) + "." + domain);
    return names;
}

}  // namespace totd

// Copies the text up to its line end, at most 99 characters, into a static buffer and returns
// that. The result is valid until the next call; null gives an empty string.
const char* totd_strip_line(const char* text) {
    static char line[100];
    const size_t most = text == nullptr ? 0 : std::min(std::strcspn(text, "\n"), sizeof line - 1);
    if (most > 0) std::memcpy(line, text, most);
    line[most] = '\0';
    return line;
}

// When the ISP's file cannot be read it returns -1 before anything is written, so an earlier
// totd.conf stays as it was.
int totd_config(const ip6_config& config) {
    std::optional<std::vector<std::string>> servers = totd::chosen_servers(config);
    if (!servers) return -1;
    totd::settings s{std::move(*servers), std::nullopt, {}};
    // Without a global address on the LAN both the address and the names stay empty, and the file
    // holds forwarders alone.
    if (auto global = get_if_global(config.lan_ifname)) {
        s.lan_address = global->text;
        s.names = totd::local_names(dnrd::primary_domain(), dnrd::secondary_domain(),
                                    store::cfg("storage_machine_name"));
    }
    LOG_FILE("total get %zu ipv6 dns\n", s.forwarders.size());
    if (!sys::replace_file(totd::kConf, totd::totd_conf(s))) {
        LOG_FILE("can't open %s to write\n", totd::kConf);
        return -1;
    }
    return 0;
}

int start_totd(const ip6_config& config) {
    // Comes before the kill: if the configuration fails, a running totd goes on undisturbed.
    if (totd_config(config) != 0) {
        LOG_FILE("totd_config fail\n");
        return -1;
    }
    SYSTEM("/bin/killall -9 totd");
    // After a -9 the daemon cannot remove its pid file itself.
    sys::unlink("/var/run/totd.pid");
    SYSTEM("/usr/sbin/totd -6 -no4 -c /etc/totd.conf");
    return 0;
}

// Ends the daemon but leaves its configuration file in place.
int stop_totd() {
    SYSTEM("/bin/killall -9 totd");
    return 0;
}
