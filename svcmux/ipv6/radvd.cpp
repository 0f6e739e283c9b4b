/*
 * Builds the radvd configuration for the LAN and runs the daemon on it. start_radvd kills the
 * running radvd, works out the effective mode, gathers the state into a settings value and has
 * radvd_conf turn that into text, which is on disk before the daemon starts. The text is one
 * interface block: the header first, then prefixes when lan_mode is 2, then routes and the DNS
 * server. prefix_blocks and route_blocks switch on the same modes, so a change to a mode's
 * condition in one belongs in the other too.
 */
#include "svcmux/ipv6/radvd.h"

#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"

namespace radvd {
namespace {

constexpr const char* kConf = "/etc/radvd.conf";

// radvd takes the word infinity where the prefix record holds -1; another value goes out in
// decimal, so 3600 gives "3600".
std::string lifetime(long seconds) {
    return seconds == -1 ? "infinity" : std::to_string(seconds);
}

// The modes whose LAN prefix comes from the delegated-prefix record. They decide whether the old
// prefix is read and whether the router may offer itself as default.
bool delegated_mode(int mode) {
    return mode == IP6_DHCP || mode == IP6_PPPOE || mode == IP6_STATELESS;
}

void header(std::string& out, const settings& s) {
    // A router lifetime of 0 tells hosts not to use this router as their default. That holds while
    // a delegated mode still has no prefix; 6to4 with the WAN down is not such a mode and keeps
    // 1800.
    const bool no_default = delegated_mode(s.effective_mode) && !s.pd;
    // The brace opened here stays open across the other builders; radvd_conf closes it.
    out += "interface " + s.lan_ifname + " {\n";
    out += "\tAdvSendAdvert on;\n";
    out += s.lan_mode == 1 ? "\tAdvManagedFlag on;\n" : "\tAdvManagedFlag off;\n";
    out += "\tAdvOtherConfigFlag on;\n";
    out += "\tMaxRtrAdvInterval 600;\n";
    out += "\tMinRtrAdvInterval 198;\n";
    out += "\tAdvSourceLLAddress on;\n";
    out += "\tAdvReachableTime 30000;\n";
    out += "\tAdvRetransTimer 1000;\n";
    // 1800 seconds is three times MaxRtrAdvInterval (600), so a host keeps its default route over
    // a lost advertisement.
    out += no_default ? "\tAdvDefaultLifetime 0;\n" : "\tAdvDefaultLifetime 1800;\n";
    out += "\tAdvCurHopLimit 64;\n";
    // PPPoE takes 8 bytes of each Ethernet payload: 1500 - 8 = 1492.
    out += s.effective_mode == IP6_PPPOE ? "\tAdvLinkMTU 1492;\n" : "\tAdvLinkMTU 1500;\n";
}

std::string prefix_head(const std::string& prefix, int plen) {
    return "\tprefix " + prefix + "/" + std::to_string(plen) + " {\n";
}

// Closes the block that prefix_head opens, so a prefix writer has to append both.
const char* kPrefixEnd = "\t\tAdvAutonomous on;\n\t};\n";

// The 6to4 block names the WAN interface whose IPv4 address radvd puts in the prefix's first 48 bits;
// the 6rd prefix already holds the address, and that line would turn it into a 2002: one.
void tunnel_prefix(std::string& out, const std::string& head, const std::optional<std::string>& base6to4) {
    out += head;
    out += "\t\tAdvRouterAddr off;\n";
    if (base6to4) out += "\t\tBase6to4Interface " + *base6to4 + ";\n";
    // The preferred lifetime must not exceed the valid one; 1800 stays below 2400.
    out += "\t\tAdvPreferredLifetime 1800;\n";
    out += "\t\tAdvValidLifetime 2400;\n";
    out += kPrefixEnd;
}

// The lifetimes come as text because "infinity" is as valid here as a number.
void lifetime_prefix(std::string& out, const std::string& head, const std::string& preferred,
                     const std::string& valid) {
    out += head;
    out += "\t\tAdvPreferredLifetime " + preferred + ";\n";
    out += "\t\tAdvValidLifetime " + valid + ";\n";
    out += "\t\tAdvOnLink on;\n";
    out += kPrefixEnd;
}

// SLAAC needs /64: a shorter delegated prefix is announced as /64.
int announced_length(int plen) {
    // Just the length changes, not the prefix text: fd00:1:2::/56 goes out as fd00:1:2::/64, while
    // a /72 stays a /72.
    return plen < 64 ? 64 : plen;
}

// false: the stateless LAN in a mode that has no prefix rule.
bool prefix_blocks(std::string& out, const settings& s) {
    switch (s.effective_mode) {
        case IP6_6TO4:
            if (s.wan_up && s.wan_ifname) tunnel_prefix(out, "\tprefix 0:0:0:E472::/64 {\n", *s.wan_ifname);
            return true;
        case IP6_DHCP:
        case IP6_PPPOE:
        case IP6_STATELESS:
            if (s.pd)
                lifetime_prefix(out, prefix_head(s.pd->prefix, announced_length(s.pd->plen)),
                                lifetime(s.pd->pltime), lifetime(s.pd->vltime));
            // The former prefix is announced with zero lifetimes so that hosts deprecate the
            // addresses they formed from it and move to the current one.
            if (s.old_pd)
                lifetime_prefix(out, prefix_head(s.old_pd->prefix, announced_length(s.old_pd->plen)), "0",
                                "0");
            return true;
        case IP6_STATIC:
            // Fixed lifetimes of 7 days preferred (604800) and 30 days valid (2592000). The length
            // is the configured one and does not pass through announced_length.
            if (s.static_prefix)
                lifetime_prefix(out, prefix_head(s.static_prefix->prefix, s.static_prefix->plen), "604800",
                                "2592000");
            return true;
        case IP6_6RD:
            if (s.wan_up && s.rd_prefix)
                tunnel_prefix(out, prefix_head(s.rd_prefix->prefix, s.rd_prefix->plen), std::nullopt);
            return true;
        default:
            LOG_FILE("unexpect wan_mode %d\n", s.effective_mode);
            // Auto without a usable detected mode still gives a complete file without a prefix.
            // Another mode that lands here, such as disabled, makes the caller stop.
            return s.wan_mode == IP6_AUTO;
    }
}

void route(std::string& out, const std::string& prefix, int plen, const std::string& lifetime_text) {
    out += "\troute " + prefix + "/" + std::to_string(plen) + " {\n";
    out += "\t\tAdvRouteLifetime " + lifetime_text + ";\n";
    out += "\t};\n";
}

// Runs for both LAN modes, so a stateful LAN gets the route although it gets no prefix block. The
// old prefix gets no route.
void route_blocks(std::string& out, const settings& s) {
    switch (s.effective_mode) {
        case IP6_6TO4:
            // The route is the prefix block's: without a WAN name to build the prefix from, neither.
            if (s.wan_up && s.wan_ifname) route(out, "0:0:0:E472::", 64, "1800");
            return;
        case IP6_DHCP:
        case IP6_PPPOE:
        case IP6_STATELESS:
            if (s.pd) route(out, s.pd->prefix, announced_length(s.pd->plen), lifetime(s.pd->pltime));
            return;
        case IP6_STATIC:
            if (s.static_prefix) route(out, s.static_prefix->prefix, s.static_prefix->plen, "604800");
            return;
        case IP6_6RD:
            if (s.wan_up && s.rd_prefix) route(out, s.rd_prefix->prefix, s.rd_prefix->plen, "1800");
            return;
        default:
            return;
    }
}

// Hosts are given the router's own link-local address as DNS server; without one the block is left
// out.
void dns_server(std::string& out, const settings& s) {
    if (!s.lan_linklocal) return;
    out += "  RDNSS " + *s.lan_linklocal + " {\n";
    out += "\tAdvRDNSSOpen on;\n";
    out += "\tAdvRDNSSLifetime 1800;\n";
    out += "  };\n";
}

std::optional<prefix_and_length> static_lan_prefix(const ip6_config& config) {
    std::optional<std::string> prefix = masked_prefix(config.fixed_lan_ipaddr, config.fixed_lan_plen);
    if (!prefix) return std::nullopt;
    return prefix_and_length{*prefix, config.fixed_lan_plen};
}

// The name is written into the configuration as it stands, so one like "eth3;\n}" would end the
// block early. An empty name is dropped without a message.
std::optional<std::string> tunnel_ifname() {
    const std::string name = store::cfg("wan_ifname");
    std::optional<std::string> checked = check_ifname(name);
    if (!checked && !name.empty()) LOG_FILE("WAN interface <%s> refused\n", visible(name).c_str());
    return checked;
}

// Gathers the outside state in one place, so that radvd_conf depends on nothing but its argument.
settings read_settings(const ip6_config& config, int effective) {
    settings s;
    s.lan_ifname = config.lan_ifname;
    s.lan_mode = config.lan_mode;
    s.wan_mode = config.wan_mode;
    s.effective_mode = effective;
    s.wan_up = sys::exists("/tmp/wan_uptime");
    s.pd = get_pd();
    if (delegated_mode(effective)) s.old_pd = get_old_pd();
    if (effective == IP6_6TO4) s.wan_ifname = tunnel_ifname();
    if (effective == IP6_STATIC) s.static_prefix = static_lan_prefix(config);
    // Needs wan_up, which is set above.
    if (effective == IP6_6RD && s.wan_up) {
        s.rd_prefix = get_ip6_6rd_delegated_prefix(config);
        if (s.rd_prefix) LOG_FILE("get_ip6_6rd_delegated_prefix:%s\n", s.rd_prefix->prefix.c_str());
    }
    if (auto ll = get_if_linklocal(config.lan_ifname)) s.lan_linklocal = ll->text;
    return s;
}

// A process killed with -9 cannot clean up after itself, so its pid file is removed here.
void kill_daemon() {
    SYSTEM("/usr/bin/killall -9 radvd");
    sys::unlink("/var/run/radvd.pid");
}

}  // namespace

conf_text radvd_conf(const settings& s) {
    conf_text conf;
    header(conf.text, s);
    // On false the text ends after the header with the interface block still open, and complete
    // tells start_radvd not to run the daemon on it.
    if (s.lan_mode == 2 && !prefix_blocks(conf.text, s)) {
        conf.complete = false;
        return conf;
    }
    route_blocks(conf.text, s);
    dns_server(conf.text, s);
    conf.text += "};\n";
    return conf;
}

}  // namespace radvd

// Returns 0 in bridge mode and once the daemon's start command has been issued, -1 when the file
// cannot be written or is cut short. The old daemon is gone in all of these cases.
int start_radvd(const ip6_config& config) {
    radvd::kill_daemon();
    const int effective = ip6_effective_mode(config);
    if (config.wan_mode == IP6_AUTO && effective <= 0) LOG_FILE("unknown auto wan_mode\n");
    if (effective == IP6_BRIDGE) {
        LOG_FILE("bridge mode does not need radvd.\n");
        return 0;
    }
    const radvd::conf_text conf = radvd::radvd_conf(radvd::read_settings(config, effective));
    if (!sys::replace_file(radvd::kConf, conf.text)) {
        LOG_FILE("failed to create radvd.conf.\n");
        return -1;
    }
    // The file has been replaced by now, so a cut-short text stays on disk without a daemon.
    if (!conf.complete) return -1;
    radvd::kill_daemon();
    // The & keeps the shell from waiting for radvd.
    SYSTEM("/usr/sbin/radvd -C %s &", radvd::kConf);
    return 0;
}

// Sends the plain termination signal, not the -9 of kill_daemon, and removes the configuration.
int stop_radvd() {
    SYSTEM("/usr/bin/killall radvd");
    sys::unlink(radvd::kConf);
    return 0;
}

int start_radvd_default() {
    return with_ip6_config(start_radvd);
}
