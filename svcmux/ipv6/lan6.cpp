/*
 * Runs the LAN services as one group and decides when they need a restart. The WAN side leaves
 * fresh values in ".new" files; restart_lan6 compares them with the current ones, copies what
 * changed, and only then stops and starts the group. For a WAN that got a prefix but no address,
 * the start also derives an address from that prefix and writes the command that removes it to a
 * file, which the stop runs.
 */
#include "svcmux/ipv6/lan6.h"

#include <optional>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/trusted.h"
#include "svcmux/ipv6/dhcp6s.h"
#include "svcmux/ipv6/firewall6.h"
#include "svcmux/ipv6/mld.h"
#include "svcmux/ipv6/radvd.h"
#include "svcmux/ipv6/totd.h"

namespace lan6 {
namespace {

constexpr const char* kNoNaUndo = "/tmp/ipv6_dhcpc_no_na_addr";

// The first line with its line end, at most 127 characters; nullopt when the file has none.
std::optional<std::string> compared_line(std::string_view file) {
    const std::optional<std::string> text = sys::read_file(file);
    if (!text || text->empty()) return std::nullopt;
    const size_t end = text->find('\n');
    // The line end counts, so "x" and "x\n" differ. A difference after the first 127 characters
    // goes unnoticed.
    return text->substr(0, std::min(end == std::string::npos ? text->size() : end + 1, size_t{127}));
}

// In auto mode the detected type decides, not the configured one.
bool tunnel_mode(const ip6_config& config) {
    if (config.wan_mode == IP6_6TO4 || config.wan_mode == IP6_6RD) return true;
    if (config.wan_mode != IP6_AUTO) return false;
    const int detected = ip6_get_auto_mode();
    return detected == IP6_6TO4 || detected == IP6_6RD;
}

// Takes over the ".new" file when its first line differs; true when it did.
bool take_new(const char* current, const char* fresh) {
    if (compare_files(current, fresh) == 0) return false;
    // The whole file is copied although only its first line was compared.
    SYSTEM("/bin/cp %s %s", fresh, current);
    return true;
}

}  // namespace
}  // namespace lan6

// Nothing new to take is no change, also while the current file is missing: a WAN that never sends a
// DNS server must not restart the LAN side at every event.
int compare_files(std::string_view old_file, std::string_view new_file) {
    const std::optional<std::string> new_line = lan6::compared_line(new_file);
    if (!new_line) return 0;
    const std::optional<std::string> old_line = lan6::compared_line(old_file);
    if (!old_line) return -1;
    return *old_line == *new_line ? 0 : -1;
}

// Returns 0 when something changed and -1 when nothing did. Both files are checked each time, so a
// prefix and a DNS change arriving together are both taken.
int lan6_update_changed_files() {
    SYSTEM("/bin/rm %s", "/var/ip6prefix.old");
    int changes = 0;
    if (lan6::take_new("/var/ip6prefix", "/var/ip6prefix.new")) ++changes;
    if (lan6::take_new("/var/ip6dns", "/var/ip6dns.new")) ++changes;
    return changes > 0 ? 0 : -1;
}

void handle_no_na_but_only_pd(const ip6_config* config) {
    if (config == nullptr || (config->wan_mode != IP6_DHCP && config->wan_mode != IP6_PPPOE) ||
        config->ipv6_dhcpc_no_na != 1)
        return;
    LOG_FILE("ipv6 dhcpc no na\n");
    // With PPPoE the address goes on the PPP interface, while its host half below still comes from
    // the MAC of the WAN interface.
    const std::string name = config->wan_mode == IP6_PPPOE ? config->wan_ppp_ifname : config->wan_l2_ifname;
    const std::optional<std::string> ifname = check_ifname(name);
    if (!ifname) {
        LOG_FILE("WAN interface <%s> refused\n", visible(name).c_str());
        return;
    }
    const std::optional<delegated_prefix> pd = get_pd();
    if (!pd) {
        LOG_FILE("get_pd fail\n");
        return;
    }
    // The result ends in "/64"; those three characters are cut off before the address itself is
    // checked.
    const std::optional<std::string> address =
        caclulate_ipv6_addr_from_prefix_and_mac(pd->prefix, pd->plen, config->wan_l2_ifname);
    // The prefix text is used as written: one that does not spell out four groups makes no address.
    if (!address || !check_ipv6(address->substr(0, address->size() - 3))) {
        LOG_FILE("caclulate_ipv6_addr_from_prefix_and_mac fail\n");
        return;
    }
    SYSTEM("/usr/bin/ip -6 addr add %s dev %s", address->c_str(), ifname->c_str());
    const std::string undo = "/usr/bin/ip -6 addr del " + *address + " dev " + *ifname;
    // Mode 0600 matters: lan6_del_no_na_addr refuses to run a file that is open to others.
    if (!sys::replace_file(lan6::kNoNaUndo, undo, 0600)) LOG_FILE("cannot write %s\n", lan6::kNoNaUndo);
}

void lan6_del_no_na_addr() {
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link is judged as a link and not by its
    // target. No entry means no address was added.
    if (sys::lstat(lan6::kNoNaUndo, &st) != 0) return;
    if (!is_trusted_file(lan6::kNoNaUndo)) {
        LOG_FILE("%s is not a regular file of ours closed to others, removed without running it\n",
                 lan6::kNoNaUndo);
        sys::unlink(lan6::kNoNaUndo);
        return;
    }
    const std::string text = sys::read_file(lan6::kNoNaUndo).value_or("");
    // At most one line of 498 characters is run. Passing it through "%s" keeps a percent sign in
    // it from being read as a format.
    const std::string line = text.substr(0, std::min(text.find('\n'), size_t{498}));
    if (!line.empty()) SYSTEM("%s", line.c_str());
}

int __start_lan6(const ip6_config& config) {
    handle_no_na_but_only_pd(&config);
    start_dhcp6s(config);
    start_radvd(config);
    start_totd(config);
    // Tunnel modes take the firewall down instead of starting it.
    if (lan6::tunnel_mode(config)) {
        LOG_FILE("wan mode is 6to4/6rd, or wan is auto detect and detection is 6to4/6rd\n");
        stop_firewall6();
    } else {
        start_firewall6(config);
    }
    start_mld(config);
    return 0;
}

int start_lan6() {
    with_ip6_config(__start_lan6);
    return 0;
}

int stop_lan6() {
    lan6_del_no_na_addr();
    stop_radvd();
    stop_dhcp6s();
    stop_totd();
    stop_firewall6();
    stop_mld();
    return 0;
}

// Also returns 0 when nothing changed. The new files are copied before the stop and start, so the
// services come up with the new prefix.
int restart_lan6() {
    if (lan6_update_changed_files() != 0) {
        LOG_FILE("no need to restart ipv6 wan service since config same as last time\n");
        return 0;
    }
    stop_lan6();
    start_lan6();
    return 0;
}
