/*
 * Starts and stops the DNS relay of the LAN group together with the NAT rules that steer clients
 * to it. The start gathers the settings into a relay_plan, from which both the rules and the
 * daemon's command line are built, so the two agree on the mode. It also stores the address it
 * used, and the stop builds its deletions from that. Rule texts must match between start and stop,
 * because iptables deletes a rule by its specification.
 */
#include "svcmux/dnrd/dnrd.h"

#include <optional>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/text.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "svcmux/dnrd/dnrd_names.h"
#include "svcmux/firewall/fw_kept.h"
#include "svcmux/netutil.h"

namespace dnrd {
namespace {

// Whatever group a caller names, the relay serves group 1.
constexpr int kGroup = 1;
constexpr const char* kBuiltInExempt = "198.51.100.21 198.51.100.22 203.0.113.21 203.0.113.22";

// Shared by start and stop, so the deletion matches the insertion. No port is given after the
// address, so the destination port stays 53.
std::string dns_rule(const std::string& address) {
    return "-t nat -I PREROUTING -i group1 -p udp --dport 53 -j DNAT --to " + address;
}

// RETURN ends the walk through PREROUTING for this server, so the rule works only while it stands
// above the port 80 DNAT.
std::string exempt_rule(const std::string& server) {
    return "-t nat -I  PREROUTING -i group1 -d " + server + " -p tcp --dport 80 -j RETURN";
}

// The router's LAN address: that of the `lan_if` interface, else the stored one of the group.
std::optional<std::string> relay_address() {
    std::string address = getIPAddress(store::cfg("lan_if")).value_or("");
    if (address.empty()) address = store::cfg_n("lan_ipaddr", kGroup);
    // The address ends up in command lines and in /etc/hosts, so nothing but a checked one leaves
    // here.
    auto checked = check_ipv4(address);
    if (!checked) LOG_FUNC("dnrd: LAN address \"%s\" refused, no relay\n", visible(address).c_str());
    return checked;
}

// The parental-control table goes to the relay as one word whatever it holds.
std::string pc_table() {
    std::string table = store::cfg("PC_table");
    return table.empty() ? "xxx" : table;
}

// Only the first letter of the setting counts.
bool wizard_state() {
    const std::string state = store::cfg("config_state");
    return state.starts_with('b') || state.starts_with('c');
}

std::optional<relay_plan> read_plan() {
    auto address = relay_address();
    if (!address) return std::nullopt;
    relay_plan plan;
    plan.address = *address;
    plan.wizard = wizard_state();
    // Needs plan.wizard, set just above: the wizard implies a hijack even when `blank_state` is
    // not 1.
    plan.hijack = store::cfg_number_is_1("blank_state") || plan.wizard;
    plan.wan_up = sys::exists("/tmp/wan_uptime");
    plan.servers = upstream_servers(sys::read_file("/etc/resolv.conf").value_or(""));
    plan.exempt = wizard_exempt();
    plan.parental_control = store::cfg_int("ParentalControl");
    plan.pc_table = pc_table();
    return plan;
}

void write_hosts(const std::string& address) {
    if (!sys::replace_file("/etc/hosts", hosts_text(address, relay_names(stored_names()))))
        LOG_FUNC("dnrd: cannot write /etc/hosts\n");
}

// All three markers go first, so none survives from an earlier state. `blank_state` alone decides
// the first; the other two need the wizard. With `config_state` "b" only brs_hijack.out is made of
// those two, with "c" both are.
void set_markers(bool wizard) {
    sys::unlink(kBlankMarker);
    if (store::cfg_number_is_1("blank_state")) sys::write_file(kBlankMarker, "\n");
    sys::unlink("/tmp/brs_hijack.out");
    sys::unlink("/tmp/brs_gui_hijack");
    if (!wizard) return;
    sys::write_file("/tmp/brs_hijack.out", "");
    if (store::cfg("config_state").starts_with('c')) sys::write_file("/tmp/brs_gui_hijack", "");
}

void start_relay(const relay_plan& plan) {
    // The parental-control table may be longer than SYSTEM takes: the runner has no such bound.
    sys::runner().run(relay_command(plan));
}

}  // namespace

std::vector<std::string> wizard_exempt() {
    std::string list = store::cfg("wizard_http_exempt");
    // The built-in list stands in only for an empty setting. A setting whose words are all refused
    // gives an empty list.
    if (list.empty()) list = kBuiltInExempt;
    std::vector<std::string> out;
    for (const std::string& word : text::words(list)) {
        if (auto checked = check_ipv4(word))
            out.push_back(*checked);
        else
            LOG_FUNC("dnrd: exempt address \"%s\" refused\n", visible(word).c_str());
    }
    return out;
}

std::string deleting(const std::string& rule) {
    std::string out = rule;
    const size_t at = out.find("-I ");
    // `at` is the dash, so the letter after it is replaced: "-t nat -I PREROUTING" becomes "-t nat
    // -D PREROUTING". The search is case-sensitive and passes over "-i group1".
    if (at != std::string::npos) out[at + 1] = 'D';
    return out;
}

void replace_rule(const std::string& rule) {
    // On a first run there is nothing to delete and iptables fails; the result is ignored and the
    // insert follows anyway.
    SYSTEM("iptables %s", deleting(rule).c_str());
    SYSTEM("iptables %s", rule.c_str());
}

void insert_recorded(std::string_view owner, const std::vector<std::string>& rules) {
    fw_keep_rules(owner, rules);
    for (const std::string& rule : rules) replace_rule(rule);
}

void run_rules(const std::vector<std::string>& rules) {
    for (const std::string& rule : rules) SYSTEM("iptables %s", rule.c_str());
}

// Each -I puts its rule at the top of the chain, so the last rule in the list is matched first. In
// the wizard with the WAN up and exempt servers A and B, the chain reads from the top: B, A, port
// 80 to the router, DNS to the router. Moving the exemptions ahead of the port 80 rule in this
// list would make them useless.
std::vector<std::string> relay_rules(const relay_plan& plan) {
    if (!plan.hijack)
        return {"-t nat -I PREROUTING -i group1 -p udp --dport 53 -m dnshj -j DNAT --to " + plan.address};
    std::vector<std::string> rules{dns_rule(plan.address)};
    if (plan.wizard)
        rules.push_back("-t nat -I  PREROUTING -i group1 -p tcp --dport 80 -j DNAT --to " + plan.address +
                        ":80");
    if (plan.wizard && plan.wan_up)
        for (const std::string& server : plan.exempt) rules.push_back(exempt_rule(server));
    return rules;
}

std::string relay_command(const relay_plan& plan) {
    const std::string head = "/var/dnrd_1 -a " + plan.address + " -m hosts -c off -r 0";
    // The server list goes in unquoted so that its -s options stay separate arguments; the table
    // is quoted to remain one word. The closing & lets the caller go on while the relay runs.
    if (!plan.hijack)
        return head + "  " + plan.servers + " -o " + std::to_string(plan.parental_control) + " -q " +
               shell_quote(plan.pc_table) + "&";
    // Same condition as the exemptions in relay_rules: upstream servers are handed over in a
    // hijack only when the wizard runs and the WAN is up.
    if (plan.wizard && plan.wan_up) return head + " -g " + primary_domain() + " " + plan.servers + "&";
    return head + " -g " + primary_domain() + "&";
}

// The stop does not know which mode the start chose, so the rules of every mode are listed;
// deleting one that was never inserted just fails. A rule changed in relay_rules must be changed
// here too.
std::vector<std::string> relay_stop_rules(const std::string& address,
                                          const std::vector<std::string>& exempt) {
    std::vector<std::string> rules{
        "-t nat -D PREROUTING -i group1 -p tcp --dport 80 -j DNAT --to " + address + ":80",
        "-t nat -D PREROUTING -i group1 -p udp --dport 53 -m dnshj -j DNAT --to " + address,
        deleting(dns_rule(address))};
    for (const std::string& server : exempt) rules.push_back(deleting(exempt_rule(server)));
    return rules;
}

}  // namespace dnrd

int start_dnrd(int) {
    using namespace dnrd;
    // Leaves before anything is touched, so relay, rules and markers stay as they are.
    if (get_wds_repeater_enable()) return 0;
    const auto plan = read_plan();
    // Without a LAN address to serve on, killing the running relay would leave the LAN without DNS.
    if (!plan) return 0;
    int saved = -1;
    // From here on every path must reach restore_gid below, so add no early return in between.
    switch_gid(mk_gid_g(kGroup), &saved);
    write_hosts(plan->address);
    // Kept for stop_dnrd, which must name this address in its deletions even if the LAN address
    // has changed by then.
    store::rt_set("firewall", "dnrd_lan_", kGroup, plan->address);
    set_markers(plan->wizard);
    SYSTEM("/bin/killall -9 dnrd_%d  2>/dev/null", kGroup);
    link_relay_program();
    // With a hijack the redirect is in place before the relay is launched, so DNS is already
    // steered to the router. Otherwise the relay is launched first and its redirect added after.
    if (plan->hijack) {
        insert_recorded("dnrd", relay_rules(*plan));
        start_relay(*plan);
    } else {
        start_relay(*plan);
        insert_recorded("dnrd", relay_rules(*plan));
    }
    restore_gid(saved);
    return 0;
}

int stop_dnrd(int) {
    using namespace dnrd;
    std::string address = store::rt("firewall", "dnrd_lan_", kGroup);
    if (address.empty()) address = store::cfg_n("lan_ipaddr", kGroup);
    // A refused address skips only the deletions; the steps below still run.
    if (auto checked = check_ipv4(address))
        run_rules(relay_stop_rules(*checked, wizard_exempt()));
    else
        LOG_FUNC("dnrd: relay address \"%s\" refused, no rule deleted\n", visible(address).c_str());
    // Left on record, the rules would be put back by the next firewall run.
    fw_forget_rules("dnrd");
    SYSTEM("/bin/killall -9 dnrd_%d  2>/dev/null", kGroup);
    // The relay was killed with signal 9 and cannot remove its pid file itself.
    sys::unlink("/var/run/dnrd.pid");
    return 0;
}
