// natrulesload: rebuilds the NAPT table's port-forward, port-trigger and local-service entries from
// the configuration. The entry texts are built by pure functions from one record each.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace natrules {

// The port-map text of a port_forward_rules record (enable, name, protocol, external ports, internal
// ports, host), disabled records included; nullopt, said on the console, for a record with too few
// fields or a field that is not of its form.
std::optional<std::string> forward_rule(std::string_view record);
// The port-trigger text of a port_trigger_rules record (enable, name, host, trigger protocol, trigger
// port, open protocol, open ports) with the timeout; nullopt as for forward_rule.
std::optional<std::string> trigger_rule(std::string_view record, int timeout);
// An entry text of the form, cut where the board's 128-byte buffers end.
std::string entry_text(const char* form, ...) __attribute__((format(printf, 1, 2)));

}  // namespace natrules

void pf_init();
void pt_init();
void ls_init();
// The three steps in their order; the program's exit status.
int natrulesload_main();
