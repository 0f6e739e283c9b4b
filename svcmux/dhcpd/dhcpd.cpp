#include "svcmux/dhcpd/dhcpd.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "svcmux/dhcpd/udhcpd_lease.h"

namespace dhcpd {
namespace {

// A value the server cannot do without, in its checked form; nothing (said on the console) when it
// is missing or not of its form.
using checker = std::optional<std::string> (*)(std::string_view);

std::optional<std::string> required(const char* key, const std::string& value, checker check) {
    if (auto checked = check(value)) return checked;
    LOG_FUNC("dhcpd: %s \"%s\" refused\n", key, visible(value).c_str());
    return std::nullopt;
}

// The stored lease time is in minutes; none, zero or less gives a day.
long long lease_seconds() {
    const long long minutes = store::to_int(store::cfg("dhcp_leasetime"));
    return minutes > 0 ? minutes * 60 : 86400;
}

int group_wan(int g) {
    return ifgmap_get_wanid(IFGMAP_LAN_GROUP, g);
}

// AP-client bridge mode: `lan_bridge_enable` is the whole text "1".
bool bridge_mode() {
    return store::cfg_is_exactly_1("lan_bridge_enable");
}

std::string conf_file(int g) {
    return "/etc/udhcpd.conf" + std::to_string(g);
}

std::string reservation_file(int g) {
    return "/etc/udhcpd.reserved_info" + std::to_string(g);
}

// Empties the lease file when its first lease lies outside the group's subnet: the server would
// otherwise hand out addresses of a network the group no longer has.
void check_lease_file(int g) {
    FILE* f = sys::fopen(kLeaseFile, "r+");
    if (!f) {
        sys::write_file(kLeaseFile, "");
        return;
    }
    std::string first(sizeof(udhcpd_lease), '\0');
    first.resize(std::fread(first.data(), 1, first.size(), f));
    std::fclose(f);
    const uint32_t address = ipv4_value(store::cfg_n("lan_ipaddr", g)).value_or(0);
    const uint32_t mask = netmask_value(store::cfg_n("lan_netmask", g)).value_or(0);
    const uint32_t leased = ntohl(lease_from_bytes(first).yiaddr);
    if (leased != 0 && ((address ^ leased) & mask) != 0) sys::write_file(kLeaseFile, "");
}

// The reservations of the stored list as records; one whose MAC gives no six bytes is left out.
std::string reservation_records() {
    std::string records;
    const std::string list = store::cfg("dhcp_reserved");
    for (std::string_view record : store::config_list_records(list)) {
        auto fields = store::config_list_fields(record);
        fields.resize(std::max<size_t>(fields.size(), 3));
        auto lease = reservation_record(fields[0], fields[1], fields[2]);
        if (!lease) {
            LOG_FUNC("dhcpd: reservation MAC \"%s\" refused\n", visible(fields[2]).c_str());
            continue;
        }
        auto bytes = lease_bytes(*lease);
        records.append(bytes.data(), bytes.size());
    }
    return records;
}

int write_reservation_file(int g) {
    if (!store::cfg_first_not_0("dhcp_static_enable")) {
        sys::unlink(reservation_file(g));
        return 0;
    }
    if (!sys::replace_file(reservation_file(g), reservation_records())) {
        LOG_FUNC("dhcpd: cannot write %s\n", reservation_file(g).c_str());
        return -1;
    }
    return 0;
}

// The configuration file, then (when it was written) the lease check and the reservation file.
int write_server_files(int g, bool bridge) {
    auto s = read_settings(g, bridge);
    if (!s) return -1;
    if (!sys::replace_file(conf_file(g), conf_text(*s))) {
        LOG_FUNC("dhcpd: cannot write %s\n", conf_file(g).c_str());
        return -1;
    }
    check_lease_file(g);
    write_reservation_file(g);
    return 0;
}

}  // namespace

std::optional<settings> read_settings(int g, bool bridge) {
    auto key = [&](std::string_view name) { return bridge ? store::cfg(name) : store::cfg_n(name, g); };
    auto server = required("lan_ipaddr", key("lan_ipaddr"), check_ipv4);
    auto start = required("dhcp_start_ip", key("dhcp_start_ip"), check_ipv4);
    auto end = required("dhcp_end_ip", key("dhcp_end_ip"), check_ipv4);
    auto interface = required("lan_if", key("lan_if"), check_ifname);
    auto netmask = required("lan_netmask", key("lan_netmask"), check_netmask);
    if (!server || !start || !end || !interface || !netmask) return std::nullopt;

    settings s{*server, *start, *end, *interface, bridge ? 1 : g, *netmask, "", lease_seconds()};
    const std::string domain = store::cfg_n("wan_domain", group_wan(g));
    if (auto checked = check_domain_name(domain))
        s.domain = *checked;
    else if (!domain.empty())
        LOG_FUNC("dhcpd: domain \"%s\" refused\n", visible(domain).c_str());
    return s;
}

std::string conf_text(const settings& s) {
    std::string text;
    text += "server\t\t" + s.server + "\n";
    text += "start\t\t" + s.start + "\n";
    text += "end\t\t" + s.end + "\n";
    text += "interface\t" + s.interface + "\n";
    text += "group_id\t" + std::to_string(s.group_id) + "\n";
    text += "option\tsubnet\t" + s.netmask + "\n";
    text += "option\trouter\t" + s.server + "\n";
    if (!s.domain.empty()) text += "option\tdomain\t" + s.domain + "\n";
    text += "option\tdns\t" + s.server + "\n";
    text += "option\tlease\t" + std::to_string(s.lease_seconds) + "\n";
    return text;
}

}  // namespace dhcpd

int create_dhcp_server_cfg(int g) {
    return dhcpd::write_server_files(g, false);
}

int stop_dhcp_server(int g) {
    if (g <= 0) return -1;
    SYSTEM("killall udhcpd_%d", g);
    return 0;
}

int start_dhcp_server(int g) {
    if (g <= 0) return -1;
    stop_dhcp_server(g);
    if (get_wds_repeater_enable()) return 0;
    if (!store::cfg_is_exactly_1_n("dhcp_server_enable", g)) return 0;
    const bool bridge = dhcpd::bridge_mode();
    if (!bridge && store::cfg_n("wan_mode", dhcpd::group_wan(g)).starts_with('b')) return 0;
    // Leases of the upstream network are not ours to keep across an AP-client bridge start.
    if (bridge) sys::unlink(dhcpd::kLeaseFile);
    // A server started on a configuration that could not be written would serve a stale one.
    if (dhcpd::write_server_files(g, bridge) != 0) {
        LOG_FUNC("dhcpd: group %d has no configuration, the server is not started\n", g);
        return 0;
    }
    SYSTEM("/bin/ln -sf /usr/sbin/udhcpd /var/udhcpd_%d", g);
    SYSTEM("/var/udhcpd_%d %s%d &", g, "/etc/udhcpd.conf", g);
    return 0;
}
