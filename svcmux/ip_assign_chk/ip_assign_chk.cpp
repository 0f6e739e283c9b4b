#include "svcmux/ip_assign_chk/ip_assign_chk.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "common/action.h"
#include "common/log.h"
#include "common/proc.h"
#include "common/quote.h"
#include "common/shell.h"
#include "platform/ipassign/ip_assign.h"
#include "platform/store/store.h"
#include "svcmux/applets.h"
#include "svcmux/netutil.h"

namespace ip_assign_chk {
namespace {

// inet_network's reading: a text that is not an address gives INADDR_NONE.
uint32_t host_order(std::string_view text) {
    return ipv4_value(text).value_or(INADDR_NONE);
}

// Fills the next entry with the interface's address and mask when it has both.
void add_interface(std::string_view ifname, wan_ip_entry wan[], int& used) {
    const std::optional<std::string> ip = getIPAddress(ifname);
    const std::optional<std::string> mask = getNetMask(ifname);
    if (!ip || !mask) return;
    wan[used++] = {host_order(*ip), host_order(*mask)};
}

void wan_list(wan_ip_entry wan[]) {
    int used = 0;
    if (store::cfg("wan_mode") == "pptpc") add_interface("eth3", wan, used);
    if (const std::optional<std::string> ifname = check_ifname(store::cfg("wan_ifname")))
        add_interface(*ifname, wan, used);
}

// The LAN's services restart after a move of its address: the check that restarts them names itself
// in the runtime store before the move and clears its name once they all restarted, so that a check
// killed in between (the move made, the LAN still on its old address) has them restarted by the next
// check, when no conflict is left to find. The restart runs the WAN applet again below the check (the
// LAN's stop restarts its WAN), and with it this check: one below the named check leaves them to it.
constexpr std::string_view kRestarting = "ip_assign_restarting_";

void name_restarter() {
    store::rt_set_int("lan", kRestarting, 1, ::getpid());
}

// A check that was killed while it restarted the services.
bool restart_left_undone() {
    const int restarter = store::rt_int("lan", kRestarting, 1);
    return restarter > 0 && !is_ancestor(static_cast<pid_t>(restarter));
}

void restart_lan_services() {
    SYSTEM("/usr/sbin/natrulesload");
    SYSTEM("/usr/sbin/svcmux/rc_lan restart");
    SYSTEM("/usr/sbin/svcmux/rc_dhcpd restart");
    SYSTEM("/usr/sbin/svcmux/rc_lan reset_switch");
    SYSTEM("/usr/sbin/svcmux/rc_wlan restart");
    SYSTEM("/usr/sbin/svcmux/rc_route restart");
    SYSTEM("/usr/sbin/svcmux/rc_ripd restart");
    SYSTEM("/usr/sbin/svcmux/rc_upnp restart");
}

int check(int, char*[]) {
    return ip_assign_check();
}

void usage() {
    std::printf("error usage \n");
}

constexpr action_row kActions[] = {{"start", check}, {"restart", check}};

}  // namespace
}  // namespace ip_assign_chk

int ip_assign_check() {
    wan_ip_entry wan[kWanIpEntries]{};
    uint32_t dns[kWanDnsSlots]{};
    ip_assign_chk::wan_list(wan);
    const uint32_t lan_ip = ip_assign_chk::host_order(store::cfg("lan_ipaddr"));
    const uint32_t lan_mask = ip_assign_chk::host_order(store::cfg("lan_netmask"));
    prepare_wan_dns_ips(dns);
    dump_wan_and_dns_ips(wan, dns);
    if (lan_wan_conflict(1, lan_ip, lan_mask, wan, dns) != 0) {
        ip_assign_chk::name_restarter();
        lanip_auto_switch(1, wan, dns);
    } else if (ip_assign_chk::restart_left_undone()) {
        console_printf(true, "the LAN moved by an earlier check: its services restart\n");
        ip_assign_chk::name_restarter();
    } else {
        return 0;
    }
    ip_assign_chk::restart_lan_services();
    store::rt_set("lan", ip_assign_chk::kRestarting, 1, "");
    return 0;
}

// 0 whatever the action: the WAN's up runs it without looking.
int ip_assign_chk_main(int argc, char* argv[]) {
    run_action(ip_assign_chk::kActions, argc, argv, ip_assign_chk::usage);
    return 0;
}
