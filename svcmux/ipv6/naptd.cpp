/*
 * Builds the daemon's configuration from a template and stored settings, adds two ip6tables rules
 * and starts the daemon in the background. The start passes the enable key, the checks, the
 * template and the file write in that order; a failure at one of them returns 0 before a command
 * has run. prefix_bytes and naptd_conf work on their arguments alone, so they can be tested
 * without a device.
 */
#include "svcmux/ipv6/naptd.h"

#include <cstdio>
#include <optional>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"

namespace naptd {
namespace {

constexpr const char* kTemplate = "/etc/naptd.conf.orig";
constexpr const char* kConf = "/etc/naptd.conf";
// The four prefix bytes take offsets 77 to 80, so a template of 81 bytes or more needs no filling.
constexpr size_t kPrefixOffset = 77;

// "address" or "address/length": the translation prefix reaches ip6tables as one word, and a text
// of another form (a blank, a ';', an empty value) would make the rule drop something else or nothing.
bool prefix_form(std::string_view text) {
    const size_t slash = text.find('/');
    // Without a slash the length is npos, so substr yields the whole text and a bare address is
    // checked as it stands.
    if (!check_ipv6(text.substr(0, slash))) return false;
    return slash == std::string_view::npos || check_ipv6_prefix_len(text.substr(slash + 1));
}

std::optional<settings> checked_settings() {
    settings s{store::cfg("natpt_prefix"), store::cfg("lan_if"), store::cfg("wan_ifname")};
    if (!prefix_form(s.natpt_prefix)) {
        LOG_FILE("natpt_prefix <%s> refused, naptd not started\n", visible(s.natpt_prefix).c_str());
        return std::nullopt;
    }
    // The names end the file with no terminator: the daemon reads them as they stand.
    if (!check_ifname(s.lan_if) || !check_ifname(s.wan_ifname)) {
        LOG_FILE("interfaces <%s> <%s> refused, naptd not started\n", visible(s.lan_if).c_str(),
                 visible(s.wan_ifname).c_str());
        return std::nullopt;
    }
    return s;
}

}  // namespace

std::array<uint8_t, 4> prefix_bytes(std::string_view natpt_prefix) {
    const std::string text(natpt_prefix);
    unsigned char b[4] = {0, 0, 0, 0};
    // The scan stops at the first mismatch and leaves the remaining bytes 0: "64:ff9b::" gives 64,
    // then the ':' is no hexadecimal digit, so the result is 64 00 00 00.
    std::sscanf(text.c_str(), "%2hhx%02hhx:%02hhx%02hhx", &b[0], &b[1], &b[2], &b[3]);
    return {b[0], b[1], b[2], b[3]};
}

std::string naptd_conf(std::string_view templ, const settings& s) {
    std::string conf(templ);
    const std::array<uint8_t, 4> bytes = prefix_bytes(s.natpt_prefix);
    // replace throws when its position lies past the end, which a template shorter than 77 bytes
    // would cause.
    if (conf.size() < kPrefixOffset + bytes.size()) conf.resize(kPrefixOffset + bytes.size(), '\0');
    conf.replace(kPrefixOffset, bytes.size(), reinterpret_cast<const char*>(bytes.data()), bytes.size());
    conf += s.lan_if;
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    conf += std::string_view("\x00\x00\x00\x14", 4);
    conf += s.wan_ifname;
    return conf;
}

}  // namespace naptd

int start_naptd() {
    if (!store::cfg_first_is_1("ipv6_enable")) return 0;
    const std::optional<naptd::settings> s = naptd::checked_settings();
    if (!s) return 0;
    const std::optional<std::string> templ = sys::read_file(naptd::kTemplate);
    if (!templ) {
        LOG_FILE("can't open %s, naptd not started\n", naptd::kTemplate);
        return 0;
    }
    if (!sys::replace_file(naptd::kConf, naptd::naptd_conf(*templ, *s))) {
        LOG_FILE("can't write %s, naptd not started\n", naptd::kConf);
        return 0;
    }
    // The rules are appended, so a second start without the flush in stop_naptd adds them again.
    SYSTEM("/usr/sbin/ip6tables -A FORWARD -d %s -j DROP", shell_quote(s->natpt_prefix).c_str());
    SYSTEM("/usr/sbin/ip6tables -A OUTPUT -p icmpv6 --icmpv6-type 1 -j DROP");
    SYSTEM("/usr/sbin/naptd -p /var/run/naptd.pid &");
    return 0;
}

int stop_naptd() {
    SYSTEM("/usr/bin/killall naptd");
    SYSTEM("/usr/sbin/ip6tables -F");
    sys::unlink(naptd::kConf);
    return 0;
}
