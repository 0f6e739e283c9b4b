/*
 * Turns the stored configuration into one miniupnpd command line and runs the commands that start,
 * stop and signal that daemon. A start first clears old port maps, then ends early for repeater,
 * AP or bridge mode or a switched-off UPnP, and only after that reads the settings. Values are
 * checked before they go into command text, so a refused one ends the start with -1 and no daemon.
 * A start does not kill a running daemon: a restart has to call stop_upnp first.
 */
#include "svcmux/upnp/upnp_cfg.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <vector>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/text.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/lanport/lanport.h"
#include "platform/napt/napt.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_files.h"

namespace upnp {
namespace {

constexpr const char* kDaemonPort = "56688";
constexpr const char* kNaptLock = "/var/lock/cnapt_lock";
// The product's UUID stem; the base MAC makes it the device's own.
constexpr const char* kUuidStem = "824ff22b-8c7d-41c5-a131-";
// `upnp_adv_time` times 60 must stay an int.
constexpr long kMostAdvMinutes = INT_MAX / 60;
constexpr long kMostTtl = 255;

bool begins_with(std::string_view value, char c) {
    return !value.empty() && value.front() == c;
}

// Only the first letter of the mode counts, so "bridge" and "b" are the same. With UPnP off this
// is false in bridge mode too, and the flush still runs.
bool on_in_bridge_mode() {
    return store::cfg_first_is_1("upnp_enable") && begins_with(store::cfg("wan_mode"), 'b');
}

// Not the opposite of on_in_bridge_mode: with UPnP off both are false, which gives a flush and no
// daemon.
bool daemon_wanted() {
    return store::cfg_first_is_1("upnp_enable") && !begins_with(store::cfg("wan_mode"), 'b');
}

// T cannot be deduced from the arguments, so each caller names the type its own optional holds.
template <class T>
std::optional<T> refused(const char* key, std::string_view value) {
    LOG_FUNC("upnp: %s \"%s\" refused, miniupnpd not started\n", key, visible(value).c_str());
    return std::nullopt;
}

std::optional<std::string> checked_ifname(const char* key, const std::string& value) {
    if (auto name = check_ifname(value)) return name;
    return refused<std::string>(key, value);
}

std::optional<long> checked_number(const char* key, long lo, long hi) {
    const std::string value = store::cfg(key);
    if (auto n = check_int(value, lo, hi)) return n;
    return refused<long>(key, value);
}

std::array<unsigned char, 6> base_mac() {
    // An unreadable file and a text that parse_base_mac refuses both fall through to the MAC of
    // eth2.
    if (auto text = sys::read_file(vendor_path(vendor_file::base_mac_addr)))
        if (auto mac = parse_base_mac(*text)) return *mac;
    std::array<unsigned char, 6> mac{};
    dv_get_mac_if("eth2", mac.data());
    return mac;
}

// After a stop: the port maps of the last run, in the NAPT table and in the chains.
void flush_port_maps() {
    crit_lock lock{kNaptLock, 0};
    // The directory has to exist before the lock file in it can be opened.
    sys::mkdir_p("/var/lock", 0755);
    if (crit_enter(&lock) != 0) LOG_FUNC("upnp: cannot take %s\n", kNaptLock);
    // The whole listing is read before the first cpm_del, so deletions cannot shift the text being
    // walked. An unreadable file counts as empty, and the chains are still flushed.
    const std::string listing = sys::read_file(vendor_path(vendor_file::cnapt_serv)).value_or("");
    for (const std::string& line : text::lines(listing))
        if (auto text = upnp_entry_text(line)) cpm_del(text->c_str());
    crit_leave(&lock);
    sys::unlink("/tmp/upnptab");
    SYSTEM("/usr/sbin/iptables -t nat -F MINIUPNPD > /dev/null 2>&1");
    SYSTEM("/usr/sbin/iptables -F MINIUPNPD > /dev/null 2>&1");
}

// "NAME=ADDRESS:LO-HI": the address and the end port.
std::optional<std::pair<std::string, std::string>> end_of(std::string_view word, std::string_view name) {
    if (!word.starts_with(name)) return std::nullopt;
    word.remove_prefix(name.size());
    const size_t colon = word.find(':');
    // A search that starts at npos finds nothing, so a missing colon leaves dash at npos too.
    // Starting at the colon keeps a dash in the address part from being taken.
    const size_t dash = word.find('-', colon);
    if (colon == std::string_view::npos || dash == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(word.substr(0, colon)), std::string(word.substr(dash + 1))};
}

}  // namespace

std::optional<std::array<unsigned char, 6>> parse_base_mac(std::string_view text) {
    std::array<unsigned char, 6> mac{};
    const std::vector<std::string> words = text::words(text);
    if (words.size() < mac.size()) return std::nullopt;
    for (size_t i = 0; i < mac.size(); ++i) {
        const std::string& word = words[i];
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), mac[i], 16);
        // The end test refuses a word with a tail such as "1g"; a value above ff, such as "100",
        // comes back as an out-of-range error. Words after the sixth are ignored.
        if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    }
    return mac;
}

std::string device_uuid(const std::array<unsigned char, 6>& mac) {
    char text[64];
    // Two digits per byte keep the last UUID group at twelve digits: byte 0xa is written "0a".
    std::snprintf(text, sizeof text, "%s%02x%02x%02x%02x%02x%02x", kUuidStem, mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return text;
}

std::optional<std::string> upnp_entry_text(std::string_view listing_line) {
    const std::vector<std::string> w = text::words(listing_line);
    // Other kinds of entry are skipped without a log line; only a kind 2 line with a bad value is
    // reported below.
    if (w.size() < 5 || w[0] != "cpm-2:" || !w[4].starts_with("protocol=")) return std::nullopt;
    auto priv = end_of(w[2], "priv=");
    auto pub = end_of(w[3], "pub=");
    if (!priv || !pub) return std::nullopt;
    auto address = check_ipv4(priv->first);
    auto priv_port = check_port(priv->second);
    auto pub_port = check_port(pub->second);
    // Skips the nine characters of "protocol=" and takes at most six, so "TCP/UDPX" is checked as
    // "TCP/UD".
    auto protocol = check_protocol_word(std::string_view(w[4]).substr(9, 6));
    if (!address || !priv_port || !pub_port || !protocol) {
        LOG_FUNC("upnp: port map \"%s\" refused\n", visible(listing_line).c_str());
        return std::nullopt;
    }
    char text[128];
    // Each end port is written twice: private 1000-1010 and public 2000-2010 become "1010-1010"
    // and "2010-2010".
    std::snprintf(text, sizeof text, "upnp:1:%s:%s:%d-%d:any:%d-%d", protocol->c_str(), address->c_str(),
                  *priv_port, *priv_port, *pub_port, *pub_port);
    return text;
}

std::optional<settings> read_settings() {
    std::string wan = store::cfg("wan_ifname");
    if (wan.empty()) wan = "eth3";
    auto wan_if = checked_ifname("wan_ifname", wan);
    auto lan_if = checked_ifname("lan_if", store::cfg("lan_if"));
    const std::string lan_ip_value = store::cfg("lan_ipaddr");
    auto lan_ip = check_ipv4(lan_ip_value);
    // Called for its log line only. The test for missing values waits until all the checks have
    // run, so one start reports every refused value.
    if (!lan_ip) refused<std::string>("lan_ipaddr", lan_ip_value);
    auto minutes = checked_number("upnp_adv_time", 0, kMostAdvMinutes);
    auto ttl = checked_number("upnp_ttl", 1, kMostTtl);
    if (!wan_if || !lan_if || !lan_ip || !minutes || !ttl) return std::nullopt;
    return settings{*wan_if, *lan_if, *lan_ip, *minutes * 60, *ttl, device_uuid(base_mac())};
}

std::string daemon_command(const settings& s) {
    char command[256];
    std::snprintf(command, sizeof command, "%s -i %s -a %s -p %s -U -t %ld -T %ld -u %s",
                  "/usr/sbin/miniupnpd", s.wan_if.c_str(), s.lan_ip.c_str(), kDaemonPort, s.notify_seconds,
                  s.ttl, s.uuid.c_str());
    return command;
}

}  // namespace upnp

int start_upnp() {
    using namespace upnp;
    // Comes before the mode checks, so repeater and AP mode also lose their old maps although they
    // start nothing.
    if (!on_in_bridge_mode()) flush_port_maps();
    if (get_wds_repeater_enable()) return 0;
    if (get_ap_mode_enable()) {
        LOG_FUNC("AP Mode no need upnp\n");
        return 0;
    }
    if (!daemon_wanted()) return 0;
    auto s = read_settings();
    if (!s) return -1;
    // The SSDP multicast group lies in this range, so the route sends its traffic to the LAN
    // interface.
    SYSTEM("route add -net 239.0.0.0 netmask 255.0.0.0 %s", s->lan_if.c_str());
    SYSTEM("%s", daemon_command(*s).c_str());
    return 0;
}

int stop_upnp() {
    SYSTEM("/usr/bin/killall miniupnpd");
    // killall does not wait for the process to end; the second gives the daemon time to go before
    // a restart launches the next one.
    sys::sleep(1);
    return 0;
}

int kick_upnp() {
    SYSTEM("/bin/killall -SIGUSR1 miniupnpd");
    return 0;
}
