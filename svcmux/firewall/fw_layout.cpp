/*
 * Builds the whole iptables layout as lists of rule texts and writes it in the order the kernel
 * needs: flush, chains, hooks, the static families, then ACCEPT_RULES. Settings are read once into
 * layout_settings, and the two list builders depend on nothing else, so they can be tested without
 * a run. fw_init ties the steps together.
 */
#include "svcmux/firewall/fw_layout.h"

#include "common/sys/sys.h"
#include "platform/store/store.h"
#include "svcmux/firewall/firewall.h"
#include "svcmux/firewall/fw_access.h"
#include "svcmux/firewall/fw_block.h"

namespace fw {
namespace {

// The nat and filter tables have separate name spaces, so PORT_FORWARD and MINIUPNPD stand in both
// lists as different chains. A name listed here is only created; packets reach it when a hook or
// another rule jumps to it.
constexpr const char* kNatChains[] = {
    "PRE_CNAPT",   "POST_CNAPT",   "CUDP_NAT",    "CNAPT_RACE", "DNS_RELAY",  "IM_DETECT_NAT",
    "IM_NAT",      "POST_NAT",     "USB_NAT",     "DMZ_NAT",    "REMOTE_NAT", "LOCAL_SERVICE_NAT",
    "INBOUND_NAT", "PORT_FORWARD", "MINIUPNPD_W", "MINIUPNPD",  "PRE_IGMP",   "PT_NAT",
    "POST_NONAT",  "IPMAC_LAN",
};

constexpr const char* kFilterChains[] = {
    "ACCEPT_RULES",     "DOS_DETECT",      "DOS",           "SCAN",          "HTTP_DETECT",  "HTTP",
    "FIREWALL_DISABLE", "KEY_BLOCK_HTTP",  "BLOCK_HTTP",    "IM_FILTER",     "LOCAL",        "LOCAL_RIP",
    "LOCAL_TELNET",     "USB_FILTER",      "RESPONSE_PING", "REMOTE_FILTER", "DMZ_FILTER",   "INBOUND_FILTER",
    "PORT_FORWARD",     "OUTBOUND_FILTER", "MINIUPNPD",     "NAT_LIMIT",     "FWD_IGMP",     "IGMP_INPUT",
    "PT_FILTER",        "FWD_SPI",         "MAC_BLOCK",     "OPEN_VPN",      "FWD_OPEN_VPN", "FWD_VPN",
    "IPMAC_FILTER",
};

// Rules are appended, so this order is the order of evaluation, and the first DNAT that matches
// ends the walk. PORT_FORWARD stands before DMZ_NAT, so a forwarded port goes to its own host and
// only the remainder can fall to the DMZ host.
constexpr const char* kNatHooks[] = {
    "-t nat -A PREROUTING -j PRE_CNAPT",
    "-t nat -A PREROUTING -j PT_NAT",
    "-t nat -A PREROUTING -p udp --dport 53 -j DNS_RELAY",
    "-t nat -A PREROUTING -j INBOUND_NAT",
    "-t nat -A PREROUTING -j PORT_FORWARD",
    "-t nat -A PREROUTING -j REMOTE_NAT",
    "-t nat -A PREROUTING -j LOCAL_SERVICE_NAT",
    "-t nat -A PREROUTING -j USB_NAT",
    "-t nat -A PREROUTING -j IM_DETECT_NAT",
    "-t nat -A PREROUTING -j MINIUPNPD_W",
    "-t nat -A PREROUTING -j DMZ_NAT",
    "-t nat -A PREROUTING -i group1 -j IPMAC_LAN",
    "-t nat -A PREROUTING -p udp -j CUDP_NAT",
    "-t nat -A PREROUTING -j PRE_IGMP",
    "-t nat -A POSTROUTING -j POST_NONAT",
    "-t nat -A POSTROUTING -j POST_CNAPT",
    "-t nat -A POSTROUTING -j POST_NAT",
    "-t nat -A POSTROUTING -j CNAPT_RACE",
};

// A packet that none of these chains accepts falls to the INPUT policy, which is DROP. Chains that
// must see LAN or established traffic have to stand before ACCEPT_RULES, which accepts it.
constexpr const char* kInputHooks[] = {
    "-A INPUT -j OPEN_VPN", "-A INPUT -j IGMP_INPUT", "-A INPUT -j ACCEPT_RULES",  "-A INPUT -j DOS_DETECT",
    "-A INPUT -j LOCAL",    "-A INPUT -j USB_FILTER", "-A INPUT -j REMOTE_FILTER",
};

// OUTBOUND_FILTER and INBOUND_FILTER come before ACCEPT_RULES because that chain accepts
// everything from the groups and all established connections; a block placed after it would not
// see those packets. TCPMSS only changes the packet, which then goes on to the next rule.
constexpr const char* kForwardHooks[] = {
    "-A FORWARD -o Pondrils -j ACCEPT",
    "-A FORWARD -p tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu",
    "-A FORWARD -p tcp --tcp-flags ALL NONE -j DROP",
    "-A FORWARD -j HTTP_DETECT",
    "-A FORWARD -j OUTBOUND_FILTER",
    "-A FORWARD -j INBOUND_FILTER",
    "-A FORWARD -j FWD_SPI",
    "-A FORWARD -j FWD_OPEN_VPN",
    "-A FORWARD -j FWD_VPN",
    "-A FORWARD -j FWD_IGMP",
    "-A FORWARD -j NAT_LIMIT",
    "-A FORWARD -j PT_FILTER",
    "-A FORWARD -j ACCEPT_RULES",
    "-A FORWARD -j DOS_DETECT",
    "-A FORWARD -j MINIUPNPD",
    "-A FORWARD -j PORT_FORWARD",
    "-A FORWARD -j DMZ_FILTER",
    "-A FORWARD -j FIREWALL_DISABLE",
};

// The instant-messenger service's network (a build setting of the product).
constexpr const char* kImNetwork = "203.0.113.0/24";

// One overload takes a brace list, the other an array whose length is deduced, so a line added to
// a table above is written without a count to update.
void add_all(rules& out, std::initializer_list<const char*> lines) {
    out.insert(out.end(), lines.begin(), lines.end());
}

template <size_t N>
void add_all(rules& out, const char* const (&lines)[N]) {
    out.insert(out.end(), lines, lines + N);
}

}  // namespace

layout_settings read_layout_settings() {
    layout_settings settings;
    settings.groups = gGroupN;
    // Both conditions are needed, else the hooks stay on group1. Only the first character of the
    // band counts: "5G" gives group3, while "2" or an empty setting gives group2, as [0] of an
    // empty string is the null character.
    if (store::cfg_first_is_1("lan_bridge_enable") && sys::exists("/tmp/wan_uptime"))
        settings.mac_block_group = store::cfg("apcli_remoteap_band")[0] == '5' ? 3 : 2;
    return settings;
}

rules layout_rules(const layout_settings& settings) {
    rules out;
    // The flush has to come first: iptables does not delete a chain that still holds rules or is
    // the target of a jump.
    add_all(out, {"-t nat -F ", "-t filter -F "});
    for (const char* chain : kNatChains) {
        // The old chain is deleted before the new one is made, since -N fails on a name that
        // exists.
        out.push_back(text("-t nat -X %s", chain));
        out.push_back(text("-t nat -N %s", chain));
    }
    for (const char* chain : kFilterChains) {
        // Without -t, iptables works on the filter table.
        out.push_back(text(" -X %s", chain));
        out.push_back(text(" -N %s", chain));
    }
    // The hooks follow all chains, because a jump to a chain that does not exist is rejected.
    add_all(out, kNatHooks);

    out.push_back("-P INPUT DROP");
    // MAC_BLOCK goes ahead of the other INPUT hooks; behind ACCEPT_RULES it would miss the group's
    // traffic. FORWARD has it early for the same reason.
    out.push_back(text("-A INPUT -i group%d -j MAC_BLOCK", settings.mac_block_group));
    add_all(out, kInputHooks);

    add_all(out, {"-P FORWARD DROP", "-A FORWARD -i group1 -j IPMAC_FILTER"});
    out.push_back(text("-A FORWARD -i group%d -j MAC_BLOCK", settings.mac_block_group));
    add_all(out, kForwardHooks);

    // No policy is set for OUTPUT, so it keeps the one it has.
    out.push_back("-A OUTPUT -o Pondrils -j ACCEPT");
    out.push_back(text("-A OUTPUT -s 0/0 -d %s -j IM_FILTER", kImNetwork));
    return out;
}

rules accept_rules(const layout_settings& settings) {
    rules out;
    add_all(out, {"-A ACCEPT_RULES -i lo -j ACCEPT",
                  "-A ACCEPT_RULES -m conntrack --ctstate RELATED,ESTABLISHED -j ACCEPT",
                  "-A ACCEPT_RULES -m mark --mark 0x2511 -j ACCEPT"});
    // group2 and group3 follow whatever the count is. With groups = 1 the list names group1,
    // group2, group3; with 3 the last two appear twice, which changes nothing since the first
    // match accepts.
    for (int g = 1; g <= settings.groups; ++g) out.push_back(text("-A ACCEPT_RULES -i group%d -j ACCEPT", g));
    add_all(out, {"-A ACCEPT_RULES -i group2 -j ACCEPT", "-A ACCEPT_RULES -i group3 -j ACCEPT",
                  "-A ACCEPT_RULES -i Pondrils -j ACCEPT"});
    return out;
}

}  // namespace fw

int fw_init(int, char*[]) {
    // The layout written below flushes nat and filter, so this run has to add the kept rules of
    // other modules again.
    fw::note_flush();
    const fw::layout_settings settings = fw::read_layout_settings();
    fw::write_rules(fw::layout_rules(settings));
    // The static families, in their order.
    fw_init_key_block();
    fw_init_im();
    fw_init_dos();
    fw_init_local();
    fw_init_upnp();
    // The families come before this so that their rules are in place when ACCEPT_RULES starts to
    // accept LAN traffic.
    fw::write_rules(fw::accept_rules(settings));
    return 0;
}
