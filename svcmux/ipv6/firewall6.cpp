/*
 * Installs or clears the IPv6 packet filter by running one ip6tables command per rule and keeping
 * a copy of each in a shared record. An installation flushes the tables, sets the filter policies
 * to DROP, then appends the input rules, the accepted source prefixes and the closing forward and
 * mangle rules. Rules in a chain are tried in order, so this sequence decides what passes. The
 * record is opened before the first command, written to /tmp/rules6 after the last, and only then
 * handed to the platform's tool.
 */
#include "svcmux/ipv6/firewall6.h"

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"

namespace fw6 {
namespace {

// The commands of the installation or flush under way; written whole to /tmp/rules6 when it ends.
std::optional<std::string> g_record;

void begin_record() {
    g_record = std::string();
}

// Needs a begin_record before it, since the record is dereferenced unchecked. Resetting it ends
// the recording, so later rules run without being noted.
void end_record() {
    if (!sys::replace_file("/tmp/rules6", *g_record)) LOG_FILE("cannot write /tmp/rules6\n");
    g_record.reset();
}

// The interface names of the rules, checked: a refused name leaves out the rules that name it.
std::optional<std::string> checked_ifname(const std::string& name, const char* what) {
    std::optional<std::string> checked = check_ifname(name);
    if (!checked) LOG_FILE("%s interface <%s> refused\n", what, visible(name).c_str());
    return checked;
}

std::string wan_rules_ifname(const ip6_config& config) {
    // The configured mode decides here, not the effective one, so IP6_AUTO uses the layer-2 name.
    return config.wan_mode == IP6_PPPOE ? config.wan_ppp_ifname : config.wan_l2_ifname;
}

// An empty member stands for a refused name; the rule builders test it and skip the rules that
// would name it.
struct rule_ifnames {
    std::optional<std::string> lan;
    std::optional<std::string> wan;
};

// The INPUT policy is already DROP when this runs, so whatever no rule here accepts is dropped.
void input_rules(const rule_ifnames& ifs) {
    if (ifs.lan) fw6_ip6tables("-t filter -A INPUT -i %s -j ACCEPT", ifs.lan->c_str());
    fw6_ip6tables("-t filter -A INPUT -i lo -j ACCEPT");
    fw6_ip6tables("-t filter -A INPUT -m state --state ESTABLISHED,RELATED -j ACCEPT");
    if (ifs.wan) {
        const char* wan = ifs.wan->c_str();
        // Router advertisements and the two neighbor messages need their own rules: under the DROP
        // policy the WAN side could otherwise learn no router and resolve no neighbor.
        fw6_ip6tables("-t filter -A INPUT -i %s -p ipv6-icmp --icmpv6-type router-advertisement -j ACCEPT ",
                      wan);
        fw6_ip6tables("-t filter -A INPUT -i %s -p ipv6-icmp --icmpv6-type neighbor-advertisement -j ACCEPT ",
                      wan);
        fw6_ip6tables("-t filter -A INPUT -i %s -p ipv6-icmp --icmpv6-type neighbor-solicitation -j ACCEPT ",
                      wan);
        fw6_ip6tables("-t filter -A INPUT -i %s -p ipv6-icmp --icmpv6-type 131 -j ACCEPT ", wan);
        fw6_ip6tables("-t filter -A INPUT -i %s -p ipv6-icmp --icmpv6-type 143 -j ACCEPT ", wan);
        if (store::cfg_first_is_1("fw_response_ping"))
            fw6_ip6tables("-t filter -A INPUT -i %s -p ipv6-icmp --icmpv6-type echo-request -j ACCEPT ", wan);
        // Appended ahead of the source rules, so in static mode an echo request from the WAN meets
        // this decision before a rule that accepts its source prefix.
        if (store::cfg_first_is_1("dbg_ipv6_ping"))
            fw6_ip6tables("-t filter -A FORWARD -i %s -p ipv6-icmp --icmpv6-type echo-request -j ACCEPT ",
                          wan);
        else
            fw6_ip6tables("-t filter -A FORWARD -i %s -p ipv6-icmp --icmpv6-type echo-request -j DROP ", wan);
    }
    // 546 is the DHCPv6 client port. Requests go to a multicast address and replies come from a
    // unicast one, so the ESTABLISHED rule does not cover them.
    fw6_ip6tables("-t filter -A INPUT -p udp --dport 546 -j ACCEPT");
    // Only the first character counts, so "10" also opens the port. Without a configured port,
    // 8443 is used.
    if (store::cfg_first_is_1("fw_remote"))
        fw6_ip6tables("-t filter -A INPUT -p tcp --dport %d -j ACCEPT",
                      store::to_int(store::cfg("fw_remote_port"), 8443));
}

void source_rule(const std::optional<std::string>& ifname, const std::string& prefix, int plen) {
    if (ifname)
        fw6_ip6tables("-t filter -A FORWARD -i %s -s %s/%d -j ACCEPT", ifname->c_str(), prefix.c_str(), plen);
}

// A fixed address cut to its length, on the two interfaces in the order given.
void static_pair(const std::string& address, int plen, const std::optional<std::string>& first,
                 const std::optional<std::string>& second) {
    // A length that fits no IPv6 address, such as 200, gives no prefix and drops both rules of the
    // pair.
    const std::optional<std::string> prefix = masked_prefix(address, plen);
    if (!prefix) return;
    source_rule(first, *prefix, plen);
    source_rule(second, *prefix, plen);
}

bool takes_delegated_prefix(const ip6_config& config) {
    switch (config.wan_mode) {
        case IP6_DHCP:
        case IP6_PPPOE:
        case IP6_STATELESS:
            return true;
        case IP6_AUTO:
            // In auto mode the detected mode must be IP6_DHCP; before detection no source rule is
            // made.
            return ip6_get_auto_mode() == IP6_DHCP;
        default:
            return false;
    }
}

// The LAN hosts may go out from the router's own prefix only. false: the prefix file is there but
// holds no prefix, and the installation ends here.
bool lan_source_rules(const ip6_config& config, const rule_ifnames& ifs) {
    if (takes_delegated_prefix(config)) {
        // With no prefix file the installation goes on without a source rule, and new LAN traffic
        // falls to the LAN drop that follows.
        if (!sys::exists("/var/ip6prefix")) return true;
        const std::optional<delegated_prefix> pd = get_pd();
        if (!pd) {
            LOG_FILE("not have prefix\n");
            return false;
        }
        source_rule(ifs.lan, pd->prefix, pd->plen);
    } else if (config.wan_mode == IP6_STATIC) {
        const std::optional<std::string> wan_l2 = checked_ifname(config.wan_l2_ifname, "WAN");
        static_pair(config.fixed_wan_ipaddr, config.fixed_wan_plen, wan_l2, ifs.lan);
        static_pair(config.fixed_lan_ipaddr, config.fixed_lan_plen, ifs.lan, wan_l2);
    }
    return true;
}

// Must follow the source rules: the LAN drop would otherwise match before them and stop every new
// connection from the LAN.
void forward_and_mangle_rules(const rule_ifnames& ifs) {
    fw6_ip6tables("-t filter -A FORWARD -m state --state ESTABLISHED,RELATED -j ACCEPT");
    if (ifs.lan) fw6_ip6tables("-t filter -A FORWARD -i %s -j DROP", ifs.lan->c_str());
    if (!ifs.wan) return;
    const char* wan = ifs.wan->c_str();
    // These drop packets leaving by the WAN with a source that has no place on the public
    // internet, such as site-local, documentation or IPv4-mapped addresses.
    fw6_ip6tables("-t mangle -A POSTROUTING -o %s -s fec0::/10 -j DROP", wan);
    fw6_ip6tables("-t mangle -A POSTROUTING -o %s -s 2001:db8::/32 -j DROP", wan);
    fw6_ip6tables("-t mangle -A POSTROUTING -o %s -s 2001:10::/28 -j DROP", wan);
    fw6_ip6tables("-t mangle -A POSTROUTING -o %s -s ::ffff:0:0/96 -j DROP", wan);
    fw6_ip6tables("-t mangle -A POSTROUTING -o %s -s ::/96 -j DROP", wan);
}

void hand_record_to_tool() {
    SYSTEM("ip6tables  -C /tmp/rules6");
}

}  // namespace
}  // namespace fw6

int fw6_ip6tables(const char* format, ...) {
    char rule[1014];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(rule, sizeof rule, format, ap);
    va_end(ap);
    const std::string command = std::string("ip6tables ") + rule;
    // Noted before it runs and whatever its result, so the record lists commands issued, not rules
    // accepted.
    if (fw6::g_record) *fw6::g_record += command + "\n";
    // Passed through "%s" so that a percent sign in the finished rule is not taken as a format.
    return SYSTEM("%s", command.c_str());
}

// Rules go before chains, since ip6tables deletes only chains that are empty and unreferenced.
// Flushing leaves policies unchanged, so they are set to ACCEPT explicitly.
void fw6_flush() {
    fw6_ip6tables("-t filter -F");
    fw6_ip6tables("-t mangle -F");
    fw6_ip6tables("-t raw -F");
    fw6_ip6tables("-t filter -X");
    fw6_ip6tables("-t mangle -X");
    fw6_ip6tables("-t raw -X");
    fw6_ip6tables("-t filter -P INPUT ACCEPT");
    fw6_ip6tables("-t filter -P FORWARD ACCEPT");
}

void fw6_init(const ip6_config& config) {
    const fw6::rule_ifnames ifs{fw6::checked_ifname(config.lan_ifname, "LAN"),
                                fw6::checked_ifname(fw6::wan_rules_ifname(config), "WAN")};
    fw6_flush();
    // Set before any accept rule, so packets not yet matched are dropped while the set is being
    // built.
    fw6_ip6tables("-t filter -P INPUT DROP");
    fw6_ip6tables("-t filter -P FORWARD DROP");
    fw6::input_rules(ifs);
    // Ending here leaves the DROP policies and the input rules in force, without the rule that
    // lets established forwarded traffic through.
    if (!fw6::lan_source_rules(config, ifs)) return;
    fw6::forward_and_mangle_rules(ifs);
}

void fw6_write_rules(const ip6_config& config) {
    fw6::begin_record();
    fw6_init(config);
    fw6::end_record();
}

int start_firewall6(const ip6_config& config) {
    fw6_write_rules(config);
    fw6::hand_record_to_tool();
    return 0;
}

// The record is replaced by the flush commands alone, so the tool is given the cleared state.
int stop_firewall6() {
    fw6::begin_record();
    fw6_flush();
    fw6::end_record();
    fw6::hand_record_to_tool();
    return 0;
}
