// Remote management, remote LAN access, USB storage access and the cwmp connection-request port.
#include <optional>
#include <string>

#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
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

// Remote management and USB access serve the router's own web and storage servers, which listen on
// group 1.
constexpr int kRouterGroup = 1;

void append(rules& out, const rules& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// ---- remote management -----------------------------------------------------------------------------

std::string remote_hook(char op, const std::string& address, int g) {
    return text("-t nat -%c REMOTE_NAT -d %s -j REMOTE_NAT_%d", op, address.c_str(), g);
}

// Only connections the DNAT of REMOTE_NAT_<g> let in are accepted: the allowed sources are tested
// there alone, so a WAN-side host routing straight to the LAN address would pass from anywhere.
// LAN hosts reach the address through ACCEPT_RULES.
std::string remote_accept(char op, const std::string& lan, const std::string& port) {
    return text("-%c REMOTE_FILTER -d %s -p tcp --dport %s -m conntrack --ctstate DNAT -j ACCEPT", op,
                lan.c_str(), port.c_str());
}

// The DNAT lines of the allowed sources (fw_remote_type, 3 by default: any source).
struct remote_sources {
    bool complete;  // false: type 1 or 2 without its addresses, which stops the add after the hook
    rules dnat;
};

std::optional<remote_sources> remote_sources_of(int g, const std::string& port, const std::string& lan) {
    auto from = [&](const std::string& match) {
        return text("-t nat -A REMOTE_NAT_%d -p tcp --dport %s %s -j DNAT --to %s", g, port.c_str(),
                    match.c_str(), lan.c_str());
    };
    switch (store::cfg_int("fw_remote_type", 3)) {
        case 1: {
            const std::string single = store::cfg("fw_remote_single");
            if (single.empty()) return remote_sources{false, {}};
            auto source = fw::checked(form::ipv4, "fw_remote_single", single);
            if (!source) return std::nullopt;
            return remote_sources{true, {from("-s " + *source)}};
        }
        case 2: {
            const std::string start = store::cfg("fw_remote_range_start");
            const std::string end = store::cfg("fw_remote_range_end");
            if (start.empty() || end.empty()) return remote_sources{false, {}};
            auto first = fw::checked(form::ipv4, "fw_remote_range_start", start);
            auto last = fw::checked(form::ipv4, "fw_remote_range_end", end);
            if (!first || !last) return std::nullopt;
            return remote_sources{true, {from("-m iprange --src-range " + *first + "-" + *last)}};
        }
        case 3:
            return remote_sources{true,
                                  {text("-t nat -A REMOTE_NAT_%d -p tcp --dport %s -j DNAT --to %s", g,
                                        port.c_str(), lan.c_str())}};
        case 4: {
            remote_sources list{true, {}};
            for (int i = 1; i <= 10; ++i) {
                const std::string key = text("fw_remote_list1_ip%d", i);
                if (auto source = fw::checked(form::ipv4, key, store::cfg(key)))
                    list.dnat.push_back(from("-s " + *source));
            }
            return list;
        }
        default:
            return remote_sources{true, {}};
    }
}

// The hook's WAN address is recorded apart (remote_hook_) as soon as the hook is written: an add that
// stops after it leaves no remote_ record, and the hook must still go with the next delete.
void remote_delete(int g) {
    auto recorded =
        fw::checked_fields("remote_", fw::record_of("remote_", g), {form::ipv4, form::ipv4, form::port});
    auto address =
        recorded ? (*recorded)[1] : fw::checked(form::ipv4, "remote_hook_", fw::record_of("remote_hook_", g));
    if (!address) return;
    rules lines = {remote_hook('D', *address, g)};
    if (fw::dual_access()) {
        if (auto intranet = fw::checked(form::ipv4, "remote_intranet_", fw::record_of("remote_intranet_", g)))
            lines.push_back(remote_hook('D', *intranet, g));
        fw::set_record("remote_intranet_", g, "");
    }
    append(lines, {text("-t nat -F REMOTE_NAT_%d", g), text("-t nat -X REMOTE_NAT_%d", g)});
    if (recorded) lines.push_back(remote_accept('D', (*recorded)[0], (*recorded)[2]));
    fw::write_rules(lines);
    fw::set_record("remote_", g, "");
    fw::set_record("remote_hook_", g, "");
}

void remote_add(int w, int g) {
    if (!store::cfg_number_is_1("fw_remote")) return;
    auto wan = fw::wan_link_of(w);
    auto lan = fw::lan_address_of(g);
    if (!wan || !lan) return;
    auto port = fw::port_of("fw_remote_port", store::cfg_int("fw_remote_port", 8443));
    auto sources = port ? remote_sources_of(g, *port, *lan) : std::nullopt;
    if (!sources) return;

    rules lines = {text("-t nat -N REMOTE_NAT_%d", g), remote_hook('A', wan->address, g)};
    if (auto intranet = fw::dual_intranet_link()) {
        lines.push_back(remote_hook('A', intranet->address, g));
        fw::set_record("remote_intranet_", g, intranet->address);
    }
    fw::set_record("remote_hook_", g, wan->address);
    if (sources->complete) {
        append(lines, sources->dnat);
        lines.push_back(remote_accept('A', *lan, *port));
    }
    fw::write_rules(lines);
    if (sources->complete) fw::set_record("remote_", g, *lan + ":" + wan->address + ":" + *port);
}

// ---- remote LAN access -----------------------------------------------------------------------------

void acc_lan_delete(int g) {
    auto lan = fw::checked(form::ipv4, "acc_lan_", fw::record_of("acc_lan_", g));
    if (!lan) return;
    fw::write_rules({text("-t nat -D REMOTE_NAT -d %s -j REMOTE_ACC_LAN_%d", lan->c_str(), g),
                     text("-t nat -F REMOTE_ACC_LAN_%d", g), text("-t nat -X REMOTE_ACC_LAN_%d", g),
                     text("-D REMOTE_FILTER -d %s -p tcp --dport 80 -j ACCEPT", lan->c_str())});
    fw::set_record("acc_lan_", g, "");
}

// A group whose WAN runs without NAT: the WAN-side port leads to the LAN address's port 80.
void acc_lan_add(int g) {
    if (!store::cfg_number_not_0_n("fw_acc_lan", g)) return;
    const int w = ifgmap_get_wanid(IFGMAP_LAN_GROUP, g);
    if (w < 1 || store::cfg_first_is_1_or_t_n("fw_nat", w)) return;
    auto lan = fw::lan_address_of(g);
    auto port = fw::port_of("fw_acc_port", store::to_int(store::cfg_n("fw_acc_port", g)));
    if (!lan || !port) return;
    fw::write_rules({text("-t nat -N REMOTE_ACC_LAN_%d", g),
                     text("-t nat -A REMOTE_NAT -d %s -j REMOTE_ACC_LAN_%d", lan->c_str(), g),
                     text("-t nat -A REMOTE_ACC_LAN_%d -p tcp --dport %s -j DNAT --to %s:80", g,
                          port->c_str(), lan->c_str()),
                     text("-A REMOTE_FILTER -d %s -p tcp --dport 80 -j ACCEPT", lan->c_str())});
    fw::set_record("acc_lan_", g, *lan);
}

// ---- USB storage access ----------------------------------------------------------------------------

rules usb_ftp_rules(char op, const std::string& wan, const std::string& lan, const std::string& port) {
    return {text("-t nat -%c USB_NAT -d %s -p tcp --dport %s -j DNAT --to %s:21", op, wan.c_str(),
                 port.c_str(), lan.c_str()),
            text("-%c USB_FILTER -d %s -p tcp --dport 21 -j ACCEPT", op, lan.c_str())};
}

rules usb_http_rules(char op, const std::string& wan, const std::string& lan, const std::string& port) {
    return {text("-t nat -%c USB_NAT -d %s -p tcp --dport %s -j DNAT --to %s", op, wan.c_str(), port.c_str(),
                 lan.c_str()),
            text("-%c USB_FILTER -d %s -p tcp --dport %s -j ACCEPT", op, lan.c_str(), port.c_str())};
}

struct usb_server {
    const char* record;  // WAN address ":" LAN address ":" port
    const char* enable;
    const char* port;
    int default_port;
    rules (*build)(char op, const std::string& wan, const std::string& lan, const std::string& port);
};

// FTP first, then HTTP.
constexpr usb_server kUsbServers[] = {
    {"usb_ftp_", "ftp_server_wan_enable", "ftp_server_wan_port", 21, usb_ftp_rules},
    {"usb_http_", "http_server_wan_enable", "http_server_wan_port", 443, usb_http_rules},
};

void usb_delete(int g) {
    for (const usb_server& server : kUsbServers) {
        auto f = fw::checked_fields(server.record, fw::record_of(server.record, g),
                                    {form::ipv4, form::ipv4, form::port});
        if (!f) continue;
        fw::write_rules(server.build('D', (*f)[0], (*f)[1], (*f)[2]));
        fw::set_record(server.record, g, "");
    }
}

void usb_add(int w, int g) {
    for (const usb_server& server : kUsbServers) {
        if (!store::cfg_number_is_1(server.enable)) continue;
        auto wan = fw::wan_link_of(w);
        auto lan = fw::lan_address_of(g);
        auto port = fw::port_of(server.port, store::cfg_int(server.port, server.default_port));
        if (!wan || !lan || !port) continue;
        fw::write_rules(server.build('A', wan->address, *lan, *port));
        fw::set_record(server.record, g, wan->address + ":" + *lan + ":" + *port);
    }
}

// ---- cwmp ------------------------------------------------------------------------------------------

constexpr int kCwmpPort = 8840;

// The default WAN's connection-request port, accepted before anything else of INPUT.
void cwmp_apply(const wanParams& wpar) {
    if (auto f = fw::checked_fields("cwmp_", fw::record_of("cwmp_", 1), {form::ipv4, form::port})) {
        fw_rule("-D INPUT -d %s -p tcp --dport %s -j ACCEPT", (*f)[0].c_str(), (*f)[1].c_str());
        fw::set_record("cwmp_", 1, "");
    }
    if (wpar.wan_event != FW_EVENT_UP || !store::cfg_first_is_1_or_t("cwmp_enable")) return;
    auto wan = fw::wan_link_of(wpar.idWan);
    const int number = store::to_int(store::cfg("cwmp_cpeport"));
    auto port = fw::port_of("cwmp_cpeport", number < 1 ? kCwmpPort : number);
    if (!wan || !port) return;
    fw_rule("-I INPUT -d %s -p tcp --dport %s -j ACCEPT", wan->address.c_str(), port->c_str());
    fw::set_record("cwmp_", 1, wan->address + ":" + *port);
}

}  // namespace

void fw_remote_wan(const wanParams& wpar) {
    if (ifgmap_get_gid(IFGMAP_WAN, wpar.idWan) == kRouterGroup) fw::per_wan(wpar, remote_delete, remote_add);
}

void fw_remote_group(int g) {
    if (g == kRouterGroup) fw::per_group(g, remote_delete, remote_add);
}

void fw_remote_acc_lan(int g) {
    acc_lan_delete(g);
    acc_lan_add(g);
}

void fw_usb_wan(const wanParams& wpar) {
    if (ifgmap_get_gid(IFGMAP_WAN, wpar.idWan) == kRouterGroup) fw::per_wan(wpar, usb_delete, usb_add);
}

void fw_usb_group(int g) {
    if (g == kRouterGroup) fw::per_group(g, usb_delete, usb_add);
}

int fw_cmd_remote(int count, char* words[]) {
    return fw::for_group_word(count, words, fw_remote_group);
}

int fw_cmd_usb(int count, char* words[]) {
    return fw::for_group_word(count, words, fw_usb_group);
}

// Without a number every group; with one, that number alone.
int fw_cmd_acc_lan(int count, char* words[]) {
    if (count >= 1) {
        fw_remote_acc_lan(store::to_int(words[0]));
        return 0;
    }
    for (int g = 1; g <= gGroupN; ++g) fw_remote_acc_lan(g);
    return 0;
}

int fw_cmd_cwmp(int, char*[]) {
    wanParams wpar;
    if (fw_fillWanParam(wpar, get_default_wan()) == 0) cwmp_apply(wpar);
    return 0;
}
