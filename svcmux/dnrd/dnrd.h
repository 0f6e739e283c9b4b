// The DNS relay of LAN group 1 (the group argument of the design's calls is ignored): the relay
// daemon runs as dnrd_1 and answers the LAN for the router, and while the router is unconfigured
// (`blank_state` 1) or in its setup wizard (`config_state` 'b' or 'c') all DNS of the group, and in
// the wizard its HTTP, goes to the router. The rules it inserts itself are recorded with the firewall,
// so that a run of the firewall that flushes its tables puts them back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

int start_dnrd(int group);
int stop_dnrd(int group);

namespace dnrd {

// The marker that keeps rc_dnrd from touching the relay while a hijack is in force.
inline constexpr const char* kBlankMarker = "/tmp/blank_state.out";

// How the relay starts, from the settings.
struct relay_plan {
    std::string address;              // the router's LAN address, checked
    bool hijack = false;              // blank state or wizard: all DNS of the group to the router
    bool wizard = false;              // HTTP of the group to the router too
    bool wan_up = false;              // /tmp/wan_uptime exists
    std::string servers;              // upstream list, " -s A " each
    std::vector<std::string> exempt;  // outside servers the wizard's HTTP still reaches
    int parental_control = 0;
    std::string pc_table;  // "xxx" when unset
};

// The rules the plan inserts, as iptables arguments, in the order they are inserted.
std::vector<std::string> relay_rules(const relay_plan& plan);
// The relay's command line.
std::string relay_command(const relay_plan& plan);
// The rules the stop deletes for the relay of that address.
std::vector<std::string> relay_stop_rules(const std::string& address, const std::vector<std::string>& exempt);

// The exemption list (setting `wizard_http_exempt`, blank-separated; built-in addresses when unset).
std::vector<std::string> wizard_exempt();

// Deletes an earlier copy of the insert rule, then inserts it: one copy stands after any number of runs.
void replace_rule(const std::string& rule);
// Records the owner's rules with the firewall, then replaces each. They go on record first: a firewall
// run in between inserts them, and the delete before each insert here still leaves one copy.
void insert_recorded(std::string_view owner, const std::vector<std::string>& rules);
// Runs "iptables " and the rule for each rule.
void run_rules(const std::vector<std::string>& rules);
// The insert rule with -I turned into -D.
std::string deleting(const std::string& rule);

}  // namespace dnrd
