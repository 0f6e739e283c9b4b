/*
 * Turns the stored outbound service rules, port forwards and port triggers into iptables lines for
 * the script of the run. Settings are read and checked first, then the lines are composed, and
 * fw_rule queues them, directly or through write_rules and rebuild_chain. Outbound rules and
 * triggers have chains per group and a runtime record, which the delete step reads to know what to
 * take down, so it has to run ahead of the add step. Port forwards share the single chain
 * PORT_FORWARD, which is flushed and rebuilt whole, so they need no record. Group passes look up
 * their WAN, WAN passes look up their group, and both end in the same add functions.
 */
#include "svcmux/firewall/fw_services.h"

#include <optional>
#include <string>

#include "common/log.h"
#include "common/shell.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_proc.h"
#include "svcmux/firewall/firewall.h"
#include "svcmux/firewall/fw_check.h"
#include "svcmux/firewall/fw_dual.h"
#include "svcmux/firewall/fw_record.h"
#include "svcmux/netutil.h"

using fw::form;
using fw::rules;
using fw::text;

namespace {

// Filled by lan_of after both values have passed their checks, so holders can compare subnets
// without testing again.
struct lan_of_group {
    std::string ip;
    std::string mask;
};

// Gives nothing unless address and mask both pass; a caller then stops before it writes a line.
std::optional<lan_of_group> lan_of(int g) {
    auto ip = fw::checked(form::ipv4, "LAN address", store::cfg_n("lan_ipaddr", g));
    auto mask = fw::checked(form::netmask, "LAN netmask", store::cfg_n("lan_netmask", g));
    if (!ip || !mask) return std::nullopt;
    return lan_of_group{*ip, *mask};
}

std::optional<std::string> wan_ifname(int w) {
    return fw::checked(form::ifname, "WAN interface", store::rt("wan", "wanif_", w));
}

// Takes effect during the run, while the rule lines still wait for the script to be closed and
// run.
void schedule_restart() {
    SYSTEM("/usr/sbin/rc schedule restart");
}

// Runs the add of a group's family when the group's WAN has parameters and its event is up.
template <class Add>
void add_for_group_wan(int g, Add add) {
    const int w = ifgmap_get_wanid(IFGMAP_LAN_GROUP, g);
    // Group and WAN numbers start at 1; a lower number means that the group has no WAN to add for.
    if (w < 1) return;
    wanParams wpar;
    if (fw_fillWanParam(wpar, w) == 0 && wpar.wan_event == FW_EVENT_UP) add(w, g);
}

template <class Driver>
int for_every_group(Driver driver) {
    // The upper bound is included: with gGroupN 3 the driver runs for groups 1, 2 and 3.
    for (int g = 1; g <= gGroupN; ++g) driver(g);
    return 0;
}

// ---- outbound service rules ------------------------------------------------------------------------

// A single address must lie in the group's subnet, a range by its start; a subnet always belongs.
bool belongs(const fw_rule_entry& e, const lan_of_group& lan) {
    if (e.lan_kind == FW_ADDR_SUBNET) return true;
    const std::string start = e.lan_addr.substr(0, e.lan_addr.find('-'));
    return fw::same_subnet(start, lan.ip, lan.mask);
}

// Works from the record alone, so it also removes a chain whose entries have since left the
// settings.
void outbound_delete(int g) {
    if (fw::record_int("fw_outbound_", g) != 1) return;
    // The order is required by iptables: a chain can be deleted once it is empty and no rule jumps
    // to it.
    fw::write_rules({text("-F OUTBOUND_FILTER_%d", g),
                     text("-D OUTBOUND_FILTER -i group%d -j OUTBOUND_FILTER_%d", g, g),
                     text("-X OUTBOUND_FILTER_%d", g)});
    fw::set_record_int("fw_outbound_", g, 0);
}

void outbound_add(int g) {
    auto lan = lan_of(g);
    if (!lan) return;
    bool chain = false;
    for (const fw_rule_entry& e : fw_rule_parser(1)) {
        // The service test has to stay ahead of outbound_rules, which dereferences the pointer.
        if (e.enable == 0 || e.service == nullptr || !belongs(e, *lan)) continue;
        // A mode out of range ends the walk over the entries; lines queued before it stay, and the
        // restart below still runs.
        if (e.block_mode < 0 || e.block_mode > 3) {
            LOG_FUNC("firewall: fw_service_block \"%d\" refused\n", e.block_mode);
            break;
        }
        // The chain and its jump are made at the first entry that qualifies, so a group without
        // one gets no empty chain. The record is set in the same step, since outbound_delete
        // relies on it.
        if (!chain) {
            fw::write_rules({text("-N OUTBOUND_FILTER_%d", g),
                             text("-A OUTBOUND_FILTER -i group%d -j OUTBOUND_FILTER_%d", g, g)});
            fw::set_record_int("fw_outbound_", g, 1);
            chain = true;
        }
        fw::write_rules(fw::outbound_rules(g, e));
    }
    // Reached even when no entry qualified, but not when the LAN address or mask was refused.
    schedule_restart();
}

const char* block_word(const std::string& protocol) {
    if (protocol.find('/') != std::string::npos) return "tcp/udp";
    return protocol == "TCP" ? "tcp" : "udp";
}

// The parts of a line, joined by single blanks; empty parts are left out.
std::string joined(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

// The address match: the LAN side negated for the not-matching form, a remote subnet not tested.
std::string address_match(const fw_rule_entry& e, bool negate) {
    const std::string bang = negate ? "! " : "";
    std::string lan;
    std::string remote;
    // A LAN range has already loaded the iprange match, so a remote range adds just its option; in
    // the other branch the remote range has to load the match itself.
    if (e.lan_kind == FW_ADDR_RANGE) {
        lan = "-m iprange " + bang + "--src-range " + e.lan_addr;
        if (e.remote_kind == FW_ADDR_SINGLE) remote = "-d " + e.remote_addr;
        if (e.remote_kind == FW_ADDR_RANGE) remote = "--dst-range " + e.remote_addr;
    } else {
        lan = bang + "-s " + e.lan_addr;
        if (e.remote_kind == FW_ADDR_SINGLE) remote = "-d " + e.remote_addr;
        if (e.remote_kind == FW_ADDR_RANGE) remote = "-m iprange --dst-range " + e.remote_addr;
    }
    return joined({lan, remote});
}

}  // namespace

namespace fw {

// Mode 0 accepts and mode 1 sends to DLOG, both at any time. Mode 2 sends to DLOG while the
// schedule condition holds and accepts otherwise; mode 3 accepts while it holds and drops
// otherwise.
rules outbound_rules(int g, const fw_rule_entry& e) {
    const fw_service& s = *e.service;
    const int mode = e.block_mode;
    const std::string chain = text("-A OUTBOUND_FILTER_%d", g);
    const std::string condition = mode >= 2 ? "-m condition --condition schedule" : "";
    const std::string opposite = "-m condition ! --condition schedule";
    const std::string match = address_match(e, false);
    const std::string not_match = address_match(e, true);
    // The service name stands between double quotes in a line that the shell will read, so it must
    // hold no character that is special there.
    const std::string target =
        mode == 1 || mode == 2 ? "-j DLOG --log-level 15 --log-prefix \"" + s.name + "\"" : "-j ACCEPT";
    const std::string log_match = "-j DLOG --log-level 31 --log-prefix \"[" + s.name + " rule match]\"";
    const std::string log_not_match =
        "-j DLOG --log-level 31 --log-prefix \"[" + s.name + " rule not match]\"";

    rules out;
    // Writes one to four lines for a port match. Log mode 1 logs both sides, 2 the matching side,
    // 3 the other side. Log lines come ahead of the target, because an accepted packet reaches no
    // later line of the chain. With log mode 1 and block mode 2 that makes four lines.
    auto four = [&](const std::string& ports) {
        if (e.log_mode == 1 || e.log_mode == 3)
            out.push_back(joined({chain, condition, not_match, ports, log_not_match}));
        if (e.log_mode == 1 || e.log_mode == 2)
            out.push_back(joined({chain, condition, match, ports, log_match}));
        out.push_back(joined({chain, condition, match, ports, target}));
        if (mode == 2) out.push_back(joined({chain, opposite, match, ports, "-j ACCEPT"}));
        if (mode == 3) out.push_back(joined({chain, opposite, match, ports, "-j DROP"}));
    };
    // Protocol 0 has no port test. Protocol 3 writes the whole set twice, first for tcp and then
    // for udp, because a port match needs a single protocol.
    if (s.proto == 0) four("");
    if (s.proto == 1 || s.proto == 3) four(text("-p tcp --dport %d:%d", s.port_lo, s.port_hi));
    if (s.proto == 2 || s.proto == 3) four(text("-p udp --dport %d:%d", s.port_lo, s.port_hi));
    // These tunnels also carry traffic in IP protocols of their own, which have no ports, so a
    // port match would miss it. The extra line has the entry's target but neither log lines nor a
    // line for the opposite schedule.
    for (const auto& [name, protocol] :
         {std::pair{"VPN-IPSEC", "-p 50"}, std::pair{"VPN-L2TP", "-p 115"}, std::pair{"VPN-PPTP", "-p 47"}})
        if (s.name == name) out.push_back(joined({chain, condition, match, protocol, target}));
    return out;
}

// The nat line matches the WAN address and external ports, the filter line the host and internal
// ports, because filtering sees the packet after its destination was rewritten. External 8080 to
// internal 80 gives --dport 8080:8080 with --to host:80-80, and an accept for 80:80. Ranges take a
// colon in --dport and a hyphen in --to.
rules forward_rules(const std::string& ifname, const std::string& wan_ip, const forward_record& r) {
    const std::string external = text("%d:%d", r.external.lo, r.external.hi);
    const std::string internal = text("%d-%d", r.internal.lo, r.internal.hi);
    const std::string accepted = text("%d:%d", r.internal.lo, r.internal.hi);
    auto dnat = [&](const std::string& p) {
        return text("-t nat -A PORT_FORWARD -i %s -p %s -d %s --dport %s -j DNAT --to %s:%s", ifname.c_str(),
                    p.c_str(), wan_ip.c_str(), external.c_str(), r.host.c_str(), internal.c_str());
    };
    auto accept = [&](const std::string& p) {
        return text("-A PORT_FORWARD -i %s -p %s -d %s --dport %s -j ACCEPT", ifname.c_str(), p.c_str(),
                    r.host.c_str(), accepted.c_str());
    };
    if (r.protocol.find('/') != std::string::npos)
        return {dnat("TCP"), dnat("UDP"), accept("TCP"), accept("UDP")};
    rules out = {dnat(r.protocol), accept(r.protocol)};
    // IKE uses UDP port 500 and its IPsec traffic may travel as ESP, which has no ports; hence the
    // two extra lines without --dport.
    if (r.protocol == "UDP" && r.internal.lo == 500 && r.internal.hi == 500) {
        out.push_back(text("-t nat -A PORT_FORWARD -i %s -p %s -d %s -j DNAT --to %s", ifname.c_str(), "ESP",
                           wan_ip.c_str(), r.host.c_str()));
        out.push_back(
            text("-A PORT_FORWARD -i %s -p %s -d %s -j ACCEPT", ifname.c_str(), "ESP", r.host.c_str()));
    }
    return out;
}

// Starts with both flushes, so the list describes the chain completely and rebuild_chain can
// compare it with the last one. The log line of a link precedes its forwards, so a new connection
// is logged before an accept ends its way.
rules forward_chain(const forward_settings& s) {
    rules out = {"-t nat -F PORT_FORWARD", "-F PORT_FORWARD"};
    for (const wan_link& link : s.links) {
        if (s.lan_if)
            out.push_back(text("-A PORT_FORWARD -i %s -o %s -m state --state NEW -j DLOG --log-level 20",
                               link.ifname.c_str(), s.lan_if->c_str()));
        for (const forward_record& r : s.forwards) {
            const rules lines = forward_rules(link.ifname, link.address, r);
            out.insert(out.end(), lines.begin(), lines.end());
        }
    }
    return out;
}

// The text names no interface, so two links yield the same notices twice.
std::vector<std::string> forward_notices(const forward_settings& s) {
    std::vector<std::string> out;
    for (size_t link = 0; link < s.links.size(); ++link)
        for (const forward_record& r : s.forwards)
            out.push_back(text("add 0:%d-%d 0:%d-%d %s lan", r.external.lo, r.external.hi, r.internal.lo,
                               r.internal.hi, block_word(r.protocol)));
    return out;
}

}  // namespace fw

namespace {

// ---- port forwarding -------------------------------------------------------------------------------

std::optional<fw::forward_settings> forward_settings_of(int w, int g) {
    auto wan = fw::wan_link_of(w);
    // The LAN values are not used here; they have to be valid for the group to get forwards.
    if (!wan || !lan_of(g)) return std::nullopt;
    fw::forward_settings s{{*wan}, fw::checked(form::ifname, "LAN interface", store::cfg("lan_if")), {}};
    // The intranet's forwards need its address; without one its records are skipped.
    if (auto intranet = fw::dual_intranet_link()) s.links.push_back(*intranet);
    for (const fw::forward_record& r : fw::port_forwards())
        if (r.enable != 0) s.forwards.push_back(r);
    return s;
}

// PORT_FORWARD always holds the forwards of the WAN applied last. start applies a group and then its
// WAN with the same forwards; the second pass would flush and add the same lines again, so it is left
// out whole.
void inbound_add(int w, int g) {
    auto settings = forward_settings_of(w, g);
    if (!settings || !fw::rebuild_chain("PORT_FORWARD", fw::forward_chain(*settings))) return;
    // Notices take effect at once, not through the script, so they are sent after rebuild_chain
    // has reported new lines; a skipped pass must not repeat them.
    for (const std::string& notice : fw::forward_notices(*settings))
        vendor_proc_write(vendor_file::firewall_block, notice);
    schedule_restart();
}

// ---- port triggering -------------------------------------------------------------------------------

void pt_delete(int g) {
    // The record holds the interface name the rules were added with, which -D has to repeat
    // exactly. If it fails the check nothing is written and the record stays as it was.
    auto ifname = fw::checked(form::ifname, "pt_", fw::record_of("pt_", g));
    if (!ifname) return;
    const char* w = ifname->c_str();
    fw::write_rules({text("-F PT_IN_%d", g), text("-D PT_FILTER -i %s -j PT_IN_%d", w, g),
                     text("-X PT_IN_%d", g), text("-F PT_%d", g),
                     text("-D PT_FILTER -i group%d -j PT_%d", g, g), text("-X PT_%d", g),
                     text("-t nat -D PT_NAT -i %s -j CPT --ctmark 0x2512", w)});
    // pt_chains hooks the intranet interface into PT_NAT too, so that hook has to go as well.
    if (auto intranet = fw::dual_intranet_ifname())
        fw_rule("-t nat -D PT_NAT -i %s -j CPT --ctmark 0x2512", intranet->c_str());
    fw::set_record("pt_", g, "");
}

// The mark tested here and in the accept line of pt_chains equals the --ctmark value of pt_nat;
// change them together.
std::string pt_log(int g, const std::string& ifname) {
    return text(
        "-A PT_IN_%d -m mark --mark 0x2512 -i %s -o group%d -m conntrack --ctstate NEW -j DLOG --log-level "
        "20",
        g, ifname.c_str(), g);
}

// pt_delete repeats this rule with -D, and iptables removes a rule by its full text, so both must
// stay alike.
std::string pt_nat(const std::string& ifname) {
    return text("-t nat -A PT_NAT -i %s -j CPT --ctmark 0x2512", ifname.c_str());
}

rules pt_chains(int g, const std::string& ifname) {
    rules out = {text("-N PT_IN_%d", g), text("-A PT_FILTER -i %s -j PT_IN_%d", ifname.c_str(), g)};
    out.push_back(pt_log(g, ifname));
    out.push_back(text("-A PT_IN_%d -m mark --mark 0x2512 -j ACCEPT", g));
    out.push_back(pt_nat(ifname));
    if (auto intranet = fw::dual_intranet_ifname()) {
        out.push_back(pt_nat(*intranet));
        out.push_back(pt_log(g, *intranet));
    }
    out.push_back(text("-N PT_%d", g));
    out.push_back(text("-A PT_FILTER -i group%d -j PT_%d", g, g));
    return out;
}

void pt_add(int w, int g) {
    auto lan = lan_of(g);
    auto ifname = wan_ifname(w);
    if (!lan || !ifname) return;
    bool chains = false;
    for (const fw::trigger_record& r : fw::port_triggers()) {
        const bool any = r.host == "any";
        if (r.enable != 1 || (!any && !fw::same_subnet(lan->ip, r.host, lan->mask))) continue;
        if (!chains) {
            fw::write_rules(pt_chains(g, *ifname));
            // Keeps the interface name for pt_delete, which must not depend on what the WAN uses
            // later.
            fw::set_record("pt_", g, *ifname);
            chains = true;
        }
        fw_rule("-A PT_%d -s %s -p %s --dport %d -j CPT", g, any ? "0.0.0.0/0" : r.host.c_str(),
                r.protocol.c_str(), r.port.lo);
    }
}

}  // namespace

// A WAN going down leaves PORT_FORWARD as it is; the next rebuild replaces its lines.
void fw_inbound_wan(const wanParams& wpar) {
    const int g = ifgmap_get_gid(IFGMAP_WAN, wpar.idWan);
    if (g >= 1 && wpar.wan_event == FW_EVENT_UP) inbound_add(wpar.idWan, g);
}

void fw_inbound_group(int g) {
    add_for_group_wan(g, inbound_add);
}

void fw_outbound_group(int g) {
    // Deleting first matters, since -N fails on a chain that still exists.
    outbound_delete(g);
    outbound_add(g);
}

void fw_pt_wan(const wanParams& wpar) {
    const int g = ifgmap_get_gid(IFGMAP_WAN, wpar.idWan);
    if (g < 1) return;
    // Runs for every event, so a WAN going down loses its triggers and a WAN coming up starts from
    // a clean state.
    pt_delete(g);
    if (wpar.wan_event == FW_EVENT_UP) pt_add(wpar.idWan, g);
}

void fw_pt_group(int g) {
    pt_delete(g);
    add_for_group_wan(g, pt_add);
}

// Groups share PORT_FORWARD, so it ends with the forwards of the last group that rebuilt it.
int fw_cmd_inbound(int, char*[]) {
    return for_every_group(fw_inbound_group);
}

int fw_cmd_outbound(int, char*[]) {
    return for_every_group(fw_outbound_group);
}

int fw_cmd_pt(int, char*[]) {
    return for_every_group(fw_pt_group);
}
