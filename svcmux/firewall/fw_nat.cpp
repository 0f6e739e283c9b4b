#include "svcmux/firewall/fw_nat.h"

#include <optional>
#include <string>
#include <string_view>

#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "svcmux/firewall/firewall.h"
#include "svcmux/firewall/fw_check.h"
#include "svcmux/firewall/fw_dual.h"
#include "svcmux/firewall/fw_record.h"
#include "svcmux/firewall/fw_script.h"
#include "svcmux/netutil.h"

using fw::form;
using fw::rules;
using fw::text;

namespace {

// ---- undo records --------------------------------------------------------------------------------

using fields = std::vector<std::string>;

// Writes the "-D" twins built from the record's fields and empties the record; the fields deleted
// with. A record that does not give every field in its checked form deletes nothing and is kept.
template <class Build>
std::optional<fields> delete_recorded(std::string_view name, int index, std::initializer_list<form> kinds,
                                      Build build) {
    auto recorded = fw::checked_fields(name, fw::record_of(name, index), kinds);
    if (!recorded) return std::nullopt;
    fw::write_rules(build(*recorded));
    fw::set_record(name, index, "");
    return recorded;
}

// ---- the values of now ---------------------------------------------------------------------------

// fw_nat judged two ways: leniently (on unless it begins with '0', 'F' or 'f', off when empty) and
// strictly (on only for '1', 'T' or 't').
bool nat_lenient(int w) {
    return store::cfg_first_not_0_or_f_n("fw_nat", w);
}
bool nat_strict(int w) {
    return store::cfg_first_is_1_or_t_n("fw_nat", w);
}
// The firewall-disabled family alone counts an empty fw_nat as on.
bool nat_off(int w) {
    return store::cfg_first_is_0_or_f_n("fw_nat", w);
}

struct lan_now {
    std::string ip;
    int prefix;
    std::string mask;
    std::string network;  // the router's address and the prefix: "192.168.1.1/24"
};

// The WAN's NAT settings, read with the values of now.
struct nat_settings {
    bool lenient;        // fw_nat: the CNAPT set, the race guard
    bool strict;         // fw_nat: masquerading and the no-NAT exemption
    bool all_open;       // fw_nat off and fw_disable 1: the firewall-disabled family accepts all
    bool response_ping;  // fw_response_ping
    bool cudp_security;  // nat_filter "s...": the cone-UDP security mode
};

// What an add builds from, each value checked: "" (nullopt) when missing or refused.
struct wan_now {
    int w;
    int g;
    int event;
    std::string ifname;
    std::string address;
    std::optional<lan_now> lan;
    nat_settings nat;
};

std::optional<lan_now> lan_now_of(int g) {
    auto ip = fw::checked(form::ipv4, "LAN address", store::cfg_n("lan_ipaddr", g));
    auto mask = fw::checked(form::netmask, "LAN netmask", store::cfg_n("lan_netmask", g));
    if (!ip || !mask) return std::nullopt;
    const int prefix = get_net_prefix(*mask);
    return lan_now{*ip, prefix, *mask, text("%s/%d", ip->c_str(), prefix)};
}

nat_settings nat_settings_of(int w) {
    return {nat_lenient(w), nat_strict(w), nat_off(w) && store::cfg_number_is_1_n("fw_disable", w),
            store::cfg_first_is_1_or_t_n("fw_response_ping", w), store::cfg("nat_filter")[0] == 's'};
}

wan_now wan_now_of(int g, const wanParams& wpar) {
    const int w = wpar.idWan;
    wan_now now{w, g, wpar.wan_event, "", "", lan_now_of(g), nat_settings_of(w)};
    now.ifname = fw::checked(form::ifname, "WAN interface", store::rt("wan", "wanif_", w)).value_or("");
    if (!now.ifname.empty())
        now.address =
            fw::checked(form::ipv4, "WAN address", getIPAddress(now.ifname).value_or("")).value_or("");
    return now;
}

bool has_wan(const wan_now& now) {
    return !now.ifname.empty();
}
bool has_address(const wan_now& now) {
    return has_wan(now) && !now.address.empty();
}

// Dual access (Russian PPTP, PPPoE and L2TP): the WAN's provider network has an interface of its own.
struct intranet {
    std::string ifname;
    std::string address;  // "" when the interface has none
};

std::optional<intranet> intranet_now() {
    auto ifname = fw::dual_intranet_ifname();
    if (!ifname) return std::nullopt;
    intranet now{*ifname, ""};
    now.address =
        fw::checked(form::ipv4, "intranet address", getIPAddress(*ifname).value_or("")).value_or("");
    return now;
}

// The dual twin of a delete: the lines for the intranet address that the dual add recorded, built
// with the fields of the main record deleted just before. Without those fields they cannot be
// written, and the intranet record is kept for a later delete.
template <class Build>
void delete_intranet(std::string_view name, int g, const std::optional<fields>& deleted, Build build) {
    auto address = intranet_now() ? fw::checked(form::ipv4, name, fw::record_of(name, g)) : std::nullopt;
    if (!address || !deleted) return;
    fw::write_rules(build(*address, *deleted));
    fw::set_record(name, g, "");
}

// The DMZ host when the DMZ is on and the host lies in the group's subnet.
std::optional<std::string> dmz_host(const wan_now& now) {
    if (!store::cfg_number_not_0_n("fw_dmz_enable", now.w) || !now.lan) return std::nullopt;
    auto host = fw::checked(form::ipv4, "DMZ host", store::cfg_n("fw_dmz", now.w));
    if (!host || !fw::same_subnet(*host, now.lan->ip, now.lan->mask)) return std::nullopt;
    return host;
}

// ---- rule texts: op is 'A' for the add, 'D' for its delete ----------------------------------------

rules hairpin_rules(char op, int g, const std::string& address, const std::string& lan_network) {
    return {text("-t nat -%c PRE_CNAPT -i group%d -d %s -j HAIRPIN --eaddr %s", op, g, address.c_str(),
                 address.c_str()),
            text("-t nat -%c POST_CNAPT -o group%d -s %s -j HAIRPIN --eaddr %s", op, g, lan_network.c_str(),
                 address.c_str())};
}

rules cnapt_rules(char op, const std::string& ifname, const std::string& address) {
    return {
        text("-t nat -%c PRE_CNAPT -d %s -j CNAPT --dir in --eaddr %s", op, address.c_str(), address.c_str()),
        text("-t nat -%c POST_CNAPT -o %s -j CNAPT --dir out --eaddr %s", op, ifname.c_str(),
             address.c_str())};
}

rules cudp_rules(char op, const std::string& ifname, const std::string& address, bool security) {
    return {text("-t nat -%c CUDP_NAT -i %s -d %s -j CUDP --mode %s --ctmark 0x2511", op, ifname.c_str(),
                 address.c_str(), security ? "security" : "open")};
}

rules cdmz_rules(char op, const std::string& address, const std::string& host) {
    return {text("-t nat -%c DMZ_NAT -d %s ! -p icmp -j CDMZ --to %s", op, address.c_str(), host.c_str())};
}

rules natlimit_rules(char op, const std::string& lan_network, const std::string& ifname) {
    return {text("-%c NAT_LIMIT -j NATLIMIT --lan %s --dev %s", op, lan_network.c_str(), ifname.c_str())};
}

rules race_rules(char op, const std::string& ifname) {
    return {text("-t nat -%c CNAPT_RACE -o %s -j DROP", op, ifname.c_str())};
}

rules disabled_all_rules(char op, const std::string& ifname) {
    return {text("-%c FIREWALL_DISABLE -i %s -j ACCEPT", op, ifname.c_str())};
}

rules disabled_outside_rules(char op, const std::string& ifname, const std::string& network) {
    return {text("-%c FIREWALL_DISABLE -i %s ! -d %s -j ACCEPT", op, ifname.c_str(), network.c_str())};
}

rules dmz_rules(char op, const std::string& address, const std::string& host) {
    return {text("-t nat -%c DMZ_NAT -d %s ! -p icmp -j DNAT --to %s", op, address.c_str(), host.c_str()),
            text("-%c DMZ_FILTER -m conntrack --ctstate NEW -d %s -j DLOG --log-level 20", op, host.c_str()),
            text("-%c DMZ_FILTER -d %s -j ACCEPT", op, host.c_str())};
}

rules response_ping_rules(char op, const std::string& ifname) {
    return {text("-%c RESPONSE_PING -i %s -j ACCEPT", op, ifname.c_str())};
}

rules masq_rules(char op, const std::string& ifname) {
    return {text("-t nat -%c POST_NAT -o %s -j MASQUERADE", op, ifname.c_str())};
}

rules nonat_rules(char op, int g, const std::string& ip, const std::string& prefix,
                  const std::string& ifname) {
    return {text("-t mangle -%c PREROUTING -i group%d ! -s %s/%s -j MARK --or-mark 0x8000", op, g, ip.c_str(),
                 prefix.c_str()),
            text("-t nat -%c POST_NONAT -o %s -m mark --mark 0x8000/0x8000 -j ACCEPT", op, ifname.c_str())};
}

// ---- the families: delete for a group (or WAN), add with the values of now ------------------------

void hairpin_delete(int g) {
    auto deleted = delete_recorded("hairpin_", g, {form::network, form::ipv4},
                                   [g](const auto& f) { return hairpin_rules('D', g, f[1], f[0]); });
    delete_intranet("hairpin_intranet_", g, deleted,
                    [g](const auto& address, const auto& f) { return hairpin_rules('D', g, address, f[0]); });
}
void hairpin_add(const wan_now& now) {
    if (!now.nat.lenient || !has_address(now) || !now.lan) return;
    fw::write_rules(hairpin_rules('A', now.g, now.address, now.lan->network));
    if (auto dual = intranet_now(); dual && !dual->address.empty()) {
        fw::write_rules(hairpin_rules('A', now.g, dual->address, now.lan->network));
        fw::set_record("hairpin_intranet_", now.g, dual->address);
    }
    fw::set_record("hairpin_", now.g, now.lan->network + ":" + now.address);
}

void cnapt_delete(int g) {
    delete_recorded("cnapt_", g, {form::ifname, form::ipv4},
                    [](const auto& f) { return cnapt_rules('D', f[0], f[1]); });
    // With the intranet interface as configured now, whether or not the main record held anything.
    delete_intranet("cnapt_intranet_", g, fields{}, [](const auto& address, const auto&) {
        return cnapt_rules('D', intranet_now()->ifname, address);
    });
}
void cnapt_add(const wan_now& now) {
    if (!now.nat.lenient || !has_address(now)) return;
    fw::write_rules(cnapt_rules('A', now.ifname, now.address));
    if (auto dual = intranet_now(); dual && !dual->address.empty()) {
        fw::write_rules(cnapt_rules('A', dual->ifname, dual->address));
        fw::set_record("cnapt_intranet_", now.g, dual->address);
    }
    fw::set_record("cnapt_", now.g, now.ifname + ":" + now.address);
}

void cudp_delete(int g) {
    delete_recorded("cudp_", g, {form::ifname, form::ipv4, form::flag},
                    [](const auto& f) { return cudp_rules('D', f[0], f[1], f[2] == "1"); });
}
void cudp_add(const wan_now& now) {
    if (!now.nat.lenient || !has_address(now)) return;
    const bool security = now.nat.cudp_security;
    fw::write_rules(cudp_rules('A', now.ifname, now.address, security));
    fw::set_record("cudp_", now.g, now.ifname + ":" + now.address + (security ? ":1" : ":0"));
}

void cdmz_delete(int g) {
    auto deleted = delete_recorded("cdmz_", g, {form::ipv4, form::ipv4},
                                   [](const auto& f) { return cdmz_rules('D', f[0], f[1]); });
    delete_intranet("cdmz_intranet_", g, deleted,
                    [](const auto& address, const auto& f) { return cdmz_rules('D', address, f[1]); });
}
void cdmz_add(const wan_now& now) {
    auto host = has_address(now) ? dmz_host(now) : std::nullopt;
    if (!host) return;
    fw::write_rules(cdmz_rules('A', now.address, *host));
    if (auto dual = intranet_now(); dual && !dual->address.empty()) {
        fw_rule("-t nat -A DMZ_NAT -d %s ! -p icmp -j CDMZ  --to %s", dual->address.c_str(), host->c_str());
        fw::set_record("cdmz_intranet_", now.g, dual->address);
    }
    fw::set_record("cdmz_", now.g, now.address + ":" + *host);
}

void natlimit_delete(int g) {
    delete_recorded("natlimit_", g, {form::network, form::ifname},
                    [](const auto& f) { return natlimit_rules('D', f[0], f[1]); });
}
void natlimit_add(const wan_now& now) {
    if (!now.nat.lenient || !has_wan(now) || !now.lan) return;
    fw::write_rules(natlimit_rules('A', now.lan->network, now.ifname));
    fw::set_record("natlimit_", now.g, now.lan->network + ":" + now.ifname);
}

// The race guard's record stays after its delete, as the platform has it: a second init without a
// deinit between adds a second DROP line that one deinit does not remove. NAT rules earlier in
// POSTROUTING end the traversal, so the extra line drops nothing that is translated.
void race_delete(int w) {
    auto ifname = fw::checked(form::ifname, "cnapt_race_", fw::record_of("cnapt_race_", w));
    if (ifname) fw::write_rules(race_rules('D', *ifname));
}
void race_add(int w) {
    auto ifname = fw::checked(form::ifname, "WAN interface", store::rt("wan", "wanif_", w));
    if (!nat_lenient(w) || !ifname) return;
    fw::write_rules(race_rules('A', *ifname));
    fw::set_record("cnapt_race_", w, *ifname);
}

void disabled_delete(int g) {
    const std::string recorded = fw::record_of("fw_disabled_", g);
    if (recorded.find(':') == std::string::npos)
        delete_recorded("fw_disabled_", g, {form::ifname},
                        [](const auto& f) { return disabled_all_rules('D', f[0]); });
    else
        delete_recorded("fw_disabled_", g, {form::ifname, form::network},
                        [](const auto& f) { return disabled_outside_rules('D', f[0], f[1]); });
}
void disabled_add(const wan_now& now) {
    if (!has_wan(now)) return;
    if (now.nat.all_open) {
        fw::write_rules(disabled_all_rules('A', now.ifname));
        fw::set_record("fw_disabled_", now.g, now.ifname);
    } else if (now.lan) {
        const std::string network = text("%s/%d", now.lan->ip.c_str(), now.lan->prefix);
        fw::write_rules(disabled_outside_rules('A', now.ifname, network));
        fw::set_record("fw_disabled_", now.g, now.ifname + ":" + network);
    }
}

rules dmz_nat_rules(char op, const std::string& address, const std::string& host) {
    return {dmz_rules(op, address, host).front()};
}

void dmz_delete(int g) {
    auto deleted = delete_recorded("dmz_", g, {form::ipv4, form::ipv4},
                                   [](const auto& f) { return dmz_rules('D', f[0], f[1]); });
    delete_intranet("dmz_intranet_", g, deleted,
                    [](const auto& address, const auto& f) { return dmz_nat_rules('D', address, f[1]); });
}
void dmz_add(const wan_now& now) {
    auto host = has_address(now) ? dmz_host(now) : std::nullopt;
    if (!host) return;
    rules lines = dmz_rules('A', now.address, *host);
    if (auto dual = intranet_now(); dual && !dual->address.empty()) {
        lines.insert(lines.begin() + 1, dmz_nat_rules('A', dual->address, *host).front());
        fw::set_record("dmz_intranet_", now.g, dual->address);
    }
    fw::write_rules(lines);
    fw::set_record("dmz_", now.g, now.address + ":" + *host);
}

void response_ping_delete(int w) {
    delete_recorded("response_ping_", w, {form::ifname},
                    [](const auto& f) { return response_ping_rules('D', f[0]); });
}
void response_ping_add(const wan_now& now) {
    if (!now.nat.response_ping || !has_wan(now)) return;
    fw::write_rules(response_ping_rules('A', now.ifname));
    fw::set_record("response_ping_", now.w, now.ifname);
}

void masq_delete(int w) {
    delete_recorded("masq_", w, {form::ifname}, [](const auto& f) {
        rules lines = masq_rules('D', f[0]);
        if (auto dual = intranet_now()) lines.push_back(masq_rules('D', dual->ifname).front());
        return lines;
    });
}
void masq_add(const wan_now& now) {
    if (!now.nat.strict || !has_wan(now)) return;
    fw::write_rules(masq_rules('A', now.ifname));
    if (auto dual = intranet_now()) fw::write_rules(masq_rules('A', dual->ifname));
    fw::set_record("masq_", now.w, now.ifname);
}

void nonat_delete(int g) {
    delete_recorded("nonat_", g, {form::ifname, form::ipv4, form::prefix},
                    [g](const auto& f) { return nonat_rules('D', g, f[1], f[2], f[0]); });
}
void nonat_add(const wan_now& now) {
    if (!now.nat.strict || !has_wan(now) || !now.lan) return;
    const std::string prefix = std::to_string(now.lan->prefix);
    fw::write_rules(nonat_rules('A', now.g, now.lan->ip, prefix, now.ifname));
    fw::set_record("nonat_", now.g, now.ifname + ":" + now.lan->ip + ":" + prefix);
}

// DNS relay: its record is 1 while the group's chain DNS_RELAY_<g> exists.
void dns_relay_delete(int g) {
    if (fw::record_int("dns_relay_", g) != 1) return;
    fw::write_rules({text("-t nat -D DNS_RELAY -i group%d -j DNS_RELAY_%d", g, g),
                     text("-t nat -F DNS_RELAY_%d", g), text("-t nat -X DNS_RELAY_%d", g)});
    fw::set_record_int("dns_relay_", g, 0);
}
void dns_relay_chain(int g) {
    fw::write_rules(
        {text("-t nat -N DNS_RELAY_%d", g), text("-t nat -A DNS_RELAY -i group%d -j DNS_RELAY_%d", g, g)});
    fw::set_record_int("dns_relay_", g, 1);
}
// Every DNS query from the group goes to the router.
void dns_relay_parental(int g) {
    const int w = ifgmap_get_wanid(IFGMAP_LAN_GROUP, g);
    if (w < 1 || !store::cfg_number_is_1_n("ParentalControl", w)) return;
    dns_relay_chain(g);
    if (auto lan = fw::checked(form::ipv4, "LAN address", store::cfg_n("lan_ipaddr", g)))
        fw_rule("-t nat -A DNS_RELAY_%d -j DNAT --to %s", g, lan->c_str());
}
// Queries sent to the router go to the demand address while the WAN waits to dial.
void dns_relay_demand(int w, int g) {
    dns_relay_chain(g);
    auto lan = fw::checked(form::ipv4, "LAN address", store::cfg_n("lan_ipaddr", g));
    auto remote = fw::checked(form::ipv4, "demand address", store::rt("wan", "demand_remote_", w));
    if (lan && remote)
        fw_rule("-t nat -A DNS_RELAY_%d -d %s -j DNAT --to %s", g, lan->c_str(), remote->c_str());
}

// ---- drivers -------------------------------------------------------------------------------------

using group_delete = void (*)(int g);
using group_add = void (*)(const wan_now& now);

void delete_cnapt_set(int g) {
    cnapt_delete(g);
    hairpin_delete(g);
    cudp_delete(g);
    cdmz_delete(g);
    natlimit_delete(g);
}
void add_cnapt_set(const wan_now& now) {
    cnapt_add(now);
    hairpin_add(now);
    cudp_add(now);
    cdmz_add(now);
    natlimit_add(now);
}

// Per WAN: the WAN's group deleted, then added on event up.
void standard_wan(const wanParams& wpar, group_delete del, group_add add) {
    const int g = ifgmap_get_gid(IFGMAP_WAN, wpar.idWan);
    if (g < 1) return;
    del(g);
    if (wpar.wan_event == FW_EVENT_UP) add(wan_now_of(g, wpar));
}

// Per group: deleted, then added when the group's WAN has parameters and its event is up.
void standard_group(int g, group_delete del, group_add add) {
    del(g);
    const int w = ifgmap_get_wanid(IFGMAP_LAN_GROUP, g);
    if (w < 1) return;
    wanParams wpar;
    if (fw_fillWanParam(wpar, w) != 0) return;
    if (wpar.wan_event == FW_EVENT_UP) add(wan_now_of(g, wpar));
}

// Per WAN, for the families kept per WAN.
void own_wan(const wanParams& wpar, group_delete del, group_add add, bool add_now) {
    del(wpar.idWan);
    if (add_now) add(wan_now_of(ifgmap_get_gid(IFGMAP_WAN, wpar.idWan), wpar));
}

}  // namespace

void fw_cnapt_wan(const wanParams& wpar) {
    if (wpar.wan_event == FW_EVENT_INIT) return race_add(wpar.idWan);
    if (wpar.wan_event == FW_EVENT_DEINIT) return race_delete(wpar.idWan);
    standard_wan(wpar, delete_cnapt_set, add_cnapt_set);
}
void fw_cnapt_group(int g) {
    standard_group(g, delete_cnapt_set, add_cnapt_set);
}

void fw_post_nat(const wanParams& wpar) {
    own_wan(wpar, masq_delete, masq_add,
            wpar.wan_event == FW_EVENT_UP || wpar.wan_event == FW_EVENT_DEMAND_UP);
}

void fw_post_nonat_wan(const wanParams& wpar) {
    standard_wan(wpar, nonat_delete, nonat_add);
}
void fw_post_nonat_group(int g) {
    standard_group(g, nonat_delete, nonat_add);
}

void fw_disabled_wan(const wanParams& wpar) {
    standard_wan(wpar, disabled_delete, disabled_add);
}
void fw_disabled_group(int g) {
    standard_group(g, disabled_delete, disabled_add);
}

void fw_dmz_wan(const wanParams& wpar) {
    standard_wan(wpar, dmz_delete, dmz_add);
}
void fw_dmz_group(int g) {
    standard_group(g, dmz_delete, dmz_add);
}

void fw_response_ping(const wanParams& wpar) {
    own_wan(wpar, response_ping_delete, response_ping_add, wpar.wan_event == FW_EVENT_UP);
}

void fw_dns_relay_wan(const wanParams& wpar) {
    const int g = ifgmap_get_gid(IFGMAP_WAN, wpar.idWan);
    if (g < 1) return;
    dns_relay_delete(g);
    if (wpar.wan_event == FW_EVENT_DEMAND_UP)
        dns_relay_demand(wpar.idWan, g);
    else
        dns_relay_parental(g);
}

void fw_dns_relay_group(int g) {
    dns_relay_delete(g);
    const int w = ifgmap_get_wanid(IFGMAP_LAN_GROUP, g);
    wanParams wpar;
    if (w >= 1 && fw_fillWanParam(wpar, w) == 0 && wpar.wan_event == FW_EVENT_DEMAND_UP)
        dns_relay_demand(w, g);
    else
        dns_relay_parental(g);
}
