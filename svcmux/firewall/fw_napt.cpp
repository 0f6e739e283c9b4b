/*
 * Keeps the entries of the NAPT table in step with each group's LAN, WAN and intranet addresses.
 * An apply compares the addresses of now with the snapshot saved by the last apply, and from the
 * difference adds, edits or deletes entries for the router's own services, the port forwards and
 * the port triggers. Entries are passed as text and changed by that text, directly and not through
 * the rule script. The NAPT lock is held from reading the snapshot to saving the new one.
 */
#include "svcmux/firewall/fw_napt.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/log.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/napt/napt.h"
#include "platform/store/store.h"
#include "svcmux/firewall/firewall.h"
#include "svcmux/firewall/fw_check.h"
#include "svcmux/firewall/fw_dual.h"
#include "svcmux/netutil.h"

using fw::form;

namespace {

constexpr const char* kLock = "/var/lock/cnapt_lock";

// The addresses entries are built from: now, or as the snapshot remembers them ("" for none).
struct addresses {
    std::string lan_ip;
    std::string lan_mask;
    std::string wan_ip;
    std::string intranet_ip;
};

// A checked address, or "" (absent, refused, or 0.0.0.0 where asked).
std::string address_or_empty(std::string_view what, std::string_view text) {
    return fw::checked(form::ipv4, what, text).value_or("");
}

// The name is checked before the interface is asked. A refused name and an interface without an
// address both give "".
std::string interface_address(std::string_view what, const std::string& ifname) {
    auto name = fw::checked(form::ifname, what, ifname);
    return name ? address_or_empty(what, getIPAddress(*name).value_or("")) : "";
}

addresses now_of(int g) {
    addresses now;
    now.lan_ip = address_or_empty("LAN address", store::cfg_n("lan_ipaddr", g));
    now.lan_mask = fw::checked(form::netmask, "LAN netmask", store::cfg_n("lan_netmask", g)).value_or("");
    const int w = ifgmap_get_wanid(IFGMAP_LAN_GROUP, g);
    if (w >= 1) {
        now.wan_ip = interface_address("WAN address", store::rt("wan", "wanif_", w));
        now.intranet_ip = interface_address("intranet address", fw::intranet_ifname().value_or(""));
    }
    // A WAN without address still has one for the entries: they are edited back when it comes.
    if (now.wan_ip.empty() || now.wan_ip == "0.0.0.0") now.wan_ip = "0.0.0." + std::to_string(g % 256);
    return now;
}

// Stored values pass the same checks as fresh ones, so a damaged record reads as "" and counts as
// no earlier address.
addresses snapshot_of(int g) {
    return {
        address_or_empty("cnapt_lanip_", store::rt("firewall", "cnapt_lanip_", g)),
        fw::checked(form::netmask, "cnapt_lanmask_", store::rt("firewall", "cnapt_lanmask_", g)).value_or(""),
        address_or_empty("cnapt_wanip_", store::rt("firewall", "cnapt_wanip_", g)),
        address_or_empty("cnapt_intranet_wanip_", store::rt("firewall", "cnapt_intranet_wanip_", g))};
}

void save_snapshot(int g, const addresses& a) {
    store::rt_set("firewall", "cnapt_lanip_", g, a.lan_ip);
    store::rt_set("firewall", "cnapt_wanip_", g, a.wan_ip);
    store::rt_set("firewall", "cnapt_lanmask_", g, a.lan_mask);
    store::rt_set("firewall", "cnapt_intranet_wanip_", g, a.intranet_ip);
}

// The network as a text to compare ("" without address or mask).
std::string network_of(const addresses& a) {
    if (a.lan_ip.empty() || a.lan_mask.empty()) return "";
    return get_net_addr(a.lan_ip, a.lan_mask) + "/" + a.lan_mask;
}

bool in_subnet(std::string_view host, const addresses& a) {
    return fw::same_subnet(host, a.lan_ip, a.lan_mask);
}

// ---- local services of the router (group 1) ----------------------------------------------------------

struct local_service {
    const char* on_key;
    const char* port_key;
    int port_default;
};

// A port of the configuration: its default when absent or empty; nullopt when it is not a port.
std::optional<int> port_of(const local_service& s) {
    // A number outside 1..65535 is not replaced by the default; the service simply gets no entry.
    const int port = store::cfg_int(s.port_key, s.port_default);
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

port_bounds single(int port) {
    return {port, port};
}

bool on(const char* key) {
    return store::cfg_number_not_0(key);
}

// The text of each service that is on, built with the addresses given.
std::vector<std::string> local_texts(const addresses& a) {
    std::vector<std::string> out;
    auto add = [&](const local_service& s, std::string_view protocol, const std::string& inner,
                   bool fixed_inner) {
        auto port = port_of(s);
        if (!on(s.on_key) || !port) return;
        const port_bounds inside = fixed_inner ? single(21) : single(*port);
        out.push_back(cpm_rule("ls", 1, protocol, inner, inside, a.wan_ip, single(*port)));
    };
    add({"cwmp_enable", "cwmp_cpeport", 8840}, "tcp", a.wan_ip, false);
    add({"fw_remote", "fw_remote_port", 8443}, "tcp", a.lan_ip, false);
    add({"ftp_server_wan_enable", "ftp_server_wan_port", 21}, "tcp", a.lan_ip, true);
    add({"http_server_wan_enable", "http_server_wan_port", 443}, "tcp", a.lan_ip, false);
    for (const auto& [port_key, port_default, protocol_key] :
         {std::tuple{"openvpn_tun_port", 12973, "openvpn_tun_protocol"},
          std::tuple{"openvpn_tap_port", 12974, "openvpn_tap_protocol"}}) {
        // Each tunnel has its own protocol setting, so one with a refused word is left out without
        // affecting the other.
        auto protocol = fw::protocol_word("OpenVPN protocol", store::cfg(protocol_key));
        if (protocol) add({"openvpn_enable", port_key, port_default}, *protocol, a.wan_ip, false);
    }
    return out;
}

// On a dual-access line remote management has a second entry, with the intranet address outside,
// beside the one from local_texts. It is touched only when that address differs from the snapshot.
void remote_on_intranet(const addresses& now, const addresses& old) {
    const local_service remote{"fw_remote", "fw_remote_port", 8443};
    auto port = port_of(remote);
    if (!fw::dual_access() || !on(remote.on_key) || !port || now.intranet_ip == old.intranet_ip) return;
    cpm_del(cpm_rule("ls", 1, "tcp", old.lan_ip, single(*port), old.intranet_ip, single(*port)).c_str());
    cpm_add(cpm_rule("ls", 1, "tcp", now.lan_ip, single(*port), now.intranet_ip, single(*port)).c_str());
}

void add_local_cpm(int g, const addresses& now, const addresses& old) {
    if (now.lan_ip.empty()) return;
    // Without both old addresses there is no earlier text to edit, so the entries are added.
    // Otherwise they are edited if either address differs, and left alone if both are the same.
    const bool first = old.lan_ip.empty() || old.wan_ip.empty();
    const bool changed = !first && (old.lan_ip != now.lan_ip || old.wan_ip != now.wan_ip);
    if (changed) LOG_FUNC("ip_changed, do reconfig ls %d\n", g);
    if (g != 1) return;
    const auto texts = local_texts(now);
    const auto old_texts = first ? texts : local_texts(old);
    // The two lists match index by index because which services appear depends on the
    // configuration alone; the addresses change only the texts. A condition on an address in
    // local_texts would break this pairing.
    for (size_t i = 0; i < texts.size(); ++i) {
        if (first)
            cpm_add(texts[i].c_str());
        else if (changed)
            cpm_edit(texts[i].c_str(), old_texts[i].c_str());
    }
    remote_on_intranet(now, old);
}

// ---- port forwards and triggers --------------------------------------------------------------------

std::string forward_text(const fw::forward_record& r, std::string_view host) {
    return cpm_rule("pf", r.enable, r.protocol, host, r.internal, "any", r.external);
}

std::string trigger_text(const fw::trigger_record& r) {
    const int timeout = store::to_int(store::cfg("port_trigger_timeout"));
    return cpt_rule(r.enable, r.protocol, r.host, r.port, r.open_protocol, r.open_ports, timeout);
}

// A first apply has no old network and so nothing to clear. Losing the LAN address or mask does
// count as a change, since "" differs from the old network.
bool subnet_changed(const addresses& now, const addresses& old) {
    const std::string was = network_of(old);
    return !was.empty() && was != network_of(now);
}

void add_inbound_cpm(int g, const addresses& now, const addresses& old) {
    if (subnet_changed(now, old)) {
        LOG_FUNC("subnet changed, do flush in rules %d\n", g);
        for (const auto& r : fw::port_forwards())
            if (r.enable != 0 && !in_subnet(r.host, old)) cpm_del(forward_text(r, "any").c_str());
    }
    if (now.lan_ip.empty() || now.lan_mask.empty()) return;
    const bool add = old.lan_ip.empty() || network_of(old) != network_of(now);
    // The outside of a forward is "any", so a new WAN address leaves its text the same. The entry
    // is then edited onto itself, not added a second time.
    const bool wan_changed = !old.lan_ip.empty() && old.wan_ip != now.wan_ip;
    for (const auto& r : fw::port_forwards()) {
        if (r.enable == 0 || !in_subnet(r.host, now)) continue;
        const std::string text = forward_text(r, r.host);
        if (add)
            cpm_add(text.c_str());
        else if (wan_changed)
            cpm_edit(text.c_str(), text.c_str());
    }
}

// A trigger for "any" host belongs to every subnet, so a change of subnet deletes it and adds it
// again.
bool trigger_of(const fw::trigger_record& r, const addresses& a) {
    return r.enable != 0 && (r.host == "any" || in_subnet(r.host, a));
}

void add_pt(int g, const addresses& now, const addresses& old) {
    if (subnet_changed(now, old)) {
        LOG_FUNC("subnet changed, do flush in pt rules %d\n", g);
        for (const auto& r : fw::port_triggers())
            if (trigger_of(r, old)) cpt_del(trigger_text(r).c_str());
    }
    if (now.lan_ip.empty() || now.lan_mask.empty()) return;
    // Trigger texts hold no WAN address, so unlike the forwards they need nothing when only the
    // WAN changes.
    if (!old.lan_ip.empty() && network_of(old) == network_of(now)) return;
    for (const auto& r : fw::port_triggers())
        if (trigger_of(r, now)) cpt_add(trigger_text(r).c_str());
}

// The NAPT lock for the life of the object.
class cnapt_lock {
  public:
    cnapt_lock() {
        // The lock file can't be created without its directory, so that is made first.
        sys::mkdir_p("/var/lock", 0755);
        if (crit_enter(&lock_) != 0) LOG_FUNC("firewall: cannot take %s\n", kLock);
    }
    ~cnapt_lock() { crit_leave(&lock_); }
    cnapt_lock(const cnapt_lock&) = delete;
    cnapt_lock& operator=(const cnapt_lock&) = delete;

  private:
    crit_lock lock_{kLock, 0};
};

}  // namespace

std::string cpm_rule(std::string_view kind, int enable, std::string_view protocol, std::string_view inner,
                     port_bounds inner_ports, std::string_view outer, port_bounds outer_ports) {
    return std::string(kind) + ":" + std::to_string(enable) + ":" + std::string(protocol) + ":" +
           std::string(inner) + ":" + fw::range_text(inner_ports) + ":" + std::string(outer) + ":" +
           fw::range_text(outer_ports);
}

// For example "1:TCP:any:6000-6000:UDP:7000-7010:600", with the timeout last.
std::string cpt_rule(int enable, std::string_view protocol, std::string_view host, port_bounds ports,
                     std::string_view open_protocol, port_bounds open_ports, int timeout) {
    return std::to_string(enable) + ":" + std::string(protocol) + ":" + std::string(host) + ":" +
           fw::range_text(ports) + ":" + std::string(open_protocol) + ":" + fw::range_text(open_ports) + ":" +
           std::to_string(timeout);
}

// The old subnet is flushed before the new entries go in. The snapshot is saved last, as each step
// judges by the same old addresses; saving it earlier would not change this run's copy, but a run
// ended midway would then leave a snapshot of work not done.
void cnapt_conf_apply(int g) {
    cnapt_lock lock;
    const addresses old = snapshot_of(g);
    const addresses now = now_of(g);
    if (subnet_changed(now, old)) cnapt_flush_bypriv(old.lan_ip.c_str(), old.lan_mask.c_str());
    add_local_cpm(g, now, old);
    add_inbound_cpm(g, now, old);
    add_pt(g, now, old);
    save_snapshot(g, now);
}

void cnapt_conf_wan(const wanParams& wpar) {
    const int g = ifgmap_get_gid(IFGMAP_WAN, wpar.idWan);
    if (g < 1) return;
    // Other events, such as demand-up, leave the entries and the snapshot as they are.
    if (wpar.wan_event == FW_EVENT_UP || wpar.wan_event == FW_EVENT_DOWN) cnapt_conf_apply(g);
}

void cnapt_conf_group(int g) {
    cnapt_conf_apply(g);
}

void cnapt_flush_all() {
    cnapt_lock lock;
    cpm_flush("ls");
    cpm_flush("pf");
    cpt_flush();
    // The snapshots must be emptied with the table. Otherwise the next apply would find unchanged
    // addresses, take the entries as present and add nothing.
    for (int g = 1; g <= gGroupN; ++g) save_snapshot(g, {});
}

// Any other word, or none, does nothing. The result 0 lets the caller go on to run the script as
// after any accepted action.
int fw_cmd_cnapt(int count, char* words[]) {
    if (count >= 1 && std::string_view(words[0]) == "flush") cnapt_flush_all();
    return 0;
}
