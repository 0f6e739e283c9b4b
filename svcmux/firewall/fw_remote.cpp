// Remote management, remote LAN access, USB storage access and the cwmp connection-request port.
#include "svcmux/firewall/fw_remote.h"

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
    // Both the add and the delete build the hook here, because iptables -D finds a rule by its
    // full specification. The delete must pass the address recorded at the add, not the WAN's
    // current one.
    return text("-t nat -%c REMOTE_NAT -d %s -j REMOTE_NAT_%d", op, address.c_str(), g);
}

// Only connections the DNAT of REMOTE_NAT_<g> let in are accepted: the allowed sources are tested
// there alone, so a WAN-side host routing straight to the LAN address would pass from anywhere.
// LAN hosts reach the address through ACCEPT_RULES.
std::string remote_accept(char op, const std::string& lan, const std::string& port) {
    return text("-%c REMOTE_FILTER -d %s -p tcp --dport %s -m conntrack --ctstate DNAT -j ACCEPT", op,
                lan.c_str(), port.c_str());
}

// Three outcomes steer the add. nullopt means an address was refused and nothing is written,
// incomplete sources give the chain and hook alone, and complete sources give the full set, even
// when their list of matches is empty.
std::optional<fw::remote_sources> read_remote_sources() {
    switch (store::cfg_int("fw_remote_type", 3)) {
        case 1: {
            const std::string single = store::cfg("fw_remote_single");
            // The empty test comes before the form check so that an unset address counts as
            // incomplete (hook written) and not as refused (nothing written).
            if (single.empty()) return fw::remote_sources{false, {}};
            auto source = fw::checked(form::ipv4, "fw_remote_single", single);
            if (!source) return std::nullopt;
            return fw::remote_sources{true, {"-s " + *source}};
        }
        case 2: {
            const std::string start = store::cfg("fw_remote_range_start");
            const std::string end = store::cfg("fw_remote_range_end");
            // One missing end is enough to make the range incomplete, whatever the other end
            // holds.
            if (start.empty() || end.empty()) return fw::remote_sources{false, {}};
            // Both ends are checked before either result is tested, so a bad start does not keep
            // the end from being checked.
            auto first = fw::checked(form::ipv4, "fw_remote_range_start", start);
            auto last = fw::checked(form::ipv4, "fw_remote_range_end", end);
            if (!first || !last) return std::nullopt;
            return fw::remote_sources{true, {"-m iprange --src-range " + *first + "-" + *last}};
        }
        case 3:
            // One empty match is not the same as no match: it yields a single DNAT line without a
            // source test, while an empty list yields no DNAT line.
            return fw::remote_sources{true, {""}};
        case 4: {
            fw::remote_sources list{true, {}};
            for (int i = 1; i <= 10; ++i) {
                const std::string key = text("fw_remote_list1_ip%d", i);
                // A refused entry drops out alone and the rest keep their index order: with
                // entries 2 and 7 good and 5 malformed, the matches are those of 2 and 7.
                if (auto source = fw::checked(form::ipv4, key, store::cfg(key)))
                    list.matches.push_back("-s " + *source);
            }
            return list;
        }
        default:
            // Any other type lets nobody in: the chain, hook and accept are written, but without a
            // DNAT line no connection gains the state that the accept asks for.
            return fw::remote_sources{true, {}};
    }
}

// The hook's WAN address is recorded apart (remote_hook_) as soon as the hook is written: an add that
// stops after it leaves no remote_ record, and the hook must still go with the next delete.
void remote_delete(int g) {
    // The fields stand as LAN address, WAN address, port, so the hook's address is field 1. The
    // USB records put the WAN address first.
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
    // The hooks are removed earlier in the list because iptables will not delete a chain that a
    // rule still jumps to. The flush comes before -X for a like reason: the chain has to be empty.
    append(lines, {text("-t nat -F REMOTE_NAT_%d", g), text("-t nat -X REMOTE_NAT_%d", g)});
    // The accept is written just when the sources were complete, which is also when remote_ is
    // recorded, so without that record there is no accept to delete.
    if (recorded) lines.push_back(remote_accept('D', (*recorded)[0], (*recorded)[2]));
    fw::write_rules(lines);
    fw::set_record("remote_", g, "");
    fw::set_record("remote_hook_", g, "");
}

void remote_add(int w, int g) {
    const fw::remote_settings settings = fw::read_remote_settings();
    if (!settings.on) return;
    auto wan = fw::wan_link_of(w);
    auto lan = fw::lan_address_of(g);
    // Everything is read and tested before the first line or record is written, so a refused port
    // or address leaves no half-built chain.
    if (!wan || !lan || !settings.port || !settings.sources) return;
    std::vector<std::string> addresses = {wan->address};
    if (auto intranet = fw::dual_intranet_link()) {
        addresses.push_back(intranet->address);
        // The remote_ record has room for the WAN address alone, so the second hook's address is
        // kept apart for the delete.
        fw::set_record("remote_intranet_", g, intranet->address);
    }
    fw::set_record("remote_hook_", g, wan->address);
    fw::write_rules(fw::remote_add_rules(g, addresses, *lan, *settings.port, *settings.sources));
    // With incomplete sources remote_ stays empty, and the next delete takes the address from
    // remote_hook_ and leaves REMOTE_FILTER alone.
    if (settings.sources->complete)
        fw::set_record("remote_", g, *lan + ":" + wan->address + ":" + *settings.port);
}

// ---- remote LAN access -----------------------------------------------------------------------------

void acc_lan_delete(int g) {
    auto lan = fw::checked(form::ipv4, "acc_lan_", fw::record_of("acc_lan_", g));
    if (!lan) return;
    // The LAN address is all the delete needs: the configured port appears only inside the chain,
    // which is flushed whole, and the accept names port 80 whatever that setting is.
    fw::write_rules({text("-t nat -D REMOTE_NAT -d %s -j REMOTE_ACC_LAN_%d", lan->c_str(), g),
                     text("-t nat -F REMOTE_ACC_LAN_%d", g), text("-t nat -X REMOTE_ACC_LAN_%d", g),
                     text("-D REMOTE_FILTER -d %s -p tcp --dport 80 -j ACCEPT", lan->c_str())});
    fw::set_record("acc_lan_", g, "");
}

// A group whose WAN runs without NAT: the WAN-side port leads to the LAN address's port 80.
void acc_lan_add(int g) {
    const fw::acc_lan_settings settings = fw::read_acc_lan_settings(g);
    if (!settings.on || !settings.lan || !settings.port) return;
    fw::write_rules(fw::acc_lan_rules(g, *settings.lan, *settings.port));
    // Recording the address used here lets the delete match these rules even after the group's LAN
    // address has changed.
    fw::set_record("acc_lan_", g, *settings.lan);
}

// ---- USB storage access ----------------------------------------------------------------------------

rules usb_ftp_rules(char op, const std::string& wan, const std::string& lan, const std::string& port) {
    // The accept names port 21 and not the WAN port, because filter rules see the packet after
    // DNAT. With port 2121, a connection to the WAN address on 2121 arrives as the LAN address on
    // 21.
    return {text("-t nat -%c USB_NAT -d %s -p tcp --dport %s -j DNAT --to %s:21", op, wan.c_str(),
                 port.c_str(), lan.c_str()),
            text("-%c USB_FILTER -d %s -p tcp --dport 21 -j ACCEPT", op, lan.c_str())};
}

rules usb_http_rules(char op, const std::string& wan, const std::string& lan, const std::string& port) {
    // A DNAT target without a port keeps the packet's own destination port, so here the accept
    // tests the same port as the NAT line.
    return {text("-t nat -%c USB_NAT -d %s -p tcp --dport %s -j DNAT --to %s", op, wan.c_str(), port.c_str(),
                 lan.c_str()),
            text("-%c USB_FILTER -d %s -p tcp --dport %s -j ACCEPT", op, lan.c_str(), port.c_str())};
}

// One row ties a server's record to its settings and its builder. The delete and the add walk the
// same rows, so a delete produces the added lines with D in place of A.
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
        // An absent or refused record skips this server alone; the next one still gets its delete.
        if (!f) continue;
        fw::write_rules(server.build('D', (*f)[0], (*f)[1], (*f)[2]));
        fw::set_record(server.record, g, "");
    }
}

void usb_add(int w, int g) {
    for (const usb_server& server : kUsbServers) {
        auto port = fw::read_usb_port(server.enable, server.port, server.default_port);
        if (!port) continue;
        auto wan = fw::wan_link_of(w);
        auto lan = fw::lan_address_of(g);
        if (!wan || !lan) continue;
        fw::write_rules(server.build('A', wan->address, *lan, *port));
        fw::set_record(server.record, g, wan->address + ":" + *lan + ":" + *port);
    }
}

// ---- cwmp ------------------------------------------------------------------------------------------

constexpr int kCwmpPort = 8840;

// The default WAN's connection-request port, accepted before anything else of INPUT.
void cwmp_apply(const wanParams& wpar) {
    // The recorded rule goes first, whatever the event, so a changed address or port never leaves
    // the old one accepted. The record sits under index 1, whichever WAN is the default.
    if (auto f = fw::checked_fields("cwmp_", fw::record_of("cwmp_", 1), {form::ipv4, form::port})) {
        fw_rule("-D INPUT -d %s -p tcp --dport %s -j ACCEPT", (*f)[0].c_str(), (*f)[1].c_str());
        fw::set_record("cwmp_", 1, "");
    }
    if (wpar.wan_event != FW_EVENT_UP) return;
    auto port = fw::read_cwmp_port();
    if (!port) return;
    auto wan = fw::wan_link_of(wpar.idWan);
    if (!wan) return;
    // -I without a position inserts at the head of the chain.
    fw_rule("-I INPUT -d %s -p tcp --dport %s -j ACCEPT", wan->address.c_str(), port->c_str());
    fw::set_record("cwmp_", 1, wan->address + ":" + *port);
}

}  // namespace

namespace fw {

remote_settings read_remote_settings() {
    if (!store::cfg_number_is_1("fw_remote")) return {false, std::nullopt, std::nullopt};
    auto port = port_of("fw_remote_port", store::cfg_int("fw_remote_port", 8443));
    // The sources are read only once the port is accepted. After a refused port they are nullopt
    // too, and remote_add gives up on either.
    return {true, port, port ? read_remote_sources() : std::nullopt};
}

rules remote_add_rules(int g, const std::vector<std::string>& addresses, const std::string& lan,
                       const std::string& port, const remote_sources& sources) {
    // The chain has to exist before a hook can jump to it.
    rules out = {text("-t nat -N REMOTE_NAT_%d", g)};
    for (const std::string& address : addresses) out.push_back(remote_hook('A', address, g));
    if (!sources.complete) return out;
    // Each match becomes its own DNAT line, so a connection needs to fit just one of them. The
    // target has no port, so the destination port is kept and the accept below can test the same
    // one.
    for (const std::string& match : sources.matches)
        out.push_back(match.empty() ? text("-t nat -A REMOTE_NAT_%d -p tcp --dport %s -j DNAT --to %s", g,
                                           port.c_str(), lan.c_str())
                                    : text("-t nat -A REMOTE_NAT_%d -p tcp --dport %s %s -j DNAT --to %s", g,
                                           port.c_str(), match.c_str(), lan.c_str()));
    out.push_back(remote_accept('A', lan, port));
    return out;
}

acc_lan_settings read_acc_lan_settings(int g) {
    if (!store::cfg_number_not_0_n("fw_acc_lan", g)) return {false, std::nullopt, std::nullopt};
    const int w = ifgmap_get_wanid(IFGMAP_LAN_GROUP, g);
    // The NAT switch belongs to the WAN and not to the group, so the group's WAN id is looked up
    // first; an id below 1 means off.
    if (w < 1 || store::cfg_first_is_1_or_t_n("fw_nat", w)) return {false, std::nullopt, std::nullopt};
    auto lan = lan_address_of(g);
    return {true, lan, port_of("fw_acc_port", store::to_int(store::cfg_n("fw_acc_port", g)))};
}

rules acc_lan_rules(int g, const std::string& lan, const std::string& port) {
    return {text("-t nat -N REMOTE_ACC_LAN_%d", g),
            text("-t nat -A REMOTE_NAT -d %s -j REMOTE_ACC_LAN_%d", lan.c_str(), g),
            text("-t nat -A REMOTE_ACC_LAN_%d -p tcp --dport %s -j DNAT --to %s:80", g, port.c_str(),
                 lan.c_str()),
            text("-A REMOTE_FILTER -d %s -p tcp --dport 80 -j ACCEPT", lan.c_str())};
}

std::optional<std::string> read_usb_port(const char* enable_key, const char* port_key, int default_port) {
    if (!store::cfg_number_is_1(enable_key)) return std::nullopt;
    return port_of(port_key, store::cfg_int(port_key, default_port));
}

std::optional<std::string> read_cwmp_port() {
    if (!store::cfg_first_is_1_or_t("cwmp_enable")) return std::nullopt;
    const int number = store::to_int(store::cfg("cwmp_cpeport"));
    // Anything below 1 falls back to 8840, while a number above the port range still reaches
    // port_of: 0 gives 8840, 65536 is refused.
    return port_of("cwmp_cpeport", number < 1 ? kCwmpPort : number);
}

}  // namespace fw

void fw_remote_wan(const wanParams& wpar) {
    if (ifgmap_get_gid(IFGMAP_WAN, wpar.idWan) == kRouterGroup) fw::per_wan(wpar, remote_delete, remote_add);
}

void fw_remote_group(int g) {
    if (g == kRouterGroup) fw::per_group(g, remote_delete, remote_add);
}

// The delete runs before the settings are read, so switching the access off, or NAT on, removes
// the old rules and adds none.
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
    // A non-zero result skips cwmp_apply whole, its delete included, and the command still returns
    // 0.
    if (fw_fillWanParam(wpar, get_default_wan()) == 0) cwmp_apply(wpar);
    return 0;
}
