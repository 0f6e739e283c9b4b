// UPnP: the daemon's port maps restored after init, and the default WAN's hook into MINIUPNPD.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"
#include "common/quote.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "svcmux/firewall/firewall.h"
#include "svcmux/firewall/fw_access.h"
#include "svcmux/firewall/fw_check.h"
#include "svcmux/firewall/fw_dual.h"
#include "svcmux/firewall/fw_family.h"
#include "svcmux/firewall/fw_script.h"

using fw::form;
using fw::rules;
using fw::text;

namespace {

// Written by the UPnP daemon for LAN clients, in a folder anyone may write to: every field is checked
// before it reaches a rule.
constexpr const char* kUpnpTable = "/tmp/upnptab";
// The daemon's lines are at most 1023 characters; a longer one is not the daemon's.
constexpr size_t kMostLine = 1023;

// Far more than the daemon's maps ever take.
constexpr size_t kMostTable = 1 << 20;

// The table as the daemon wrote it: a regular file at the name, never what a link put there points
// at, whose refused lines would be named on the console.
std::string upnp_table() {
    const int fd = sys::open(kUpnpTable, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "";
    std::string text;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[4096];
        ssize_t n;
        while (text.size() < kMostTable && (n = ::read(fd, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

struct upnp_map {
    std::string protocol;
    std::string external_port;
    std::string client;
    std::string internal_port;
};

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    for (size_t start = 0;;) {
        const size_t colon = line.find(':', start);
        out.push_back(line.substr(start, colon - start));
        if (colon == std::string_view::npos) return out;
        start = colon + 1;
    }
}

// "protocol:external port:client:internal port:description:enabled[:...]"; nullopt for a disabled
// line or one with a field that fails its check (named on the console).
std::optional<upnp_map> map_of(std::string_view line) {
    const std::vector<std::string_view> f = fields_of(line);
    if (line.size() > kMostLine || f.size() < 6 || f[4].empty() || f[0].size() > 8 || f[2].size() > 16) {
        LOG_FUNC("firewall: upnptab line \"%s\" refused\n", visible(line.substr(0, 64)).c_str());
        return std::nullopt;
    }
    const std::string_view flag = f[5].substr(0, f[5].find_first_not_of("-0123456789"));
    auto enabled = check_int(flag, INT_MIN, INT_MAX);
    if (!enabled) {
        LOG_FUNC("firewall: upnptab enabled flag \"%s\" refused\n", visible(f[5].substr(0, 16)).c_str());
        return std::nullopt;
    }
    if (*enabled == 0) return std::nullopt;
    auto protocol = fw::checked(form::protocol, "upnptab protocol", f[0]);
    auto external = fw::checked(form::port, "upnptab external port", f[1]);
    auto client = fw::checked(form::ipv4, "upnptab client", f[2]);
    auto internal = fw::checked(form::port, "upnptab internal port", f[3]);
    if (!protocol || !external || !client || !internal) return std::nullopt;
    return upnp_map{*protocol, *external, *client, *internal};
}

rules upnp_map_rules(const upnp_map& m) {
    return {text("-t nat -A MINIUPNPD -p %s --dport %s -j DNAT --to %s:%s", m.protocol.c_str(),
                 m.external_port.c_str(), m.client.c_str(), m.internal_port.c_str()),
            text("-A MINIUPNPD -p %s -d %s --dport %s -j ACCEPT", m.protocol.c_str(), m.client.c_str(),
                 m.internal_port.c_str())};
}

std::string upnp_hook(char op, const std::string& ifname, const std::string& address) {
    return text("-t nat -%c MINIUPNPD_W -i %s -d %s -j MINIUPNPD", op, ifname.c_str(), address.c_str());
}

void upnp_delete(int w) {
    if (auto f = fw::checked_fields("upnp_", fw::record_of("upnp_", w), {form::ifname, form::ipv4})) {
        fw_rule("%s", upnp_hook('D', (*f)[0], (*f)[1]).c_str());
        fw::set_record("upnp_", w, "");
    }
    auto intranet = fw::dual_intranet_ifname();
    if (!intranet) return;
    fw_rule("-t nat -D PREROUTING -p 47 -j ACCEPT");
    if (auto address = fw::checked(form::ipv4, "upnp_intranet_", fw::record_of("upnp_intranet_", w)))
        fw_rule("%s", upnp_hook('D', *intranet, *address).c_str());
    fw::set_record("upnp_intranet_", w, "");
}

void upnp_add(int w) {
    auto wan = fw::wan_link_of(w);
    if (!wan) return;
    fw_rule("%s", upnp_hook('A', wan->ifname, wan->address).c_str());
    if (fw::dual_intranet_ifname()) {
        // GRE is accepted before anything else of nat PREROUTING.
        fw_rule("-t nat -I PREROUTING -p 47 -j ACCEPT");
        if (auto intranet = fw::dual_intranet_link()) {
            fw_rule("%s", upnp_hook('A', intranet->ifname, intranet->address).c_str());
            fw::set_record("upnp_intranet_", w, intranet->address);
        }
    }
    fw::set_record("upnp_", w, wan->ifname + ":" + wan->address);
}

}  // namespace

void fw_init_upnp() {
    const std::string table = upnp_table();
    std::string_view rest = table;
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (line.empty()) continue;
        if (auto map = map_of(line)) fw::write_rules(upnp_map_rules(*map));
    }
}

// Deleted for every WAN; added for the default WAN on its event up.
void fw_upnp_wan(const wanParams& wpar) {
    upnp_delete(wpar.idWan);
    if (wpar.wan_event == FW_EVENT_UP && wpar.idWan == get_default_wan()) upnp_add(wpar.idWan);
}
