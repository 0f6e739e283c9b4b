#include "svcmux/dnshj/dnshj.h"

#include <optional>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/proc.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"
#include "svcmux/dnrd/dnrd.h"
#include "svcmux/dnrd/dnrd_names.h"
#include "svcmux/firewall/fw_kept.h"

namespace dnshj {
namespace {

// The relay always runs as dnrd_1 (the relay of group 1), whichever WAN is the default one.
constexpr const char* kRelay = "dnrd_1";

struct lan {
    std::string address;    // `lan_ipaddr`
    std::string interface;  // `lan_if`
};

std::optional<lan> read_lan() {
    auto address = check_ipv4(store::cfg("lan_ipaddr"));
    auto interface = check_ifname(store::cfg("lan_if"));
    if (address && interface) return lan{*address, *interface};
    LOG_FUNC("dnshj: LAN \"%s\" \"%s\" refused\n", visible(store::cfg("lan_if")).c_str(),
             visible(store::cfg("lan_ipaddr")).c_str());
    return std::nullopt;
}

std::string dns_rule(const lan& l) {
    return "-t nat -I PREROUTING -i " + l.interface + " -p udp --dport 53 -j DNAT --to " + l.address;
}
std::string http_rule(const lan& l) {
    return "-t nat -I  PREROUTING -i " + l.interface + " -p tcp --dport 80 -j DNAT --to " + l.address + ":80";
}
std::string https_reject(const lan& l) {
    return "-I FORWARD -i " + l.interface + " -p tcp --dport 443 -j REJECT";
}

void mark_blocked() {
    if (sys::exists("/tmp/lan_ip_auto_changed"))
        SYSTEM("echo lan_wan_conflict  > /tmp/blank_state.out");
    else
        SYSTEM("echo >> /tmp/blank_state.out");
}

// The relay may take a moment to die; the hijack relay cannot start while it holds the port.
void wait_relay_gone() {
    if (!process_exist(kRelay)) {
        LOG_FUNC("%s not exist\n", kRelay);
        return;
    }
    LOG_FUNC("%s still exist, wait 1s then killall again\n", kRelay);
    sys::sleep(1);
    SYSTEM("killall -9 %s", kRelay);
    LOG_FUNC("now %s %s exist\n", kRelay, process_exist(kRelay) ? "still" : "not");
}

void write_hosts(const lan& l) {
    if (!sys::replace_file("/etc/hosts",
                           dnrd::hosts_text(l.address, dnrd::hijack_names(dnrd::stored_names()))))
        LOG_FUNC("dnshj: cannot write /etc/hosts\n");
}

}  // namespace
}  // namespace dnshj

int start_dnshj() {
    using namespace dnshj;
    SYSTEM("/bin/echo start dnshj... > /dev/console");
    const auto l = read_lan();
    // No hijack relay can serve a refused LAN: the running relay keeps the LAN's DNS meanwhile.
    if (!l) return 0;
    mark_blocked();
    std::vector<std::string> rules{dns_rule(*l), http_rule(*l)};
    if (store::cfg("tm_enable").starts_with('1')) rules.push_back(https_reject(*l));
    fw_keep_rules("dnshj", rules);
    SYSTEM("killall -9 %s", kRelay);
    dnrd::replace_rule(rules[0]);
    write_hosts(*l);
    wait_relay_gone();
    dnrd::link_relay_program();
    // -b: the relay detaches once it serves, so the applet waits only that long.
    SYSTEM("/var/dnrd_1 -a %s -m hosts -c off -g %s -b", l->address.c_str(), dnrd::primary_domain().c_str());
    for (size_t i = 1; i < rules.size(); ++i) dnrd::replace_rule(rules[i]);
    SYSTEM("/usr/sbin/svcmux/rc_httpshj_httpd restart");
    return 0;
}

int stop_dnshj() {
    using namespace dnshj;
    SYSTEM("/bin/echo stop dnshj... > /dev/console");
    if (const auto l = read_lan())
        dnrd::run_rules({"-t nat -D PREROUTING -i " + l->interface + " -p tcp --dport 80 -j DNAT --to " +
                             l->address + ":80",
                         dnrd::deleting(dns_rule(*l)), dnrd::deleting(https_reject(*l))});
    fw_forget_rules("dnshj");
    if (sys::exists(dnrd::kBlankMarker)) SYSTEM("/bin/cat /tmp/blank_state.out  > /dev/console");
    sys::unlink(dnrd::kBlankMarker);
    SYSTEM("/usr/sbin/svcmux/rc_dnrd start");
    SYSTEM("/usr/sbin/svcmux/rc_httpshj_httpd stop");
    return 0;
}
